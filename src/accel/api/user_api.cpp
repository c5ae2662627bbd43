/*
 * Builds the panel requests for sign-in, tickets, invites, orders and commissions, and hands each
 * to the shared ApiClient. Most methods return the client's future untouched. Login and
 * registration add a step on the application object's thread, where keepLogin checks the answer
 * and passes the credentials to AuthService before the caller sees the result. Notices are parsed
 * separately: both fromJson overloads share one template that copies from a const source and moves
 * from a mutable one.
 */
#include "accel/api/user_api.h"

#include "accel/api/api_client.h"
#include "accel/auth/auth_service.h"
#include "accel/config/app_config_service.h"
#include "common/log_masks.h"
#include "common/print.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tessarin {
namespace {

ApiClient& client() { return ApiClient::instance(); }

// The label goes into the login log line, which names the type of the data without printing its
// content. Signed and unsigned integers both fall to the default.
const char* kindOf(const ApiJson& value) {
    switch (value.type()) {
    case ApiJson::value_t::null: return "Null";
    case ApiJson::value_t::object: return "Map";
    case ApiJson::value_t::array: return "List";
    case ApiJson::value_t::string: return "String";
    case ApiJson::value_t::boolean: return "bool";
    case ApiJson::value_t::number_float: return "double";
    default: return "int";
    }
}

// What a sign-in or registration that the panel accepted but whose login
// cannot be used reads as.
constexpr const char* kUnusableLogin = "登录信息无效，请重试";

// The login of a successful answer: "token" and "auth_data" must both be
// texts fit for a header, or the answer is a failure and nothing is kept.
ApiResponse keepLogin(ApiResponse response, bool log) {
    // A failed answer passes through with its own message, and the stored login stays as it was.
    if (!response.success) return response;
    // Yields a value when the data is an object, the key holds a text and that text passes the
    // credential check; otherwise nullopt. Testing for an object first matters because the data of
    // a successful answer may have another type.
    const auto credential = [&](const char* key) -> std::optional<std::string> {
        if (!response.data.is_object()) return std::nullopt;
        const auto value = response.data.find(key);
        if (value == response.data.end() || !value->is_string() ||
            !AuthService::isUsableCredential(value->get_ref<const std::string&>()))
            return std::nullopt;
        return value->get<std::string>();
    };
    const auto token = credential("token");
    const auto authData = credential("auth_data");
    if (!token || !authData) {
        // Names just the keys that failed, never their values. This warning is written for
        // registration too, whatever `log` says.
        CommonPrint::log(std::string("[AUTH][LOGIN] answer refused: ") + (token ? "" : "token ") +
                             (authData ? "" : "auth_data ") + "missing, not a text or holding a control character",
                         LogLevel::warning);
        response.success = false;
        response.message = kUnusableLogin;
        return response;
    }
    // The auth data comes first here and the token second. Both parameters have the same type, so
    // swapping them would compile and store each under the other's entry.
    AuthService::saveAuth(authData, token);
    if (log)
        CommonPrint::log("[AUTH][LOGIN] auth saved token=" + masks::secretMask(*token) +
                         " authData=" + masks::secretMask(*authData));
    return response;
}

// A missing key and an explicit null both give nullopt, while another non-text type throws. Json
// is deduced as const or not from the caller's argument, and that selects copy or move below.
template <typename Json>
std::optional<std::string> optionalText(Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw std::invalid_argument(std::string("notice \"") + key + "\" is not a text");
    if constexpr (std::is_const_v<Json>) return it->template get<std::string>();
    else return std::move(it->template get_ref<std::string&>());
}

// Fields are taken in order and a bad one throws at once. With a mutable source, earlier texts may
// already have been moved out by then, so the JSON is not intact after a failure.
template <typename Json>
Notice noticeOf(Json& json) {
    if (!json.is_object()) throw std::invalid_argument("a notice is not an object");
    Notice notice;
    notice.title = optionalText(json, "title").value_or("");
    notice.content = optionalText(json, "content").value_or("");
    notice.imgUrl = optionalText(json, "img_url");
    if (const auto tags = json.find("tags"); tags != json.end() && !tags->is_null()) {
        if (!tags->is_array()) throw std::invalid_argument("notice \"tags\" is not a list");
        // Tags that are not texts are converted rather than refused, and one without a text form
        // becomes "null", so the count matches the panel's list.
        for (const ApiJson& tag : *tags) notice.tags.push_back(ApiResponse::textOf(tag).value_or("null"));
    }
    // The contains test must come first: on a const object operator[] needs an existing key, and
    // on a mutable one it would insert a null.
    notice.show = json.contains("show") ? Notice::asInt(json["show"]) : 0;
    return notice;
}

}  // namespace

std::int64_t Notice::asInt(const ApiJson& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) {
        // is_number_integer is also true for unsigned values, so one above INT64_MAX is caught
        // here and gives 0 instead of wrapping to a negative number.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX)) return 0;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // Out of range or not a number: nothing sensible to truncate to.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return 0;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string()) {
        const std::string text = QString::fromStdString(value.get<std::string>()).trimmed().toStdString();
        // Views `text`, which therefore has to stay a named local. from_chars does not accept a
        // leading plus, so it is dropped here: " +7 " gives 7.
        std::string_view digits = text;
        if (digits.starts_with('+')) digits.remove_prefix(1);
        std::int64_t out = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
        // The parse must use up the whole text, so "7.5" and "7 days" give 0, as does a number too
        // large for int64.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
        return out;
    }
    return 0;
}

