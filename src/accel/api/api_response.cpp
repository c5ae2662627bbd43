#include "accel/api/api_response.h"

#include "common/nesting_depth.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace tessarin {

const char* apiFailureKindName(ApiFailureKind kind) {
    switch (kind) {
    case ApiFailureKind::connectTimeout: return "connectionTimeout";
    case ApiFailureKind::sendTimeout: return "sendTimeout";
    case ApiFailureKind::receiveTimeout: return "receiveTimeout";
    case ApiFailureKind::badResponse: return "badResponse";
    case ApiFailureKind::connection: return "connectionError";
    case ApiFailureKind::cancelled: return "cancel";
    case ApiFailureKind::certificate: return "badCertificate";
    case ApiFailureKind::tooLarge: return "responseTooLarge";
    case ApiFailureKind::other: return "unknown";
    }
    return "unknown";
}

std::optional<std::string> ApiResponse::textOf(const ApiJson& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

namespace {

// Stands, as the body of a JSON text, where a writer put a number JSON has
// no form for; read back as NaN. A text of the answer that happens to equal
// it reads as NaN too, which every reader takes as a number it cannot use.
constexpr std::string_view kNonFinite = R"(\u0000non-finite\u0000)";

bool wordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with NaN, Infinity and -Infinity outside strings, as Python's and
// some JavaScript writers put them, turned into the marker; none when it has
// none.
std::optional<std::string> markNonFinite(std::string_view text) {
    static constexpr std::string_view words[] = {"-Infinity", "Infinity", "NaN"};
    std::string out;
    bool inString = false;
    bool escaped = false;
    bool marked = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (i == 0 || !wordCharacter(text[i - 1])) {
            const auto word = std::find_if(std::begin(words), std::end(words), [&](std::string_view w) {
                return text.substr(i).starts_with(w) &&
                       (i + w.size() == text.size() || !wordCharacter(text[i + w.size()]));
            });
            if (word != std::end(words)) {
                if (!marked) out.assign(text.substr(0, i));
                marked = true;
                out += '"';
                out += kNonFinite;
                out += '"';
                i += word->size();
                continue;
            }
        }
        if (marked) out += c;
        ++i;
    }
    if (!marked) return std::nullopt;
    return out;
}

}  // namespace

ApiJson ApiResponse::decodeBody(const QByteArray& body, const QByteArray& contentType) {
    if (body.isEmpty()) return nullptr;
    const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
    // Everything after the parse (copies, logging, comparisons) recurses
    // once per level: a body nested too deeply stays a text.
    if (contentType.toLower().contains("json") && !jsonNestingError(text)) {
        ApiJson parsed = ApiJson::parse(text.begin(), text.end(), nullptr, false);
        if (!parsed.is_discarded()) return parsed;
        // One figure JSON cannot hold must not cost every other field: it
        // reads as NaN, which no reader takes for a value.
        if (const auto marked = markNonFinite(text)) {
            const std::string marker = ApiJson::parse("\"" + std::string(kNonFinite) + "\"").get<std::string>();
            ApiJson lenient = ApiJson::parse(
                *marked,
                [&marker](int, ApiJson::parse_event_t event, ApiJson& value) {
                    if (event == ApiJson::parse_event_t::value && value.is_string() &&
                        value.get_ref<const std::string&>() == marker)
                        value = std::numeric_limits<double>::quiet_NaN();
                    return true;
                },
                false);
            if (!lenient.is_discarded()) return lenient;
        }
    }
    return body.toStdString();
}

ApiResponse ApiResponse::fromResponse(int status, ApiJson body) {
    ApiResponse response;
    response.statusCode = status;
    if (body.is_object()) {
        const auto word = body.find("status");
        response.success = word != body.end() ? (word->is_string() && word->get<std::string>() == "success")
                                              : status == 200;
        if (const auto data = body.find("data"); data != body.end()) response.data = std::move(*data);
        if (const auto message = body.find("message"); message != body.end()) response.message = textOf(*message);
        return response;
    }
    response.success = status == 200;
    response.data = std::move(body);
    return response;
}

ApiResponse ApiResponse::fromError(ApiFailureKind kind, std::optional<int> status, const ApiJson& body,
                                   const std::string& clientMessage) {
    ApiResponse response;
    response.statusCode = status;
    switch (kind) {
    case ApiFailureKind::connectTimeout:
    case ApiFailureKind::sendTimeout:
    case ApiFailureKind::receiveTimeout: response.message = "网络连接超时"; break;
    case ApiFailureKind::badResponse:
        if (body.is_object()) {
            const auto message = body.find("message");
            response.message = message != body.end() ? textOf(*message) : std::nullopt;
            if (!response.message) response.message = "请求失败";
        } else {
            response.message = "请求失败: " + (status ? std::to_string(*status) : std::string("null"));
        }
        break;
    case ApiFailureKind::connection: response.message = "网络连接失败"; break;
    case ApiFailureKind::tooLarge: response.message = "响应数据过大: " + clientMessage; break;
    case ApiFailureKind::cancelled:
    case ApiFailureKind::certificate:
    case ApiFailureKind::other: response.message = "请求出错: " + clientMessage; break;
    }
    return response;
}

}  // namespace tessarin
