#pragma once

// The account's wallet: the balance, automatic renewal from it, and
// deposits of a preset or typed amount. A deposit saves an order on the
// panel and pushes its order page; a completed payment there reloads this
// page. Pushed from the account page's "我的钱包"; stores nothing.
//
//   BaseNavigator::push<QVariant>(page, new WalletView(ports));

#include "accel/api/api_response.h"
#include "accel/views/kit/load_generation.h"
#include "accel/views/kit/service_dialogs.h"

#include <QFuture>
#include <QWidget>
#include <qcoro6/qcoro/qcorofwd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QStackedLayout;

namespace tessarin {

class AuthInput;
class CommonSwitch;
class PullToRefreshArea;
class ServiceButton;
class SnackBarHost;
struct ServiceViewPorts;

namespace wallet {
inline constexpr const char* kInvalidAmount = "请输入有效金额";
inline constexpr const char* kLoadFailed = "加载钱包数据失败: ";
inline constexpr const char* kRenewalFailed = "更新自动续费设置失败: ";
inline constexpr const char* kCreating = "正在创建订单...";
inline constexpr std::array<std::int64_t, 6> kPresetAmounts = {10, 30, 50, 100, 200, 500};

// A typed deposit: decimal digits with an optional sign, blanks around them
// ignored, above 0 and at most kMaxTypedUnits (so the cents always fit).
[[nodiscard]] std::optional<std::int64_t> typedWholeUnits(const QString& text);
// "确定要充值 ¥50 吗？"
[[nodiscard]] QString confirmText(std::int64_t amount, const std::string& symbol);
}  // namespace wallet

struct WalletViewStyle {
    static constexpr int margin = 16;
    static constexpr int gap = 16;
    static constexpr int smallGap = 8;
    static constexpr int maxContentWidth = 720;
    static constexpr int iconTile = 40;
    static constexpr int tileColumns = 3;
    static constexpr double tileRatio = 2.2;
    static constexpr int tileGap = 12;
    static constexpr double tileRadius = 12;
    static constexpr int balancePixelSize = 36;
    static constexpr int fieldGap = 8;
};

// "自定义充值金额": one amount field with the symbol before and "元" after.
// "确认" closes with the amount in whole units; an invalid entry shows
// "请输入有效金额" and keeps the dialog and its text.
class CustomAmountDialog final : public ServiceDialog {
    Q_OBJECT
public:
    explicit CustomAmountDialog(const std::string& symbol, QWidget* parent = nullptr);
    [[nodiscard]] AuthInput* amountField() const { return amount_; }
    [[nodiscard]] ServiceButton* confirmButton() const { return confirm_; }
    [[nodiscard]] ServiceButton* cancelButton() const { return cancel_; }
    [[nodiscard]] QString prefixText() const;
    void confirm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AuthInput* amount_;
    QLabel* prefix_;
    ServiceButton* confirm_;
    ServiceButton* cancel_;
};

class WalletView final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the page. Starts the first load.
    explicit WalletView(ServiceViewPorts& ports, QWidget* parent = nullptr);
    ~WalletView() override;

    // The balance, renewal and symbol; also the refresh and the pull.
    QFuture<void> loadData();
    // The switch's handler: the switch moves only when the panel accepts.
    QFuture<void> updateAutoRenewal(bool on);
    QFuture<void> showCustomAmountDialog();
    // Confirm, save the deposit order, push its page.
    QFuture<void> handleDeposit(std::int64_t amount);
    // The figures as a finished load of these answers leaves them (the gallery).
    void showData(const ApiJson& info, const ApiJson& config);

    [[nodiscard]] bool isLoading() const { return isLoading_; }
    // None for a balance the panel sent but that cannot be read.
    [[nodiscard]] std::optional<std::int64_t> balance() const { return balance_; }
    [[nodiscard]] QString balanceText() const;
    [[nodiscard]] bool autoRenewal() const { return autoRenewal_; }
    [[nodiscard]] bool isUpdatingAutoRenewal() const { return isUpdatingAutoRenewal_; }
    // The symbol shown ("¥" while the panel gave none).
    [[nodiscard]] std::string symbol() const;
    [[nodiscard]] CommonSwitch* renewalSwitch() const { return renewal_; }
    [[nodiscard]] const std::vector<QAbstractButton*>& presetButtons() const { return presets_; }
    [[nodiscard]] ServiceButton* customButton() const { return custom_; }
    [[nodiscard]] QAbstractButton* refreshButton() const { return refresh_; }
    [[nodiscard]] PullToRefreshArea* scrollArea() const { return scroll_; }
    [[nodiscard]] SnackBarHost* snackBars() const { return snackBars_; }

private:
    QCoro::Task<void> loadFlow();
    QCoro::Task<void> renewalFlow(bool on);
    QCoro::Task<void> customAmountFlow();
    QCoro::Task<void> depositFlow(std::int64_t amount);
    void applyInfo(const ApiJson& info);
    void navigateToOrderDetail(const std::string& tradeNo, std::int64_t amount);
    void setLoading(bool loading);
    void updateFigures();
    [[nodiscard]] bool isShown() const;

    ServiceViewPorts& ports_;
    bool isLoading_ = true;
    std::optional<std::int64_t> balance_ = 0;
    std::optional<std::string> currencySymbol_;
    bool autoRenewal_ = false;
    bool isUpdatingAutoRenewal_ = false;
    LoadGeneration generation_;

    QStackedLayout* stack_;
    QWidget* spinner_;
    PullToRefreshArea* scroll_;
    QLabel* balanceLabel_;
    CommonSwitch* renewal_;
    std::vector<QAbstractButton*> presets_;
    ServiceButton* custom_;
    QAbstractButton* refresh_;
    SnackBarHost* snackBars_;
};

}  // namespace tessarin