Notice Notice::fromJson(const ApiJson& json) { return noticeOf(json); }

// A notice's title and body can run to megabytes.
Notice Notice::fromJson(ApiJson&& json) { return noticeOf(json); }

QFuture<ApiResponse> UserApi::login(const std::string& email, const std::string& password) {
    CommonPrint::log("[AUTH][LOGIN] start baseUrl=" + AppConfigService::apiBaseUrl() + " email=" +
                     masks::emailMask(email) + " hasAuthData=" + (AuthService::isLoggedIn() ? "true" : "false"));
    return client()
        .post("/passport/auth/login", ApiJson{{"email", email}, {"password", password}})
        .then(QCoreApplication::instance(), [](const ApiResponse& response) {
            CommonPrint::log("[AUTH][LOGIN] done status=" +
                             (response.statusCode ? std::to_string(*response.statusCode) : std::string("null")) +
                             " success=" + (response.success ? "true" : "false") +
                             " message=" + response.message.value_or("null") + " dataType=" + kindOf(response.data));
            // keepLogin takes its answer by value, so this makes a copy that it can turn into a
            // failure without touching the client's result.
            return keepLogin(response, true);
        });
}

QFuture<ApiResponse> UserApi::registerAccount(const std::string& email, const std::string& password,
                                              const std::string& inviteCode, const std::string& emailCode,
                                              const std::string& recaptchaData) {
    ApiJson body{{"email", email}, {"password", password}};
    if (!inviteCode.empty()) body["invite_code"] = inviteCode;
    if (!emailCode.empty()) body["email_code"] = emailCode;
    if (!recaptchaData.empty()) body["recaptcha_data"] = recaptchaData;
    return client().post("/passport/auth/register", body).then(QCoreApplication::instance(), [](const ApiResponse& r) {
        // No success line is logged here, but the login is checked and saved as for login(), so a
        // registered user is signed in at once.
        return keepLogin(r, false);
    });
}

QFuture<ApiResponse> UserApi::sendEmailVerify(const std::string& email, const std::string& recaptchaData,
                                              bool isForgetPassword) {
    ApiJson body{{"email", email}};
    // The scene is sent for a password reset only; a sign-up request leaves the key out.
    if (isForgetPassword) body["scene"] = "forget_password";
    if (!recaptchaData.empty()) body["recaptcha_data"] = recaptchaData;
    return client().post("/passport/comm/sendEmailVerify", body);
}

QFuture<ApiResponse> UserApi::resetPassword(const std::string& email, const std::string& emailCode,
                                            const std::string& password) {
    // The answer does not pass through keepLogin, so a reset neither stores nor clears a login.
    return client().post("/passport/auth/forget",
                         ApiJson{{"email", email}, {"password", password}, {"email_code", emailCode}});
}

QFuture<ApiResponse> UserApi::getNotices() { return client().get("/user/notice/fetch"); }
QFuture<ApiResponse> UserApi::getOrders() { return client().get("/user/order/fetch"); }
QFuture<ApiResponse> UserApi::getTrafficLog() { return client().get("/user/stat/getTrafficLog"); }
QFuture<ApiResponse> UserApi::getTickets() { return client().get("/user/ticket/fetch"); }

QFuture<ApiResponse> UserApi::getTicketDetail(std::int64_t id) {
    // The same path as the ticket list, narrowed by the id in the query.
    return client().get("/user/ticket/fetch?id=" + std::to_string(id));
}

// The message comes before the subject in the parameters. Both are strings, so a swapped call
// compiles and sends each under the other's key.
QFuture<ApiResponse> UserApi::createTicket(int level, const std::string& message, const std::string& subject) {
    return client().post("/user/ticket/save", ApiJson{{"subject", subject}, {"message", message}, {"level", level}});
}

QFuture<ApiResponse> UserApi::replyTicket(std::int64_t id, const std::string& message) {
    return client().post("/user/ticket/reply", ApiJson{{"id", id}, {"message", message}});
}

QFuture<ApiResponse> UserApi::closeTicket(std::int64_t id) {
    return client().post("/user/ticket/close", ApiJson{{"id", id}});
}

QFuture<ApiResponse> UserApi::getInviteData() { return client().get("/user/invite/fetch"); }
QFuture<ApiResponse> UserApi::generateInviteCode() { return client().get("/user/invite/save"); }

QFuture<ApiResponse> UserApi::getInviteDetails(int page) {
    // The page size is fixed at 10, so a caller working out the number of pages must use the same
    // figure.
    return client().get("/user/invite/details?current=" + std::to_string(page) + "&page_size=10");
}

QFuture<ApiResponse> UserApi::transferCommission(std::int64_t amount) {
    // The amount goes out as the integer given, with no range check or unit conversion here.
    return client().post("/user/transfer", ApiJson{{"transfer_amount", amount}});
}

QFuture<ApiResponse> UserApi::withdrawCommission(const std::string& account, std::int64_t amount,
                                                 const std::string& method) {
    return client().post("/user/ticket/withdraw",
                         ApiJson{{"withdraw_amount", amount}, {"withdraw_account", account}, {"withdraw_method", method}});
}

std::string UserApi::orderDetailPath(const std::string& tradeNo) {
    // Builds the path and sends nothing. "A&B" becomes "A%26B", so the panel reads it as one
    // value.
    return "/user/order/detail?trade_no=" + QUrl::toPercentEncoding(QString::fromStdString(tradeNo)).toStdString();
}

}  // namespace tessarin
