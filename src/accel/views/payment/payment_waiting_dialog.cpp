/*
 * Carries one payment wait from opening the browser page to the follow-up after success, steered
 * by a table row per variant. start() opens the page and arms a one-shot timer; tick() arms the
 * next one and calls checkOrderStatus(), whose answer passes through applyAnswer() and
 * readPaymentStatus(). A paid status stops the timer and schedules handlePaymentSuccess(), which
 * closes the dialog and runs the launcher's callback. refresh() derives the widgets from the state
 * fields, so a change to isPaid_, isChecking_, statusMessage_ or linkOutcome_ needs a refresh()
 * after it. Once left_ is set, pending timers are cancelled and late answers dropped.
 */
#include "accel/views/payment/payment_waiting_dialog.h"

#include "accel/api/console_line.h"
#include "accel/module/accel_controller.h"
#include "accel/subscription/subscription_service.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/open_external.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/kit/when_finished.h"
#include "common/scheduler.h"
#include "platform/clipboard.h"
#include "widgets/icons.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin {

// The rows are function-local statics, so the returned reference stays valid while the program
// runs; the dialog keeps it as variant_. Values are positional, in the order PaymentWaitVariant
// declares its fields: a field inserted in the middle shifts everything behind it, and neighbours
// of the same type would still compile.
const PaymentWaitVariant& PaymentWaitVariant::of(PaymentVariant kind) {
    using namespace std::chrono_literals;
    using MC = ManualCheck;
    using DL = DoneLook;
    // Polls every 5 s without a limit. The check button turns into the finish button once paid, so
    // DoneLook::mainButton makes the constructor leave done_ null.
    static const PaymentWaitVariant orders{PaymentVariant::orders, 5s, 0, false, nullptr, "支付成功！", "支付成功",
                                           false, nullptr, "重新打开支付页面", MC::mainButton, "取消",
                                           DL::mainButton, nullptr, "支付成功！", false, true};
    // The one row with a poll limit and a visible order number. 60 timed checks at 5 s cover 300
    // s; the tick at 305 s writes the timeout text, and the full-width button still allows manual
    // checks.
    static const PaymentWaitVariant purchase{PaymentVariant::purchase, 5s, 60, false, nullptr, "支付成功！",
                                             "支付成功", true, nullptr, "在浏览器打开", MC::fullWidth, "取消",
                                             DL::text, nullptr, "支付成功！正在更新订阅...", false, true};
    // Has no manual button, so check_ stays null. With neither a bar nor a page switch, success
    // just closes the dialog and starts onPaid.
    static const PaymentWaitVariant deposit{PaymentVariant::deposit, 3s, 0, true, "等待支付中...", "支付成功！",
                                            "充值成功", false, "支付完成后将自动跳转", "重新打开支付页面", MC::none,
                                            "取消支付", DL::filled, "检查订单状态失败: ", nullptr, false, false};
    // Unlike the deposit row it waits for onPaid: its bar appears after that future has finished
    // without an exception.
    static const PaymentWaitVariant reset{PaymentVariant::reset, 3s, 0, true, "等待支付中...",
                                          "支付成功，流量正在重置...", "重置成功", false,
                                          "支付完成后会自动刷新订阅信息", "重新打开支付页面", MC::none, "取消支付",
                                          DL::filled, "检查重置流量订单状态失败: ", "流量重置支付成功", true, false};
    switch (kind) {
    case PaymentVariant::orders: return orders;
    case PaymentVariant::purchase: return purchase;
    case PaymentVariant::deposit: return deposit;
    case PaymentVariant::reset: return reset;
    }
    // Reached only by a value outside the enumerators; the orders row then serves as the fallback.
    return orders;
}

