/*
 * Supplies the machinery the account pages run on: form checks, readable error text, keyboard
 * focus, navigation, and work that may finish after a page has gone. Answers to requests return
 * through await and delayed work through after; both drop out once the page is destroyed, and
 * banners raised by a late answer also ask isShown. A mailed code is asked for through
 * withCaptcha, then sendCode, then startCountdown, with the page's CodeRequest holding the
 * button's state.
 */
#include "accel/views/auth/auth_page.h"

#include "accel/api/api_response.h"
#include "accel/api/user_api.h"
#include "accel/views/auth/recaptcha_dialog.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace tessarin {

QFuture<RecaptchaResult> AuthEnvironment::captcha(QWidget* over, const std::string& siteKey) const {
    if (showCaptcha) return showCaptcha(over, siteKey);
    return showRecaptchaDialog(over, siteKey);
}

void AuthEnvironment::notice(QWidget* over, const QString& text) const {
    if (showNotice) showNotice(over, text);
    else showAuthNotice(over, text, timers());
}

namespace AuthValidators {

std::optional<QString> email(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("请输入邮箱");
    if (!text.contains(u'@')) return QStringLiteral("请输入有效的邮箱地址");
    return std::nullopt;
}

// Counts UTF-16 units as QString does: seven plain letters are refused, eight pass.
std::optional<QString> password(const QString& text, const QString& emptyMessage) {
    if (text.isEmpty()) return emptyMessage;
    if (text.size() < 8) return QStringLiteral("密码至少8位");
    return std::nullopt;
}

// The empty check comes first, so a blank repeat asks for input even when the password is blank
// too; otherwise the texts must match exactly, spaces included.
std::optional<QString> confirmation(const QString& text, const QString& password, const QString& emptyMessage) {
    if (text.isEmpty()) return emptyMessage;
    if (text != password) return QStringLiteral("两次输入的密码不一致");
    return std::nullopt;
}

std::optional<QString> required(const QString& text, const QString& emptyMessage) {
    if (text.isEmpty()) return emptyMessage;
    return std::nullopt;
}

}  // namespace AuthValidators

QString refusalText(const ApiResponse& response, const char* fallback) {
    // The panel's words as plain text, as far as the banner shows them: an
    // error page in HTML or a megabyte of text is no message to lay out.
    if (response.message && !response.message->empty()) {
        QString text = plainPanelText(*response.message, kRefusalCharacters);
        if (!text.isEmpty()) return text;
    }
    // Reached for a missing or empty message and for one that has no plain text left after the
    // conversion.
    return QString::fromUtf8(fallback);
}

QString authErrorText(const std::exception_ptr& error) {
    const QString text = plainPanelText(ErrorSink::describe(error), kRefusalCharacters);
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

AuthPage::AuthPage(AuthEnvironment env, QWidget* parent) : QWidget(parent), env_(std::move(env)), frame_(new AuthFrame) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame_);
}

// Pending tasks are cancelled through the environment's scheduler, so a scheduler passed in must
// outlive the page.
AuthPage::~AuthPage() {
    Scheduler& scheduler = env_.timers();
    for (auto id : timers_) scheduler.cancel(id);
}

void AuthPage::focusFirstField() {
    TextField* field = firstField();
    if (!field) return;
    // The proxy sends later focus on the page to this field; with no field yet, the page is left
    // as it was and this can be called again.
    setFocusProxy(field);
    setFocusPolicy(Qt::TabFocus);
    field->setFocus(Qt::OtherFocusReason);
}

void AuthPage::releaseFocus() {
    QWidget* focused = window()->focusWidget();
    if (focused && isAncestorOf(focused)) focused->clearFocus();
}

void AuthPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window shown again keeps whatever had the keyboard.
    if (event->spontaneous()) return;
    QWidget* focused = window()->focusWidget();
    if (!focused || !isAncestorOf(focused)) focusFirstField();
}

// Searches the whole stack, not just its top, so a page covered by another one still counts as
// shown and still takes its answers.
bool AuthPage::isShown() const {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return true;
    for (int i = 0; i < navigator->routeCount(); ++i) {
        QWidget* page = navigator->routeAt(i)->page();
        if (page && (page == this || page->isAncestorOf(this))) return true;
    }
    return false;
}

