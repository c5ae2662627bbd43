#pragma once

// The dialog that waits for an order's payment: it opens the payment page in
// the browser, asks the panel at the variant's period whether the order is
// paid, and once it is, closes itself and runs the launcher's follow-up.
// One class serves the four launchers; where they differ is data
// (PaymentWaitVariant). A tap outside never closes it, and cancelling sends
// nothing to the panel.
//
//   showPaymentWaitingDialog(page, ports, PaymentVariant::orders,
//                            {tradeNo, url, [self] { return self->reload(); }});
//
// The launcher does not wait: it learns of the payment only through onPaid.

#include "accel/api/panel_endpoints.h"
#include "accel/views/kit/open_external.h"
#include "accel/views/kit/service_dialogs.h"

#include <QFuture>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;

namespace tessarin {

class AuthSpinner;
class ServiceButton;
class ServiceNoteBox;
class SnackBarHost;
struct ServiceViewPorts;

using panelread::PaymentVariant;

// What a variant decides, one row per launcher.
struct PaymentWaitVariant {
    enum class ManualCheck { none, mainButton, fullWidth };
    enum class DoneLook { mainButton, text, filled };

    PaymentVariant kind;
    std::chrono::milliseconds period;
    // Timed checks before the wait gives up; 0: never.
    int pollLimit = 0;
    // The status comes from the order detail (an object's "status") instead
    // of "/user/order/check".
    bool readsDetail = false;
    // The status text at start; none: the box shows the browser hint.
    const char* startStatus = nullptr;
    const char* paidStatus = nullptr;
    const char* paidTitle = nullptr;
    bool showsTradeNo = false;
    // The hint's second line while waiting; none: no hint.
    const char* hint = nullptr;
    const char* reopenText = nullptr;
    ManualCheck manualCheck = ManualCheck::none;
    const char* cancelText = nullptr;
    DoneLook doneLook = DoneLook::filled;
    // The console prefix of a failed check; none: dropped silently.
    const char* checkFailureLine = nullptr;
    // The bar shown on the page beneath after success; none: no bar.
    const char* successSnack = nullptr;
    bool awaitsOnPaid = false;
    // Success turns the navigation to the home page and starts the import.
    bool goesHome = false;

    [[nodiscard]] static const PaymentWaitVariant& of(PaymentVariant kind);
};

inline constexpr const char* kWaitingTitle = "等待支付";
inline constexpr const char* kBrowserHint = "请在浏览器中完成支付";
inline constexpr const char* kOrderCancelled = "订单已取消";
inline constexpr const char* kPollTimeout = "轮询超时，请手动检查";

// What one status answer says to a variant.
struct PaymentStatusReading {
    enum class Kind { none, status, failure };
    Kind kind = Kind::none;
    std::int64_t status = 0;
    // The failure's text (Kind::failure).
    std::string error;
};
// The orders and purchase variants take the data itself when it is an
// integer, null as 0, an object's "status" (0 when missing or null); the
// deposit and reset variants take an object's "status" and nothing for
// null. Any other data is a failure. A status that is not an integer (the
// text "3") matches no status.
[[nodiscard]] PaymentStatusReading readPaymentStatus(PaymentVariant variant, const ApiJson& data);

struct PaymentWaitRequest {
    std::string tradeNo;
    std::string paymentUrl;
    // The launcher's follow-up (orders, deposit, reset): started by the
    // success handling; the reset variant waits for it before its bar.
    std::function<QFuture<void>()> onPaid;
};

struct PaymentWaitingStyle {
    static constexpr std::chrono::milliseconds successDelay{500};
    static constexpr int gap = 16;
    static constexpr int smallGap = 8;
    static constexpr int iconSize = 22;
    static constexpr int boxPadding = 12;
    static constexpr double boxRadius = 12;
    static constexpr int titlePixelSize = 18;
    static constexpr int textPixelSize = 14;
    static constexpr int smallPixelSize = 12;
    // The lines of the payment address the link's note shows at most.
    static constexpr int addressLines = 4;
};

class PaymentWaitingDialog final : public ServiceDialog {
    Q_OBJECT
public:
    // The ports outlive the dialog.
    PaymentWaitingDialog(ServiceViewPorts& ports, PaymentVariant variant, PaymentWaitRequest request,
                         QWidget* parent = nullptr);
    ~PaymentWaitingDialog() override;