// Brings two answer shapes, a bare number and an object, to one reading. For orders, 3 and
// {"status": 3} both give status 3. For deposit a bare 3 is a failure, while null gives
// Kind::none, which applyAnswer() passes over without a log line.
PaymentStatusReading readPaymentStatus(PaymentVariant variant, const ApiJson& data) {
    using Kind = PaymentStatusReading::Kind;
    // An unsigned number above INT64_MAX is ruled out before the conversion to std::int64_t, which
    // would turn it into a negative status; it becomes Kind::none, as text does.
    const auto statusOf = [](const ApiJson& value) -> PaymentStatusReading {
        if (value.is_null()) return {Kind::status, 0, {}};
        // Only an integer can equal a status number; "3" equals none.
        if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX))
            return {Kind::status, value.get<std::int64_t>(), {}};
        return {Kind::none, 0, {}};
    };
    const bool bareAllowed = variant == PaymentVariant::orders || variant == PaymentVariant::purchase;
    if (data.is_object()) {
        const auto it = data.find("status");
        return it == data.end() ? PaymentStatusReading{Kind::status, 0, {}} : statusOf(*it);
    }
    if (data.is_null()) return bareAllowed ? PaymentStatusReading{Kind::status, 0, {}} : PaymentStatusReading{};
    if (bareAllowed && data.is_number_integer()) return statusOf(data);
    // type_name() gives the JSON type, not the value, so the logged text stays short whatever the
    // panel sent: a bare "3" ends in "string".
    return {Kind::failure, 0, std::string("订单数据格式无效: ") + data.type_name()};
}

namespace {

using WaitS = PaymentWaitingStyle;

// Plain text keeps markup inside a shown value, such as the order number, from being interpreted.
QLabel* waitLabel(const QString& text, int pixelSize, int weight, const QColor& color) {
    auto* label = new QLabel(text);
    label->setFont(authFont(pixelSize, weight));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    AppColors::follow(label);
    return label;
}

QColor successGreen() { return QColor::fromRgba(AppColors::kSuccessGreen); }

// One icon glyph in a colour read at paint time.
class WaitIcon final : public QWidget {
public:
    WaitIcon(QString name, std::function<QColor()> color, int size = WaitS::iconSize)
        : name_(std::move(name)), color_(std::move(color)) {
        setFixedSize(size, size);
    }
    void setName(const QString& name) {
        name_ = name;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour function runs at each paint, so a theme switch needs a repaint and no new
        // icon.
        MaterialIcons::paint(painter, QRectF(rect()), name_, color_());
    }

private:
    QString name_;
    std::function<QColor()> color_;
};

// The status box: neutral while waiting, green once paid.
ServiceNoteBox::Colors statusColors(bool paid, bool purchaseTint) {
    // Colours are handed over as functions, not as values, so each call reads the theme of that
    // moment.
    if (!paid) return {[] { return AppColors::surfaceLow(); }, [] { return AppColors::textPrimary(); },
                       [] { return AppColors::border(); }};
    return {[purchaseTint] {
                QColor fill = purchaseTint ? successGreen() : AppColors::greenBg();
                // The purchase tint has 10% opacity in both themes; the other variants use 16% on
                // dark and 10% on light.
                fill.setAlphaF(purchaseTint ? 0.1f : float(AppColors::isDark() ? 0.16 : 0.1));
                return fill;
            },
            successGreen, {}};
}

// The note of a page that could not be opened: the warning amber.
ServiceNoteBox::Colors linkNoteColors() {
    const auto amber = [] { return QColor::fromRgba(AppColors::kWarningAmber); };
    return {[amber] {
                QColor fill = amber();
                fill.setAlphaF(AppColors::isDark() ? 0.16f : 0.12f);
                return fill;
            },
            [] { return AppColors::textPrimary(); }, amber};
}

// Returns the pointer it was given, so the call can wrap a new expression.
ServiceButton* fullWidth(ServiceButton* button) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

}  // namespace

