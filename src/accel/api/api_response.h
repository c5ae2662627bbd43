#pragma once

// The result of one panel call and the error raised before a call is sent.

#include <QByteArray>
#include <QException>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tessarin {

using ApiJson = nlohmann::ordered_json;

// How a call failed on the transport; names the "type=" part of the log.
enum class ApiFailureKind {
    connectTimeout,
    sendTimeout,
    receiveTimeout,
    badResponse,
    connection,
    cancelled,
    certificate,
    tooLarge,
    other
};
[[nodiscard]] const char* apiFailureKindName(ApiFailureKind kind);

struct ApiResponse {
    bool success = false;
    ApiJson data;  // null: none
    std::optional<std::string> message;
    // Set whenever an answer came, failures included, so a definite refusal
    // (401, 403) can be told from a transport failure.
    std::optional<int> statusCode;

    // The panel definitely refused the login (401, 403); a transport
    // failure never does, so only this may end a stored login.
    [[nodiscard]] bool rejectsLogin() const { return statusCode == 401 || statusCode == 403; }

    // An answer with a 2xx status. When a JSON object carries "status", that
    // word alone decides success; a 200 "fail" is a failure.
    // Takes the body: its data moves into the response rather than being copied.
    [[nodiscard]] static ApiResponse fromResponse(int status, ApiJson body);
    // A transport failure. `body` is the answer's body when one came.
    [[nodiscard]] static ApiResponse fromError(ApiFailureKind kind, std::optional<int> status, const ApiJson& body,
                                               const std::string& clientMessage);
    // The value in text form: a text as it is, null as none, else its JSON.
    [[nodiscard]] static std::optional<std::string> textOf(const ApiJson& value);
    // An answer's body: JSON when the type says so and it parses (and nests
    // no deeper than the bound every outside JSON is read with), else the
    // text as it is; null when empty. NaN, Infinity and -Infinity outside
    // texts are read as NaN numbers, so such a figure costs only itself.
    [[nodiscard]] static ApiJson decodeBody(const QByteArray& body, const QByteArray& contentType);
};

// Raised to the caller, never turned into a response: no panel address is
// known yet, or the call could not be made at all.
class ApiException : public QException {
public:
    explicit ApiException(std::string message) : message_(std::move(message)), what_("Exception: " + message_) {}
    [[nodiscard]] const std::string& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }
    void raise() const override { throw *this; }
    ApiException* clone() const override { return new ApiException(*this); }

private:
    std::string message_;
    std::string what_;
};

inline constexpr const char* kApiBaseMissing = "API 基础地址未配置";

}  // namespace tessarin