    // Opens the payment page and arms the polling; the first check goes out
    // one period later. Runs once.
    void start();
    // Opens the payment page again (https or loopback http only); a refused
    // address opens nothing and the polling goes on. When the page cannot be
    // opened the dialog says so, and offers to copy a sound address, so a
    // user without a browser can still pay.
    void openPaymentUrl();
    // One status request, unless one is in flight or the order is paid.
    void checkOrderStatus();
    // Closes and runs the variant's follow-up; at most once, and never once
    // the dialog has left the screen.
    void handlePaymentSuccess();
    // The cancel button: stops the polling and closes; nothing is sent.
    void cancel();

    [[nodiscard]] const PaymentWaitVariant& variant() const { return variant_; }
    [[nodiscard]] bool isChecking() const { return isChecking_; }
    [[nodiscard]] bool isPaid() const { return isPaid_; }
    [[nodiscard]] bool isPolling() const { return timer_ != 0; }
    [[nodiscard]] int pollCount() const { return pollCount_; }
    // The status box's text as shown.
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString titleText() const;
    // The hint's lines joined by a line break; empty when hidden.
    [[nodiscard]] QString hintText() const;
    [[nodiscard]] QString tradeNoText() const;
    [[nodiscard]] ServiceButton* reopenButton() const { return reopen_; }
    // "无法打开链接: <url>" while the last opening failed; empty otherwise.
    [[nodiscard]] QString linkFailureText() const;
    // "复制链接", shown while a sound address could not be opened.
    [[nodiscard]] ServiceButton* copyLinkButton() const { return copyLink_; }
    // "手动检查" (purchase) or "检查支付状态"/"完成" (orders); null otherwise.
    [[nodiscard]] ServiceButton* checkButton() const { return check_; }
    [[nodiscard]] ServiceButton* cancelButton() const { return cancel_; }
    // The "完成" button (in the orders variant the main button).
    [[nodiscard]] ServiceButton* doneButton() const;

    // Evaluates one status answer as a timed check does (the gallery shows
    // the paid look through it).
    void applyAnswer(const ApiResponse& response);

private:
    friend PaymentWaitingDialog* showPaymentWaitingDialog(QWidget*, ServiceViewPorts&, PaymentVariant,
                                                          PaymentWaitRequest);
    void tick();
    void armTimer();
    void stopTimer();
    void finishCheck();
    void refresh();
    // The dialog left the screen: nothing it started may act any more.
    void leave();
    [[nodiscard]] bool onScreen() const;

    ServiceViewPorts& ports_;
    const PaymentWaitVariant& variant_;
    PaymentWaitRequest request_;
    bool started_ = false;
    bool left_ = false;
    bool isChecking_ = false;
    bool isPaid_ = false;
    bool handled_ = false;
    int pollCount_ = 0;
    std::uint64_t timer_ = 0;
    std::uint64_t successTimer_ = 0;
    // Answers of a check that began before the dialog left are dropped.
    std::uint64_t checkId_ = 0;
    QString statusMessage_;
    OpenOutcome linkOutcome_ = OpenOutcome::opened;

    QWidget* busyMark_;
    QWidget* paidMark_;
    QLabel* title_;
    ServiceNoteBox* statusBox_;
    QLabel* tradeNo_;
    QLabel* hint_;
    ServiceButton* reopen_;
    ServiceNoteBox* linkNote_;
    ServiceButton* copyLink_;
    ServiceButton* check_ = nullptr;
    ServiceButton* cancel_;
    ServiceButton* done_ = nullptr;
};

// Shows the dialog on the root navigator of `context` and starts it; null
// without a navigator (nothing opens then).
PaymentWaitingDialog* showPaymentWaitingDialog(QWidget* context, ServiceViewPorts& ports, PaymentVariant variant,
                                               PaymentWaitRequest request);

}  // namespace tessarin