// Creates the widgets for both the waiting and the paid look and leaves the choice between them to
// refresh(). Nothing is opened or polled before start(). check_ and done_ stay null where the row
// has no use for them, so code that touches them must test first.
PaymentWaitingDialog::PaymentWaitingDialog(ServiceViewPorts& ports, PaymentVariant variant,
                                           PaymentWaitRequest request, QWidget* parent)
    : ServiceDialog(QString(), new QWidget, {}, parent),
      ports_(ports),
      variant_(PaymentWaitVariant::of(variant)),
      request_(std::move(request)) {
    using MC = PaymentWaitVariant::ManualCheck;
    using DL = PaymentWaitVariant::DoneLook;
    if (variant_.startStatus) statusMessage_ = QString::fromUtf8(variant_.startStatus);

    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(WaitS::gap);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(WaitS::smallGap + 4);
    busyMark_ = new AuthSpinner(20, 2.5, [] { return AppColors::textPrimary(); });
    paidMark_ = new WaitIcon(QStringLiteral("check_circle"), successGreen, 24);
    title_ = waitLabel(QString::fromUtf8(kWaitingTitle), WaitS::titlePixelSize, 700, AppColors::textPrimary());
    title_->setWordWrap(false);
    titleRow->addWidget(busyMark_, 0, Qt::AlignVCenter);
    titleRow->addWidget(paidMark_, 0, Qt::AlignVCenter);
    titleRow->addWidget(title_, 1, Qt::AlignVCenter);
    column->addLayout(titleRow);

    statusBox_ = new ServiceNoteBox(QStringLiteral("info_outline"), statusColors(false, false));
    column->addWidget(statusBox_);

    tradeNo_ = waitLabel(QStringLiteral("订单号: ") + QString::fromStdString(request_.tradeNo), WaitS::smallPixelSize,
                         400, AppColors::textSecondary());
    tradeNo_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tradeNo_->setVisible(variant_.showsTradeNo);
    column->addWidget(tradeNo_);

    // Both lines are composed once: the general browser hint, a line break, then the row's own
    // text. A row without a hint gets an empty label that refresh() keeps hidden.
    hint_ = waitLabel(variant_.hint ? QString::fromUtf8(kBrowserHint) + QLatin1Char('\n') + QString::fromUtf8(variant_.hint)
                                    : QString(),
                      13, 400, AppColors::textSecondary());
    hint_->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint_);

    reopen_ = fullWidth(new ServiceButton(QString::fromUtf8(variant_.reopenText), ServiceButton::Look::outlined));
    reopen_->setObjectName(QStringLiteral("reopen"));
    reopen_->setIconName(QStringLiteral("open_in_new"));
    connect(reopen_, &QAbstractButton::clicked, this, [this] { openPaymentUrl(); });
    column->addWidget(reopen_);

    linkNote_ = new ServiceNoteBox(QStringLiteral("link_off"), linkNoteColors());
    linkNote_->setObjectName(QStringLiteral("linkFailure"));
    // An address without a break would stretch the dialog to its one line.
    linkNote_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(linkNote_);
    copyLink_ = fullWidth(new ServiceButton(QString::fromUtf8(kCopyLink), ServiceButton::Look::outlined));
    copyLink_->setObjectName(QStringLiteral("copyLink"));
    copyLink_->setIconName(QStringLiteral("content_copy"));
    connect(copyLink_, &QAbstractButton::clicked, this, [this] {
        // The full address comes from the request, not from linkNote_, whose text refresh() cuts.
        ports_.clipboard.setText(QString::fromStdString(request_.paymentUrl));
        copyLink_->setText(QString::fromUtf8(kLinkCopied));
    });
    column->addWidget(copyLink_);

    if (variant_.manualCheck == MC::fullWidth) {
        check_ = fullWidth(new ServiceButton(QStringLiteral("手动检查"), ServiceButton::Look::outlined));
        check_->setIconName(QStringLiteral("refresh"));
        column->addWidget(check_);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(ServiceDialogStyle::actionSpacing);
    actions->addStretch(1);
    cancel_ = new ServiceButton(QString::fromUtf8(variant_.cancelText), ServiceButton::Look::text);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancel(); });
    actions->addWidget(cancel_);
    if (variant_.manualCheck == MC::mainButton) {
        check_ = new ServiceButton(QStringLiteral("检查支付状态"), ServiceButton::Look::filled);
        actions->addWidget(check_);
    }
    if (check_) {
        check_->setObjectName(QStringLiteral("check"));
        // Once paid, the orders button finishes at once instead of waiting for the success timer.
        // handled_ keeps the follow-up from running twice, and leave() cancels the timer.
        connect(check_, &QAbstractButton::clicked, this, [this] {
            if (isPaid_) handlePaymentSuccess();
            else checkOrderStatus();
        });
    }
    if (variant_.doneLook != DL::mainButton) {
        done_ = new ServiceButton(QStringLiteral("完成"),
                                  variant_.doneLook == DL::text ? ServiceButton::Look::text : ServiceButton::Look::filled);
        done_->setObjectName(QStringLiteral("done"));
        connect(done_, &QAbstractButton::clicked, this, [this] { handlePaymentSuccess(); });
        actions->addWidget(done_);
    }
    column->addSpacing(WaitS::smallGap);
    column->addLayout(actions);
    // Has to come after the last widget is created, since refresh() uses the pointers without a
    // test, apart from check_ and done_.
    refresh();
}