void AuthPage::closePage() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !navigator->canPop()) return;
    Route* top = navigator->topRoute();
    // Popping only when the top route holds this page keeps a late call from closing a page opened
    // over it.
    if (top && top->page() && (top->page() == this || top->page()->isAncestorOf(this))) navigator->pop();
}

// Takes ownership of `page`: without a navigator it is deleted here, so the caller must not use
// the pointer afterwards.
void AuthPage::openPage(AuthPage* page) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        return;
    }
    navigator->pushRoute(std::make_unique<CommonRoute>(page));
}

void AuthPage::CodeRequest::refresh() const {
    if (!button) return;
    // The countdown is asked before `sending`, because sendCode starts it while `sending` is still
    // true.
    if (countdown > 0) button->setLabel(QStringLiteral("%1s").arg(countdown));
    else if (sending) button->setLabel(QStringLiteral("发送中..."));
    else button->setLabel(QStringLiteral("获取验证码"));
    button->setActive(!sending && countdown == 0);
}

// Shows 60s at once and 59s after the first tick; the sixtieth tick reaches 0, which restores the
// label and lets the button take taps again. `request` is held by reference across the ticks, so
// it must live as long as the page.
void AuthPage::startCountdown(CodeRequest& request) {
    request.countdown = 60;
    request.refresh();
    after(std::chrono::seconds(1), [this, &request] { countdownTick(request); });
}

void AuthPage::countdownTick(CodeRequest& request) {
    if (!isShown()) return;
    --request.countdown;
    request.refresh();
    if (request.countdown > 0) after(std::chrono::seconds(1), [this, &request] { countdownTick(request); });
}

void AuthPage::after(std::chrono::milliseconds delay, std::function<void()> task) {
    // The task needs its own id to leave the set, but schedule returns it only after the lambda is
    // made, hence the shared slot filled afterwards.
    auto id = std::make_shared<Scheduler::TimerId>(0);
    QPointer<AuthPage> self(this);
    *id = env_.timers().schedule(delay, [self, id, task = std::move(task)] {
        if (!self) return;
        // Erased before the task runs, since the task may close the page, and nothing of the page
        // is touched after it.
        self->timers_.erase(*id);
        guarded("account page", task);
    });
    timers_.insert(*id);
}

// Expects the caller to have set `sending`; it is cleared here on success, refusal and error
// alike, even when the page is no longer shown, so the button cannot stay stuck.
void AuthPage::sendCode(CodeRequest& request, const std::string& email, const std::string& token, bool forReset) {
    await(UserApi::sendEmailVerify(email, token, forReset), [this, &request](QFuture<ApiResponse> done) {
        try {
            // result() rethrows what the request failed with, which the catch below turns into
            // banner text.
            const ApiResponse response = done.result();
            if (response.success) {
                startCountdown(request);
                if (isShown())
                    env_.notice(request.button ? static_cast<QWidget*>(request.button) : this,
                                QStringLiteral("验证码已发送，如未收到请检查垃圾邮件"));
            } else if (isShown()) {
                setError(refusalText(response, "发送验证码失败"));
            }
        } catch (...) {
            if (isShown()) setError(QStringLiteral("发送验证码出错: ") + authErrorText(std::current_exception()));
        }
        request.sending = false;
        request.refresh();
    });
}

void AuthPage::withCaptcha(bool required, const std::string& siteKey,
                           std::function<void(const std::string& token)> proceed, std::function<void()> undo) {
    if (!required) {
        // Without a captcha, `proceed` runs before this call returns, so callers must set their
        // state first.
        proceed({});
        return;
    }
    await(env_.captcha(this, siteKey), [this, proceed = std::move(proceed), undo = std::move(undo)](
                                           QFuture<RecaptchaResult> done) {
        RecaptchaResult result;
        try {
            result = done.result();
        } catch (...) {
            // A thrown error becomes a failed result, so it takes the same undo and banner path as
            // a refused captcha.
            result = RecaptchaResult::failure(authErrorText(std::current_exception()).toStdString());
        }
        if (result.success) {
            proceed(result.token);
            return;
        }
        undo();
        if (isShown() && !result.isCancelled()) setError(QString::fromStdString(result.error));
    });
}

}  // namespace tessarin
