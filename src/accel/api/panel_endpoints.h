#pragma once

// The panel calls the service views make directly, one per endpoint, with
// the bodies' keys in the panel's order; and the lenient readers of what the
// answers hold. A reader never throws: a value of the wrong type counts as
// absent.
//
//   PanelEndpoints panel(client);
//   panel.saveDepositOrder(5000).then(page, [](const ApiResponse& r) {
//       if (auto tradeNo = panelread::tradeNoOf(r.data)) ...
//   });

#include "accel/api/api_response.h"

#include <QFuture>

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin {

class ApiClient;

// The period keys of an order save besides a plan's own price keys.
inline constexpr const char* kResetPeriod = "reset_price";
inline constexpr const char* kDepositPeriod = "deposit";

class PanelEndpoints final {
public:
    explicit PanelEndpoints(ApiClient& client) : client_(&client) {}

    // Every call completes with the client's ApiResponse and fails the future
    // only as the client does (no panel address known: ApiException).

    // GET "/user/info": balance (cents) and auto_renewal.
    [[nodiscard]] QFuture<ApiResponse> userInfo() const;
    // GET "/user/comm/config": currency symbol, withdrawal settings, links.
    [[nodiscard]] QFuture<ApiResponse> commConfig() const;
    // GET "/user/plan/fetch": the list of plans.
    [[nodiscard]] QFuture<ApiResponse> plans() const;
    // GET "/user/order/getPaymentMethod": the list of payment methods.
    [[nodiscard]] QFuture<ApiResponse> paymentMethods() const;
    // POST "/user/order/save" (JSON) {plan_id, period[, coupon_code]}; the
    // coupon is sent only when given and not blank after trimming.
    [[nodiscard]] QFuture<ApiResponse> savePlanOrder(std::int64_t planId, const std::string& period,
                                                     const std::optional<std::string>& couponCode = std::nullopt) const;
    // POST "/user/order/save" (JSON) {plan_id (as the usage data holds it), period "reset_price"}.
    [[nodiscard]] QFuture<ApiResponse> saveResetOrder(const ApiJson& planId) const;
    // POST "/user/order/save" (JSON) {period "deposit", deposit_amount (cents), plan_id 0}.
    [[nodiscard]] QFuture<ApiResponse> saveDepositOrder(std::int64_t amountCents) const;
    // POST "/user/order/checkout" (form) trade_no, method.
    [[nodiscard]] QFuture<ApiResponse> checkout(const std::string& tradeNo, std::int64_t methodId) const;
    // GET "/user/order/check" with the query parameter trade_no (escaped).
    [[nodiscard]] QFuture<ApiResponse> checkOrder(const std::string& tradeNo) const;
    // GET "/user/order/detail?trade_no=" + the number, percent-encoded so it
    // cannot change the request.
    [[nodiscard]] QFuture<ApiResponse> orderDetail(const std::string& tradeNo) const;
    // POST "/user/order/cancel" (JSON) {trade_no}.
    [[nodiscard]] QFuture<ApiResponse> cancelOrder(const std::string& tradeNo) const;
    // POST "/user/coupon/check" (JSON) {code (trimmed), plan_id}. A blank code
    // is never sent: the answer is then an unsuccessful response without a
    // status code.
    [[nodiscard]] QFuture<ApiResponse> checkCoupon(const std::string& code, std::int64_t planId) const;
    // POST "/user/update" (JSON) {auto_renewal: 1 or 0}.
    [[nodiscard]] QFuture<ApiResponse> setAutoRenewal(bool on) const;
    // POST "/user/redeemgiftcard" (form) giftcard (trimmed); a blank code is
    // never sent, as for coupons.
    [[nodiscard]] QFuture<ApiResponse> redeemGiftCard(const std::string& code) const;

private:
    ApiClient* client_;
};

// The readers of the panel's answers (lenient: a wrong type counts as absent).
namespace panelread {

// Order statuses as the panel sends them.
enum OrderStatus : std::int64_t { pending = 0, opening = 1, cancelled = 2, completed = 3, discounted = 4 };

// Which waiting dialog asks: they differ in what counts as paid and whether
// a cancelled order ends the wait.
enum class PaymentVariant { orders, purchase, deposit, reset };

// The order number of an order save: a text as it is, an integer in its
// decimal form (2024 gives "2024"); null, an empty text, any other kind: none.
[[nodiscard]] std::optional<std::string> tradeNoOf(const ApiJson& data);

// The status of "/user/order/check" data: the integer itself, or an
// object's "status"; null, a missing or wrongly typed status: 0.
[[nodiscard]] std::int64_t orderStatusOf(const ApiJson& data);
// "待支付", "开通中", "已取消", "已完成", "已折抵", else "未知".
[[nodiscard]] const char* orderStatusText(std::int64_t status);
// The order status of an order object (null or missing: 0).
[[nodiscard]] const char* orderStatusText(const ApiJson& order);
// 3 always; 4 except for the deposit variant.
[[nodiscard]] bool isPaidStatus(std::int64_t status, PaymentVariant variant);
// A cancelled order ends the wait of every variant but the orders one.
[[nodiscard]] bool endsWaiting(std::int64_t status, PaymentVariant variant);

// The payment URL of a checkout: the text itself, else an object's "url",
// else its "payment_url"; an empty or absent one is refused (none).
[[nodiscard]] std::optional<std::string> extractPaymentUrl(const ApiJson& data);

// Field readers of an object (anything but an object gives none).
[[nodiscard]] const ApiJson* field(const ApiJson& object, const char* key);
// An integer (a whole float counts, a fraction is truncated toward zero).
[[nodiscard]] std::optional<std::int64_t> intField(const ApiJson& object, const char* key);
[[nodiscard]] std::optional<std::string> textField(const ApiJson& object, const char* key);
// Only an object / a list.
[[nodiscard]] const ApiJson* objectField(const ApiJson& object, const char* key);
[[nodiscard]] const ApiJson* listField(const ApiJson& object, const char* key);

// An amount in cents: an integer, a number truncated toward zero, or a text
// holding an integer ("1990"); anything else none.
[[nodiscard]] std::optional<std::int64_t> centsOf(const ApiJson& value);

// A whole number from `low` to `high`: an integer, a finite number truncated
// toward zero, or (with `texts`) a text holding an integer. Anything else, or
// a value out of the range, is none: never a wrapped or clamped number.
[[nodiscard]] std::optional<std::int64_t> boundedInt(const ApiJson& value, std::int64_t low, std::int64_t high,
                                                     bool texts = false);
// The sane ranges of the figures the panel sends: bytes of usage, a plan's
// traffic in GB, a price in cents, a time in Unix seconds (up to the year
// 9999), a count of people, days until a traffic reset.
inline constexpr std::int64_t kMaxByteFigure = std::int64_t(1) << 60;
inline constexpr std::int64_t kMaxTrafficGb = 1'000'000'000;
inline constexpr std::int64_t kMaxPriceCents = 100'000'000'000;
inline constexpr std::int64_t kMaxUnixSeconds = 253'402'300'799;
inline constexpr std::int64_t kMaxCount = 1'000'000'000'000;
inline constexpr std::int64_t kMaxResetDays = 366;
// An amount in whole cents from 0 to kMaxPriceCents: an integer, a number
// without a fraction (1990.0), or (with `texts`) a text holding an integer.
// A fraction of a cent (0.001, 1999.9), a negative amount (-0.0 too), NaN, a
// number out of the range or any other kind is none: never a truncated,
// wrapped or clamped figure, so a screen can tell an amount it cannot show.
[[nodiscard]] std::optional<std::int64_t> amountCentsOf(const ApiJson& value, bool texts = false);
// A plan's price: an amount as amountCentsOf reads it, never a text.
[[nodiscard]] std::optional<std::int64_t> priceCentsOf(const ApiJson& value);
// A count (people, visits): a whole number from 0 to kMaxCount, as boundedInt reads it.
[[nodiscard]] std::optional<std::int64_t> countOf(const ApiJson& value, bool texts = false);
// A time in Unix seconds from 1 to kMaxUnixSeconds (a fraction of a second
// dropped); 0, a time before 1970 or after the year 9999, a text or any other
// kind is none.
[[nodiscard]] std::optional<std::int64_t> unixSecondsOf(const ApiJson& value);
// A percentage from 0 to 100: a finite number, or (with `texts`) a text
// holding one ("12.5"); anything else none.
[[nodiscard]] std::optional<double> percentOf(const ApiJson& value, bool texts = false);

// The usage map's "expired_at": absent, null or 0 is no end; whole seconds
// from 1 to kMaxUnixSeconds an end; anything else ("never", 1e300, -5)
// cannot be read, and never counts as no end.
struct Expiry {
    enum class Kind { none, at, unreadable };
    Kind kind = Kind::none;
    std::int64_t seconds = 0;
};
[[nodiscard]] Expiry expiryOf(const ApiJson& usage);

// "/user/comm/config" data: the currency symbol, "¥" when absent, not a
// non-empty text or longer than kMaxSymbolCharacters; withdrawal closed
// exactly for the number 1.
inline constexpr std::ptrdiff_t kMaxSymbolCharacters = 8;
[[nodiscard]] std::string currencySymbolOf(const ApiJson& config);
[[nodiscard]] bool withdrawClosed(const ApiJson& config);
// "/user/info" data: automatic renewal is on exactly for the integer 1.
[[nodiscard]] bool autoRenewalOn(const ApiJson& info);

// The panel's message when it has a non-empty one, else the fallback.
[[nodiscard]] std::string messageOr(const ApiResponse& response, const char* fallback);
// Why a call that gave nothing usable failed: the panel's message when it
// refused; the fallback when it said success but its data was of no use (its
// "操作成功" is no reason for a failure).
[[nodiscard]] std::string refusalOr(const ApiResponse& response, const char* fallback);

}  // namespace panelread
}  // namespace tessarin
