#pragma once

// Redeeming a gift card from the account page: the code is sent trimmed;
// the answer closes the dialog and says how it went on the page beneath,
// and a success reloads that page. While the request runs the dialog is
// inert, but a tap outside still closes it; the answer then shows no bar
// and a success still reloads.
//
//   showGiftCardDialog(accountPage, ports, [page] { if (page) page->loadUserData(); });
//
// A refused code is not lost with the dialog: the next dialog over the same
// page opens with it, all selected in the focused field, so typing replaces
// it and an arrow key keeps it to fix a typo.

#include "accel/views/kit/service_dialogs.h"

#include <functional>

namespace tessarin {

class AuthInput;
class ServiceButton;
class ApiClient;
struct ServiceViewPorts;

namespace giftcard {
inline constexpr const char* kEmptyCode = "请输入礼品卡代码";
inline constexpr const char* kRedeemed = "兑换成功！余额已到账";
inline constexpr const char* kFailed = "兑换失败";
}  // namespace giftcard

struct GiftCardStyle {
    // The busy "兑换": the text colour at this alpha.
    static constexpr double busyFillAlpha = 0.12;
};

class GiftCardDialog final : public ServiceDialog {
    Q_OBJECT
public:
    // `reload` runs after a successful redemption, also once the dialog is
    // gone; the client outlives the request.
    GiftCardDialog(ApiClient& api, std::function<void()> reload, QWidget* parent = nullptr);

    // "兑换": ignored while a request runs.
    void redeem();
    [[nodiscard]] bool isBusy() const { return busy_; }
    // The look of a running request, without one (the gallery).
    void showBusy() { setBusy(true); }
    [[nodiscard]] AuthInput* codeField() const { return code_; }
    [[nodiscard]] ServiceButton* redeemButton() const { return redeem_; }
    [[nodiscard]] ServiceButton* cancelButton() const { return cancel_; }

signals:
    // The panel refused `code` (the dialog closes right after).
    void refused(const QString& code);
    void redeemed();

private:
    void setBusy(bool busy);

    ApiClient& api_;
    std::function<void()> reload_;
    bool busy_ = false;
    AuthInput* code_;
    ServiceButton* redeem_;
    ServiceButton* cancel_;
};

// Opens the dialog over `page` (a tap outside closes it), with the code the
// panel last refused there; null without a navigator.
GiftCardDialog* showGiftCardDialog(QWidget* page, ServiceViewPorts& ports, std::function<void()> reload);

}  // namespace tessarin