// Both timer callbacks capture this, so neither may outlive the dialog. leave() cannot be relied
// on here: a dialog that was never shown has no route whose closing would call it.
PaymentWaitingDialog::~PaymentWaitingDialog() {
    stopTimer();
    if (successTimer_) ports_.scheduler.cancel(successTimer_);
}

ServiceButton* PaymentWaitingDialog::doneButton() const {
    return variant_.doneLook == PaymentWaitVariant::DoneLook::mainButton ? check_ : done_;
}

QString PaymentWaitingDialog::statusText() const { return statusBox_->text(); }
QString PaymentWaitingDialog::titleText() const { return title_->text(); }
// isHidden() tells whether the label itself was hidden, not whether it is on screen, so the text
// can be read before the dialog is shown.
QString PaymentWaitingDialog::hintText() const { return hint_->isHidden() ? QString() : hint_->text(); }
QString PaymentWaitingDialog::tradeNoText() const { return tradeNo_->isHidden() ? QString() : tradeNo_->text(); }

// left_ is set before the route closes, so this turns false as soon as cancelling or the success
// step begins.
bool PaymentWaitingDialog::onScreen() const { return !left_ && isRouteOpen(const_cast<PaymentWaitingDialog*>(this)); }

void PaymentWaitingDialog::start() {
    // A dialog that has left cannot be started, so no timer is armed for a closed route.
    if (started_ || left_) return;
    started_ = true;
    openPaymentUrl();
    armTimer();
}

void PaymentWaitingDialog::openPaymentUrl() {
    // Whatever the outcome, the polling goes on.
    linkOutcome_ = openExternalLink(ports_.launcher, QString::fromStdString(request_.paymentUrl));
    // Takes back the "copied" label of an earlier press, because a new attempt has begun.
    copyLink_->setText(QString::fromUtf8(kCopyLink));
    refresh();
}

QString PaymentWaitingDialog::linkFailureText() const { return linkNote_->isHidden() ? QString() : linkNote_->text(); }

// Each timer fires once, so polling lasts only as long as tick() arms the next. Stopping first
// keeps at most one pending.
void PaymentWaitingDialog::armTimer() {
    stopTimer();
    timer_ = ports_.scheduler.schedule(variant_.period, [this] {
        // The fired id is spent: cleared before tick(), it is neither cancelled by stopTimer() nor
        // reported by isPolling().
        timer_ = 0;
        tick();
    });
}

void PaymentWaitingDialog::stopTimer() {
    if (timer_) ports_.scheduler.cancel(timer_);
    timer_ = 0;
}

// pollCount_ counts ticks, not answers: a tick during a pending request counts, a manual check
// does not. With a limit of 60, ticks 1 to 60 raise the count to 60; tick 61 writes the timeout
// text and returns without arming, which ends the polling.
void PaymentWaitingDialog::tick() {
    if (left_) return;
    if (variant_.pollLimit > 0 && pollCount_ >= variant_.pollLimit) {
        statusMessage_ = QString::fromUtf8(kPollTimeout);
        refresh();
        return;
    }
    if (variant_.pollLimit > 0) ++pollCount_;
    // Re-armed first, so a check that ends the wait cancels the next tick.
    armTimer();
    checkOrderStatus();
}

// Timer and button both come here. isChecking_ admits one request at a time, so during a slow
// answer later ticks send nothing instead of queueing. finishCheck() clears the flag, both when
// the call throws before a future exists and when an answer has been handled.
void PaymentWaitingDialog::checkOrderStatus() {
    if (isChecking_ || isPaid_ || left_) return;
    isChecking_ = true;
    refresh();
    // The callback compares its copy of this number with checkId_, so an answer counts only if it
    // belongs to the newest check.
    const std::uint64_t id = ++checkId_;
    const auto failed = [this](const std::string& error) {
        if (variant_.checkFailureLine) consoleLine(variant_.checkFailureLine + error);
    };
    QFuture<ApiResponse> answer;
    try {
        PanelEndpoints panel(ports_.api);
        answer = variant_.readsDetail ? panel.orderDetail(request_.tradeNo) : panel.checkOrder(request_.tradeNo);
    } catch (const std::exception& error) {
        failed(error.what());
        finishCheck();
        return;
    }
    whenFinished(answer, this, [this, id, failed](QFuture<ApiResponse> done) {
        if (id != checkId_ || left_ || !onScreen()) return;
        try {
            // result() rethrows an exception stored in the future, so a failed request ends in the
            // handlers below. They write a line if the row has a prefix and leave the timer alone,
            // so polling goes on.
            applyAnswer(done.result());
        } catch (const std::exception& error) {
            failed(error.what());
        } catch (...) {
            failed("unknown error");
        }
        finishCheck();
    });
}

