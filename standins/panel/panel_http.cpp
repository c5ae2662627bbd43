/*
 * Turns requests into checked values and results into answers for the panel's routes. On the way
 * in, bodyOf makes one JSON object of a form or JSON body, and textField and integerField take
 * single fields from it; bad input leaves as a PanelRefusal with status 422. On the way out,
 * success and failure build the same three-key envelope and send it through textAnswer. No state
 * is kept between calls.
 */
#include "panel_http.h"

#include <QUrlQuery>

namespace tessarin::panel {

QHttpServerResponse textAnswer(const QByteArray& contentType, const QByteArray& body, int status) {
    return QHttpServerResponse(contentType, body, static_cast<QHttpServerResponse::StatusCode>(status));
}

QHttpServerResponse success(const Json& data, const std::string& message) {
    const Json envelope = {{"status", "success"}, {"message", message}, {"data", data}};
    return textAnswer("application/json", QByteArray::fromStdString(envelope.dump()));
}

QHttpServerResponse failure(int status, const std::string& message) {
    const Json envelope = {{"status", "fail"}, {"message", message}, {"data", nullptr}};
    return textAnswer("application/json", QByteArray::fromStdString(envelope.dump()), status);
}

QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
    // Header names are compared without regard to case, as HTTP requires. The first match wins,
    // and a missing header gives empty bytes.
    for (const auto& [key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

Json bodyOf(const QHttpServerRequest& request) {
    const QByteArray type = header(request, "Content-Type").toLower();
    const QByteArray body = request.body();
    if (type.startsWith("application/x-www-form-urlencoded")) {
        Json out = Json::object();
        const QUrlQuery form(QString::fromUtf8(body));
        // Form values are always text, so integerField has to accept digits in a string. A
        // repeated key keeps its last value.
        for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded))
            out[key.toStdString()] = value.toStdString();
        return out;
    }
    if (body.trimmed().isEmpty()) return Json::object();
    // The false makes a syntax error a discarded value instead of an exception, so broken JSON
    // gets the same refusal as an array or a bare number.
    Json parsed = Json::parse(body.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw PanelRefusal(422, "请求格式错误");
    return parsed;
}

std::string queryValue(const QHttpServerRequest& request, const QString& key) {
    return request.query().queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

std::string textField(const Json& body, const char* key, const char* label, bool required) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) {
        if (required) throw PanelRefusal(422, std::string(label) + "不能为空");
        return {};
    }
    if (!it->is_string()) throw PanelRefusal(422, std::string(label) + "格式有误");
    const std::string text = it->get<std::string>();
    // Blank text is refused only for a required field, and accepted text is returned untrimmed.
    if (required && text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw PanelRefusal(422, std::string(label) + "不能为空");
    return text;
}

std::int64_t integerField(const Json& body, const char* key, const char* label) {
    auto it = body.find(key);
    if (it != body.end()) {
        if (it->is_number_integer()) return it->get<std::int64_t>();
        if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
        if (it->is_string()) {
            const std::string text = it->get<std::string>();
            const bool negative = !text.empty() && text[0] == '-';
            const std::string digits = negative ? text.substr(1) : text;
            // At most 15 digits, so stoll stays in range. A JSON number with a fraction matches no
            // case and is refused.
            if (!digits.empty() && digits.size() < 16 && digits.find_first_not_of("0123456789") == std::string::npos)
                return negative ? -std::stoll(digits) : std::stoll(digits);
        }
    }
    throw PanelRefusal(422, std::string(label) + "格式有误");
}

}  // namespace tessarin::panel
