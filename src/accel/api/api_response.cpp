#include "accel/api/api_response.h"

#include "common/nesting_depth.h"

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

ApiJson ApiResponse::decodeBody(const QByteArray& body, const QByteArray& contentType) {
    if (body.isEmpty()) return nullptr;
    // Everything after the parse (copies, logging, comparisons) recurses
    // once per level: a body nested too deeply stays a text.
    if (contentType.toLower().contains("json") &&
        !jsonNestingError(std::string_view(body.constData(), static_cast<std::size_t>(body.size())))) {
        ApiJson parsed = ApiJson::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        if (!parsed.is_discarded()) return parsed;
    }
    return body.toStdString();
}

ApiResponse ApiResponse::fromResponse(int status, const ApiJson& body) {
    ApiResponse response;
    response.statusCode = status;
    if (body.is_object()) {
        const auto word = body.find("status");
        response.success = word != body.end() ? (word->is_string() && word->get<std::string>() == "success")
                                              : status == 200;
        if (const auto data = body.find("data"); data != body.end()) response.data = *data;
        if (const auto message = body.find("message"); message != body.end()) response.message = textOf(*message);
        return response;
    }
    response.success = status == 200;
    response.data = body;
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