void PaymentWaitingDialog::finishCheck() {
    isChecking_ = false;
    refresh();
}

// An unsuccessful response changes neither the text nor the timer, so the next tick simply asks
// again. The isPaid_ test keeps a second paid answer from scheduling a second success timer.
void PaymentWaitingDialog::applyAnswer(const ApiResponse& response) {
    if (isPaid_ || left_ || !response.success) return;
    const PaymentStatusReading reading = readPaymentStatus(variant_.kind, response.data);
    if (reading.kind == PaymentStatusReading::Kind::failure) {
        if (variant_.checkFailureLine) consoleLine(variant_.checkFailureLine + reading.error);
        return;
    }
    if (reading.kind != PaymentStatusReading::Kind::status) return;
    if (panelread::isPaidStatus(reading.status, variant_.kind)) {
        // Polling stops and isPaid_ is set before refresh(), which draws the paid look from that
        // flag. The look then stays for 500 ms unless the user presses the finish button first.
        stopTimer();
        isPaid_ = true;
        statusMessage_ = QString::fromUtf8(variant_.paidStatus);
        refresh();
        successTimer_ = ports_.scheduler.schedule(WaitS::successDelay, [this] {
            successTimer_ = 0;
            handlePaymentSuccess();
        });
    } else if (panelread::endsWaiting(reading.status, variant_.kind)) {
        // The dialog stays open with the cancelled text until it is closed; isPaid_ remains false,
        // so no follow-up runs.
        stopTimer();
        statusMessage_ = QString::fromUtf8(kOrderCancelled);
        refresh();
    }
}

// Reached from cancel(), handlePaymentSuccess() and the route watcher in
// showPaymentWaitingDialog(). Closing through either of the first two also triggers the watcher,
// whose call then finds left_ set and does nothing.
void PaymentWaitingDialog::leave() {
    if (left_) return;
    left_ = true;
    stopTimer();
    if (successTimer_) ports_.scheduler.cancel(successTimer_);
    successTimer_ = 0;
}

void PaymentWaitingDialog::cancel() {
    if (left_) return;
    leave();
    closeWith(std::nullopt);
}

void PaymentWaitingDialog::handlePaymentSuccess() {
    // onScreen() has to be asked before leave(), which sets left_ and would make it false.
    if (handled_ || !onScreen()) return;
    handled_ = true;
    // The bar host beneath is found while the dialog still stands on it.
    QPointer<SnackBarHost> host = SnackBarHost::of(this);
    // A switch to the home page changes the page in view: its bar is found
    // after the switch, beneath the route the dialog stood on.
    QPointer<Navigator> navigator = Navigator::of(this);
    int route = navigator ? navigator->routeCount() : 0;
    // Walks down from the top route and keeps the index of the one whose page is this dialog or
    // holds it. With two pages below the dialog, route goes from 3 to 2; without a match it stays
    // at routeCount().
    for (int i = route - 1; i >= 0; --i)
        if (QWidget* page = navigator->routeAt(i)->page(); page && (page == this || page->isAncestorOf(this))) route = i;
    // No member is read after closeWith(), so the steps below hold even if closing destroys the
    // dialog. ports and variant refer to objects outside it, while onPaid is copied because
    // request_ belongs to it.
    ServiceViewPorts& ports = ports_;
    const PaymentWaitVariant& variant = variant_;
    const std::function<QFuture<void>()> onPaid = request_.onPaid;
    leave();
    closeWith(std::nullopt);

    if (variant.awaitsOnPaid) {
        // A missing callback counts as one already finished, so the bar still appears. The
        // callback starts before the host is tested, so it runs even when there is no place for a
        // bar.
        QFuture<void> paid = onPaid ? onPaid() : QtFuture::makeReadyFuture();
        if (!host) return;
        const QString text = QString::fromUtf8(variant.successSnack);
        whenFinished(paid, host.data(), [host, text](QFuture<void> done) {
            try {
                // The future is already finished, so this does not block; it is called because it
                // rethrows an exception from the callback.
                done.waitForFinished();
            } catch (...) {
                return;  // the follow-up failed: no success to tell
            }
            if (host) host->showSuccess(text);
        });
        return;
    }
    // The returned future is dropped: neither the page switch nor the bar waits for it.
    if (onPaid) (void)onPaid();
    if (variant.goesHome) {
        ports.controller.toPage(PageLabel::home);
        // If no bar is found after the switch, the host saved before closing stays in use.
        if (SnackBarHost* shown = navigator ? SnackBarHost::beneath(navigator, route) : nullptr) host = shown;
    }
    if (variant.successSnack && host) host->showSuccess(QString::fromUtf8(variant.successSnack));
    if (variant.goesHome && ports.subscriptions) (void)ports.subscriptions->autoImportSubscription();
}

