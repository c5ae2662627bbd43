/*
 * Sends the panel's account, order, coupon and gift card calls through the shared ApiClient, and
 * reads figures, texts and states out of the JSON that comes back. The endpoint methods build a
 * body or query and return the client's future unchanged; only a blank coupon or gift card code is
 * answered locally. The readers in panelread are stateless and build on each other: field finds a
 * key, endpointInteger converts numbers, and boundedInt adds a range. They report unusable input
 * as none, a null pointer or a fixed default, so a caller must test the result before using it.
 */
#include "accel/api/panel_endpoints.h"

#include "accel/api/api_client.h"
#include "accel/api/user_api.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessarin {
namespace {

std::string endpointTrimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A default ApiResponse has success false and no status code, so it cannot be mistaken for a
// refused login (401, 403).
QFuture<ApiResponse> notSentResponse() { return QtFuture::makeReadyFuture(ApiResponse{}); }

// A finite number truncatedToInt toward zero, when it fits.
std::optional<std::int64_t> truncatedToInt(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    // The limit sits just under the int64 maximum of about 9.223e18, because casting a double
    // outside the target range is undefined. Inside it, 1999.9 gives 1999 and -1.9 gives -1.
    if (whole < -9.2e18 || whole > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

std::optional<std::int64_t> endpointInteger(const ApiJson& value) {
    // Unsigned must be tested first: nlohmann's is_number_integer is also true for unsigned
    // values, and one above INT64_MAX would wrap to a negative number there.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return truncatedToInt(value.get<double>());
    return std::nullopt;
}

}  // namespace

QFuture<ApiResponse> PanelEndpoints::userInfo() const { return client_->get("/user/info"); }
QFuture<ApiResponse> PanelEndpoints::commConfig() const { return client_->get("/user/comm/config"); }
QFuture<ApiResponse> PanelEndpoints::plans() const { return client_->get("/user/plan/fetch"); }
QFuture<ApiResponse> PanelEndpoints::paymentMethods() const { return client_->get("/user/order/getPaymentMethod"); }

QFuture<ApiResponse> PanelEndpoints::savePlanOrder(std::int64_t planId, const std::string& period,
                                                   const std::optional<std::string>& couponCode) const {
    // ApiJson is an ordered_json, so the keys are written in the order they are assigned here.
    ApiJson body = ApiJson::object();
    body["plan_id"] = planId;
    body["period"] = period;
    if (couponCode) {
        const std::string code = endpointTrimmed(*couponCode);
        if (!code.empty()) body["coupon_code"] = code;
    }
    return client_->post("/user/order/save", body);
}

QFuture<ApiResponse> PanelEndpoints::saveResetOrder(const ApiJson& planId) const {
    ApiJson body = ApiJson::object();
    // Passed on as the JSON value it came as, so an id held as a text stays a text.
    body["plan_id"] = planId;
    body["period"] = kResetPeriod;
    return client_->post("/user/order/save", body);
}

QFuture<ApiResponse> PanelEndpoints::saveDepositOrder(std::int64_t amountCents) const {
    ApiJson body = ApiJson::object();
    body["period"] = kDepositPeriod;
    body["deposit_amount"] = amountCents;
    body["plan_id"] = 0;
    return client_->post("/user/order/save", body);
}

QFuture<ApiResponse> PanelEndpoints::checkout(const std::string& tradeNo, std::int64_t methodId) const {
    ApiJson body = ApiJson::object();
    body["trade_no"] = tradeNo;
    body["method"] = methodId;
    return client_->postFormUrlEncoded("/user/order/checkout", body);
}

QFuture<ApiResponse> PanelEndpoints::checkOrder(const std::string& tradeNo) const {
    // The nested braces make nlohmann build an object with one key, since the inner list is a pair
    // that starts with a string.
    return client_->get("/user/order/check", ApiJson{{"trade_no", tradeNo}});
}

QFuture<ApiResponse> PanelEndpoints::orderDetail(const std::string& tradeNo) const {
    return client_->get(UserApi::orderDetailPath(tradeNo));
}

QFuture<ApiResponse> PanelEndpoints::cancelOrder(const std::string& tradeNo) const {
    return client_->post("/user/order/cancel", ApiJson{{"trade_no", tradeNo}});
}

QFuture<ApiResponse> PanelEndpoints::checkCoupon(const std::string& code, std::int64_t planId) const {
    const std::string text = endpointTrimmed(code);
    if (text.empty()) return notSentResponse();
    ApiJson body = ApiJson::object();
    body["code"] = text;
    body["plan_id"] = planId;
    return client_->post("/user/coupon/check", body);
}

QFuture<ApiResponse> PanelEndpoints::setAutoRenewal(bool on) const {
    return client_->post("/user/update", ApiJson{{"auto_renewal", on ? 1 : 0}});
}

QFuture<ApiResponse> PanelEndpoints::redeemGiftCard(const std::string& code) const {
    const std::string text = endpointTrimmed(code);
    if (text.empty()) return notSentResponse();
    return client_->postFormUrlEncoded("/user/redeemgiftcard", ApiJson{{"giftcard", text}});
}

namespace panelread {

std::optional<std::string> tradeNoOf(const ApiJson& data) {
    if (data.is_string()) {
        std::string text = data.get<std::string>();
        if (text.empty()) return std::nullopt;
        return text;
    }
    // Only integers qualify: 2024.0 is a float and gives none, as its text form would not be the
    // plain order number.
    if (data.is_number_integer()) return data.dump();
    return std::nullopt;
}

// An unreadable status becomes 0, the same as pending, which neither isPaidStatus nor endsWaiting
// accepts. A garbled answer therefore never counts as paid or cancelled.
std::int64_t orderStatusOf(const ApiJson& data) {
    if (data.is_object()) {
        const auto it = data.find("status");
        return it == data.end() ? 0 : endpointInteger(*it).value_or(0);
    }
    return endpointInteger(data).value_or(0);
}

const char* orderStatusText(std::int64_t status) {
    switch (status) {
    case pending: return "待支付";
    case opening: return "开通中";
    case cancelled: return "已取消";
    case completed: return "已完成";
    case discounted: return "已折抵";
    default: return "未知";
    }
}

const char* orderStatusText(const ApiJson& order) {
    // Needed because orderStatusOf also accepts a bare integer: without this check the value 3
    // would show as completed, while here anything but an order object shows as pending.
    if (!order.is_object()) return orderStatusText(std::int64_t{0});
    return orderStatusText(orderStatusOf(order));
}

bool isPaidStatus(std::int64_t status, PaymentVariant variant) {
    if (status == completed) return true;
    // Status 4 with the purchase variant is paid; with the deposit variant it is not, and
    // endsWaiting does not end the wait for it either.
    return status == discounted && variant != PaymentVariant::deposit;
}

bool endsWaiting(std::int64_t status, PaymentVariant variant) {
    return status == cancelled && variant != PaymentVariant::orders;
}

std::optional<std::string> extractPaymentUrl(const ApiJson& data) {
    std::optional<std::string> url;
    if (data.is_string()) {
        url = data.get<std::string>();
    } else if (data.is_object()) {
        url = textField(data, "url");
        // The second key is tried when "url" is missing, not a text, or empty, so {"url": "",
        // "payment_url": "x"} gives "x".
        if (!url || url->empty()) url = textField(data, "payment_url");
    }
    if (url && url->empty()) return std::nullopt;
    return url;
}

// The pointer refers into the given object, so it is valid only while that object lives and the
// entry stays in place. A key holding JSON null still gives a non-null pointer; callers that care
// must check is_null themselves.
const ApiJson* field(const ApiJson& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::int64_t> intField(const ApiJson& object, const char* key) {
    const ApiJson* value = field(object, key);
    return value ? endpointInteger(*value) : std::nullopt;
}

std::optional<std::string> textField(const ApiJson& object, const char* key) {
    const ApiJson* value = field(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

const ApiJson* objectField(const ApiJson& object, const char* key) {
    const ApiJson* value = field(object, key);
    return value && value->is_object() ? value : nullptr;
}

const ApiJson* listField(const ApiJson& object, const char* key) {
    const ApiJson* value = field(object, key);
    return value && value->is_array() ? value : nullptr;
}

std::optional<std::int64_t> centsOf(const ApiJson& value) {
    if (value.is_number()) return endpointInteger(value);
    if (!value.is_string()) return std::nullopt;
    const std::string text = endpointTrimmed(value.get<std::string>());
    std::int64_t out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole trimmed text must be consumed: "1990" gives 1990, while "19.90" stops at the point
    // and gives none. A leading plus sign and a number too large for int64 are refused as well; a
    // negative one is accepted.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

std::optional<std::int64_t> boundedInt(const ApiJson& value, std::int64_t low, std::int64_t high, bool texts) {
    std::optional<std::int64_t> number;
    if (value.is_number()) {
        number = endpointInteger(value);
    } else if (texts && value.is_string()) {
        const std::string text = endpointTrimmed(value.get<std::string>());
        std::int64_t out = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
        if (!text.empty() && error == std::errc() && end == text.data() + text.size()) number = out;
    }
    // The range is checked after truncation, so with a low of 1 the number 0.5 becomes 0 and is
    // refused, but with a low of 0 the number -0.5 becomes 0 and passes. amountCentsOf handles
    // floats itself for that reason.
    if (!number || *number < low || *number > high) return std::nullopt;
    return number;
}

std::optional<std::int64_t> amountCentsOf(const ApiJson& value, bool texts) {
    if (value.is_number_float()) {
        // Truncating would turn 0.001 and -0.0 into a free "0.00".
        const double number = value.get<double>();
        // The sign bit is tested instead of comparing with zero because -0.0 is not less than 0. A
        // whole number such as 1990.0 passes all three tests; 1999.9 fails the last.
        if (!std::isfinite(number) || std::signbit(number) || std::trunc(number) != number) return std::nullopt;
        if (number > double(kMaxPriceCents)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_string() && texts) {
        const std::string text = endpointTrimmed(value.get<std::string>());
        // The minus sign is refused on the text itself, since "-0" would parse to 0 and pass the
        // range check in boundedInt as a free price.
        if (text.empty() || text.front() == '-') return std::nullopt;
    } else if (!value.is_number()) {
        return std::nullopt;
    }
    return boundedInt(value, 0, kMaxPriceCents, texts);
}

std::optional<std::int64_t> priceCentsOf(const ApiJson& value) { return amountCentsOf(value); }

std::optional<std::int64_t> countOf(const ApiJson& value, bool texts) { return boundedInt(value, 0, kMaxCount, texts); }

std::optional<std::int64_t> unixSecondsOf(const ApiJson& value) { return boundedInt(value, 1, kMaxUnixSeconds); }

std::optional<double> percentOf(const ApiJson& value, bool texts) {
    std::optional<double> number;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (texts && value.is_string()) {
        bool ok = false;
        const double parsed = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok) number = parsed;
    }
    if (!number || !std::isfinite(*number) || *number < 0.0 || *number > 100.0) return std::nullopt;
    return *number == 0.0 ? 0.0 : number;  // -0 reads as 0
}

Expiry expiryOf(const ApiJson& usage) {
    const ApiJson* value = field(usage, "expired_at");
    if (!value || value->is_null()) return {};
    // Only an exact zero means no end. A value like 0.5 passes this line, truncates to 0 in
    // boundedInt, falls below 1 and is reported as unreadable, not as a plan that never expires.
    if (value->is_number() && value->get<double>() == 0.0) return {};
    const auto seconds = boundedInt(*value, 1, kMaxUnixSeconds);
    if (!seconds) return {Expiry::Kind::unreadable, 0};
    return {Expiry::Kind::at, *seconds};
}

std::string currencySymbolOf(const ApiJson& config) {
    auto symbol = textField(config, "currency_symbol");
    // A symbol is a few characters; a longer text is none and reads as absent.
    const auto characters = symbol ? std::count_if(symbol->begin(), symbol->end(),
                                                   [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; })
                                   : 0;
    // The count skips UTF-8 continuation bytes, so "¥" is one character though it takes two bytes.
    // An empty, overlong or missing symbol falls back to the default.
    return symbol && !symbol->empty() && characters <= kMaxSymbolCharacters ? *symbol : std::string("¥");
}

bool withdrawClosed(const ApiJson& config) {
    const ApiJson* value = field(config, "withdraw_close");
    // Both 1 and 1.0 match, but true and the text "1" do not, as neither is a JSON number.
    return value && value->is_number() && value->get<double>() == 1.0;
}

bool autoRenewalOn(const ApiJson& info) {
    const ApiJson* value = field(info, "auto_renewal");
    // Stricter than withdrawClosed: the float 1.0 reads as off too. setAutoRenewal sends the
    // integers 1 and 0, the form this reader expects.
    return value && value->is_number_integer() && value->get<std::int64_t>() == 1;
}

std::string refusalOr(const ApiResponse& response, const char* fallback) {
    // On success the response's message is ignored even when present, since it would describe the
    // success and not why the data was unusable.
    return response.success ? std::string(fallback) : messageOr(response, fallback);
}

std::string messageOr(const ApiResponse& response, const char* fallback) {
    return response.message && !response.message->empty() ? *response.message : std::string(fallback);
}

}  // namespace panelread
}  // namespace tessarin
