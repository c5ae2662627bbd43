#pragma once

// Pays one deposit order the wallet has just saved: the amount, the order's
// status, number and type, the choice of payment method and the pay button.
// Checkout gives a payment link for the deposit variant of the payment
// waiting dialog; once paid, the wallet's reload starts and the page closes.
//
//   BaseNavigator::push<QVariant>(wallet, new DepositOrderPage(ports, {tradeNo, 50, symbol, reload}));

#include "accel/api/api_response.h"

#include <QColor>
#include <QFuture>
#include <QWidget>
#include <qcoro6/qcoro/qcorofwd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace tessarin {

class PaymentMethodChoice;
class ServiceButton;
class SnackBarHost;
struct ServiceViewPorts;

namespace deposit {
inline constexpr const char* kLoadFailed = "加载订单详情失败: ";
inline constexpr const char* kLoadingMethods = "加载支付方式中...";
inline constexpr const char* kChooseMethod = "请选择支付方式";
inline constexpr const char* kPayFailed = "发起支付失败";
// The detail's integer "status"; 0 without a detail or a status.
[[nodiscard]] std::int64_t statusOf(const std::optional<ApiJson>& detail);
// As an order's, but a cancelled deposit is red.
[[nodiscard]] QColor statusColor(std::int64_t status);
}  // namespace deposit

struct DepositOrder {
    std::string tradeNo;
    // Whole currency units, as the wallet typed it.
    std::int64_t amount = 0;
    // None: "¥".
    std::optional<std::string> currencySymbol;
    // Run once after a completed payment, just before the page closes.
    std::function<void()> onPaid;
};

struct DepositOrderPageStyle {
    static constexpr int margin = 16;
    static constexpr int gap = 16;
    static constexpr int rowGap = 12;
    static constexpr int maxContentWidth = 720;
    static constexpr int amountPixelSize = 32;
    static constexpr int payHeight = 48;
    static constexpr double labelOpacity = 0.6;
};

class DepositOrderPage final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the page. Starts the load.
    DepositOrderPage(ServiceViewPorts& ports, DepositOrder order, QWidget* parent = nullptr);
    ~DepositOrderPage() override;

    QFuture<void> loadData();
    // The pay button: checkout, then the waiting dialog.
    QFuture<void> handlePayment();
    // The page as a load of these answers leaves it (the gallery).
    void showData(const std::optional<ApiJson>& detail, const ApiJson& methods);

    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool isPaying() const { return isPaying_; }
    [[nodiscard]] const DepositOrder& order() const { return order_; }
    // The order's "total_amount" when the detail gives one that reads as whole
    // cents (what the panel charges), else the amount the wallet handed over.
    [[nodiscard]] QString amountText() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QColor statusColor() const;
    // Null while no method came (the card then reads "加载支付方式中...").
    [[nodiscard]] PaymentMethodChoice* methods() const { return choice_; }
    [[nodiscard]] ServiceButton* payButton() const { return pay_; }
    [[nodiscard]] SnackBarHost* snackBars() const { return snackBars_; }

private:
    QCoro::Task<void> loadFlow();
    QCoro::Task<void> payFlow();
    void rebuild();
    void setPaying(bool paying);
    void paid();

    ServiceViewPorts& ports_;
    DepositOrder order_;
    bool isLoading_ = true;
    bool isPaying_ = false;
    std::optional<ApiJson> orderDetail_;
    ApiJson paymentMethods_ = ApiJson::array();

    QStackedLayout* stack_;
    QWidget* spinner_;
    QWidget* scroll_;
    QVBoxLayout* column_;
    PaymentMethodChoice* choice_ = nullptr;
    ServiceButton* pay_;
    SnackBarHost* snackBars_;
};

}  // namespace tessarin
