#pragma once

// The bottom sheet in which the user buys one period of one plan: the plan,
// the period and the price, an optional coupon checked with the panel, the
// payment method, and "确认支付", which saves the order, asks for the payment
// address, closes the sheet and hands the order to the purchase variant of
// the payment waiting dialog. The sheet stores nothing.
//
//   showPurchaseSheet(page, ports, {plan, "month_price", "月付", plan["month_price"]});
//
// A coupon is sent only as it was accepted: editing the field drops the
// accepted coupon and its discount, so the price shown is the one of the
// code that will be sent.

#include "accel/api/api_response.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace tessarin {

class AuthInput;
class PaymentMethodChoice;
class ServiceButton;
class ServiceNoteBox;
struct ServiceViewPorts;

struct PurchaseOrder {
    // The plan object as the plan list gave it (its "id" and "name" are read).
    ApiJson plan;
    // The chosen period's price key ("month_price", ..., "onetime_price").
    std::string periodKey;
    // The period's label ("月付").
    QString periodLabel;
    // The period's price in cents as the plan list gave it; a fraction is
    // truncated toward zero.
    ApiJson price;
    // Every price in the sheet is shown through it; none: "¥" and two decimals.
    std::function<QString(std::int64_t)> formatPrice;
};

namespace purchase {
// The price after the coupon, in cents: type 1 takes `value` cents off,
// type 2 `value` percent (rounded half away from zero), any other type
// nothing. What is shown never leaves 0..price.
[[nodiscard]] std::int64_t discountedPrice(std::int64_t price, const std::optional<ApiJson>& coupon);
}  // namespace purchase

struct PurchaseSheetStyle {
    static constexpr int paddingX = 24;
    static constexpr int paddingTop = 12;
    static constexpr int paddingBottom = 24;
    static constexpr int gap = 16;
    static constexpr int smallGap = 8;
    static constexpr double topRadius = 24;
    static constexpr double boxRadius = 12;
    static constexpr QSize handle{36, 4};
};

// A bottom sheet of the service views: the surface with rounded top corners
// and the drag handle, in the sheet's own paint event.
void paintServiceSheet(QWidget* sheet);

class PurchaseSheet final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the sheet. Loads the payment methods at once.
    PurchaseSheet(ServiceViewPorts& ports, PurchaseOrder order, QWidget* parent = nullptr);
    ~PurchaseSheet() override;

    // "验证": ignored while a check or a submission runs.
    void verifyCoupon();
    // "确认支付": ignored while a submission runs or without methods.
    void submitAndPay();

    // What the sheet shows, for tests and the gallery.
    [[nodiscard]] std::int64_t fullPrice() const { return price_; }
    [[nodiscard]] std::int64_t shownPrice() const;
    [[nodiscard]] QString priceText() const;
    // The struck-through full price; empty when hidden.
    [[nodiscard]] QString struckPriceText() const;
    [[nodiscard]] QString periodText() const;
    [[nodiscard]] QString titleText() const;
    // The coupon box's text; empty while no coupon is held.
    [[nodiscard]] QString couponBoxText() const;
    [[nodiscard]] std::optional<QString> couponError() const { return couponError_; }
    [[nodiscard]] std::optional<QString> error() const { return error_; }
    [[nodiscard]] const std::optional<ApiJson>& heldCoupon() const { return couponInfo_; }
    [[nodiscard]] bool isVerifying() const { return isVerifying_; }
    [[nodiscard]] bool isSubmitting() const { return isSubmitting_; }
    [[nodiscard]] bool methodsLoading() const;
    [[nodiscard]] AuthInput* couponField() const { return coupon_; }
    [[nodiscard]] ServiceButton* verifyButton() const { return verify_; }
    [[nodiscard]] ServiceButton* payButton() const { return pay_; }
    // Null until the methods came.
    [[nodiscard]] PaymentMethodChoice* methods() const { return choice_; }

    // The answers' handling, as the requests' completions run it (the
    // gallery shows its states through them): the payment methods, and a
    // coupon check of the field's text.
    void applyMethodsAnswer(const ApiResponse& response);
    void applyCouponAnswer(const ApiResponse& response);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loadPaymentMethods();
    void failSubmission(const std::string& text);
    void checkout(const std::string& tradeNo, std::int64_t method);
    void refresh();
    [[nodiscard]] std::int64_t planId() const;
    [[nodiscard]] QString money(std::int64_t cents) const;

    ServiceViewPorts& ports_;
    PurchaseOrder order_;
    std::int64_t price_ = 0;
    bool isVerifying_ = false;
    bool isSubmitting_ = false;
    std::optional<ApiJson> couponInfo_;
    std::optional<QString> couponError_;
    std::optional<QString> error_;

    QLabel* title_;
    QLabel* period_;
    QLabel* struck_;
    QLabel* priceLabel_;
    AuthInput* coupon_;
    QWidget* couponCheck_;
    ServiceButton* verify_;
    ServiceNoteBox* couponBox_;
    QLabel* couponName_;
    QWidget* methodsArea_;
    QLabel* loading_;
    PaymentMethodChoice* choice_ = nullptr;
    ServiceNoteBox* errorBox_;
    QLabel* errorText_;
    ServiceButton* pay_;
};

// Opens the sheet as a modal bottom sheet on the root navigator of
// `context`; null without a navigator.
PurchaseSheet* showPurchaseSheet(QWidget* context, ServiceViewPorts& ports, PurchaseOrder order);

}  // namespace tessarin
