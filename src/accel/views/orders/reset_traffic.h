#pragma once

// The traffic reset the account page sells: confirm, save a reset order,
// gather the payment methods and the order's amount, then the payment sheet
// whose checkout hands the order to the reset variant of the payment
// waiting dialog. The used traffic is reset; the plan's period is not.
//
//   showResetTrafficConfirmDialog(accountPage, ports, ports.usage.data(),
//                                 [page] { return page->loadUserData(); });
//
// After a paid reset the account page's reload is awaited, then the
// subscription import starts.

#include "accel/api/api_response.h"
#include "accel/views/shop/purchase_sheet.h"

#include <QFuture>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace tessarin {

class PaymentMethodChoice;
class ServiceButton;
struct ServiceViewPorts;

namespace resettraffic {
inline constexpr const char* kNoPlan = "当前没有可重置的套餐";
inline constexpr const char* kNoMethods = "暂无可用支付方式";
inline constexpr const char* kOrderFailed = "重置流量下单失败: ";
inline constexpr const char* kPayFailed = "发起支付失败: ";
inline constexpr const char* kChooseMethod = "请选择支付方式";
inline constexpr const char* kPending = "待确认";
}  // namespace resettraffic

struct ResetTrafficOrder {
    std::string tradeNo;
    // The order's "total_amount" (whole cents, or a text holding them); null,
    // or one panelread::amountCentsOf cannot read: none, shown as "待确认".
    ApiJson totalAmount;
    // The panel's methods in its order; never empty.
    ApiJson paymentMethods;
    // Runs once the order is paid; the waiting dialog awaits it.
    std::function<QFuture<void>()> onPaid;
};

// The purchase sheet's measures, and the amount box and pay button's.
struct ResetTrafficSheetStyle : PurchaseSheetStyle {
    static constexpr int boxPadding = 16;
    static constexpr int payHeight = 48;
};

class ResetTrafficPaymentSheet final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the sheet.
    ResetTrafficPaymentSheet(ServiceViewPorts& ports, ResetTrafficOrder order, QWidget* parent = nullptr);

    // "确认支付": ignored while a checkout runs.
    void handlePayment();

    [[nodiscard]] QString amountText() const;
    [[nodiscard]] bool isPaying() const { return isPaying_; }
    [[nodiscard]] PaymentMethodChoice* methods() const { return choice_; }
    [[nodiscard]] ServiceButton* payButton() const { return pay_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setPaying(bool paying);

    ServiceViewPorts& ports_;
    ResetTrafficOrder order_;
    bool isPaying_ = false;
    QLabel* amount_;
    PaymentMethodChoice* choice_;
    ServiceButton* pay_;
};

// Opens the sheet as a modal bottom sheet on the root navigator of
// `context`; null without a navigator.
ResetTrafficPaymentSheet* showResetTrafficPaymentSheet(QWidget* context, ServiceViewPorts& ports,
                                                       ResetTrafficOrder order);

// The "流量重置" button of `page`: without a "plan_id" in `userData` only a
// bar; else the confirmation and, when confirmed, the order. Every step
// after a panel answer goes on only while `page` exists; the spinner of the
// order's save closes whenever the save ends. `reload` is the page's load.
void showResetTrafficConfirmDialog(QWidget* page, ServiceViewPorts& ports, const std::optional<ApiJson>& userData,
                                   std::function<QFuture<void>()> reload);

}  // namespace tessarin