// Sets the widgets from the state fields and changes none of those fields, so it can be called
// again at any time.
void PaymentWaitingDialog::refresh() {
    using MC = PaymentWaitVariant::ManualCheck;
    busyMark_->setVisible(!isPaid_);
    paidMark_->setVisible(isPaid_);
    title_->setText(QString::fromUtf8(isPaid_ ? variant_.paidTitle : kWaitingTitle));
    statusBox_->setText(statusMessage_.isEmpty() ? QString::fromUtf8(kBrowserHint) : statusMessage_);
    statusBox_->setIconName(isPaid_ ? QStringLiteral("check_circle") : QStringLiteral("info_outline"));
    statusBox_->setColors(statusColors(isPaid_, variant_.kind == PaymentVariant::purchase));
    hint_->setVisible(variant_.hint && !isPaid_);
    reopen_->setVisible(!isPaid_);
    // The address as far as the note shows it: a panel may send megabytes.
    linkNote_->setText(cannotOpenLinkText(cutPanelText(
        request_.paymentUrl, placeCharacters(ServiceDialogStyle::maxWidth, PaymentWaitingStyle::addressLines,
                                             PaymentWaitingStyle::textPixelSize))));
    linkNote_->setVisible(!isPaid_ && linkOutcome_ != OpenOutcome::opened);
    // Copying is offered for OpenOutcome::failed alone; another outcome short of opened shows the
    // note without this button.
    copyLink_->setVisible(!isPaid_ && linkOutcome_ == OpenOutcome::failed);
    cancel_->setVisible(!isPaid_);
    if (done_) done_->setVisible(isPaid_);
    if (check_) {
        if (variant_.manualCheck == MC::fullWidth) {
            check_->setVisible(!isPaid_);
            check_->setText(isChecking_ ? QStringLiteral("检查中...") : QStringLiteral("手动检查"));
            check_->setBusy(isChecking_);
        } else {
            check_->setText(isPaid_ ? QStringLiteral("完成") : QStringLiteral("检查支付状态"));
            // applyAnswer() refreshes while isChecking_ is still true, because finishCheck() runs
            // after it. Without the isPaid_ test the button would be marked busy just as it turns
            // into the finish button.
            check_->setBusy(isChecking_ && !isPaid_);
        }
    }
    // The dialog's height follows what is shown.
    if (layout()) layout()->invalidate();
    updateGeometry();
    // Climbs to the nearest RouteLayer and has it place the page for the new size. During
    // construction there may be no layer above yet, and the loop then ends without effect.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* layer = qobject_cast<RouteLayer*>(w)) {
            layer->placePage();
            break;
        }
    }
}

PaymentWaitingDialog* showPaymentWaitingDialog(QWidget* context, ServiceViewPorts& ports, PaymentVariant variant,
                                               PaymentWaitRequest request) {
    // Tested before the dialog is created, so a null return leaves no widget without an owner.
    if (!Navigator::rootOf(context)) return nullptr;
    auto* dialog = new PaymentWaitingDialog(ports, variant, std::move(request));
    QPointer<PaymentWaitingDialog> guard(dialog);
    // However the route closes, the dialog stops at once.
    whenFinished(showServiceDialog(context, dialog, false), dialog, [guard](const QFuture<std::optional<QVariant>>&) {
        if (guard) guard->leave();
    });
    // Comes after showing, because answers and the success step are dropped unless the dialog's
    // route is open.
    dialog->start();
    return dialog;
}

}  // namespace tessarin
