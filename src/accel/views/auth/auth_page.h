#pragma once

// What the three account pages share: their services (scheduler, captcha
// presenter, notice), the form validators, the text form of a thrown error,
// and the rules of a page that may be closed while its requests still run.

#include "accel/captcha/recaptcha_result.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/safe_rich_text.h"
#include "common/error_sink.h"
#include "common/scheduler.h"

#include <QCoreApplication>
#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tessarin {

struct AuthEnvironment {
    using CaptchaPresenter = std::function<QFuture<RecaptchaResult>(QWidget* over, const std::string& siteKey)>;
    using NoticePresenter = std::function<void(QWidget* over, const QString& text)>;
    // Each empty one takes the application's own.
    Scheduler* scheduler = nullptr;
    CaptchaPresenter showCaptcha;
    NoticePresenter showNotice;

    [[nodiscard]] Scheduler& timers() const { return scheduler ? *scheduler : uiScheduler(); }
    [[nodiscard]] QFuture<RecaptchaResult> captcha(QWidget* over, const std::string& siteKey) const;
    void notice(QWidget* over, const QString& text) const;
};

// The form checks; each gives the message to show, none when valid.
namespace AuthValidators {
[[nodiscard]] std::optional<QString> email(const QString& text);
[[nodiscard]] std::optional<QString> password(const QString& text, const QString& emptyMessage);
[[nodiscard]] std::optional<QString> confirmation(const QString& text, const QString& password,
                                                  const QString& emptyMessage);
[[nodiscard]] std::optional<QString> required(const QString& text, const QString& emptyMessage);
}  // namespace AuthValidators

// The text after "…出错: ": the error's own text ("Exception: " and the
// message for an error raised with one), plain and cut as a refusal is.
[[nodiscard]] QString authErrorText(const std::exception_ptr& error);

// The most of a refusal or an error the banner shows: six lines of the widest form.
inline constexpr qsizetype kRefusalCharacters = placeCharacters(AuthFrame::kMaxFormWidth, 6, 13);

struct ApiResponse;
// The panel's message of a refusal as plain text, cut to kRefusalCharacters,
// or `fallback` when it gave none.
[[nodiscard]] QString refusalText(const ApiResponse& response, const char* fallback);

class AuthPage : public QWidget {
    Q_OBJECT
public:
    ~AuthPage() override;
    // In its navigator's stack (or, without one, alive): what every
    // continuation checks before it changes anything.
    [[nodiscard]] bool isShown() const;
    [[nodiscard]] const AuthEnvironment& environment() const { return env_; }
    // Puts the keyboard in the page's first field, now and whenever the
    // navigator focuses the page.
    void focusFirstField();

protected:
    explicit AuthPage(AuthEnvironment env, QWidget* parent = nullptr);

    // Pops this page when it is the top route.
    void closePage();
    // Opens `page` as a full-window page over this one.
    void openPage(AuthPage* page);
    // Runs `task` after `delay` on the page's scheduler, unless the page
    // was destroyed first.
    void after(std::chrono::milliseconds delay, std::function<void()> task);

    // Continues with the finished future on the UI loop while the page
    // still exists; a throw inside `handler` goes to the error sink.
    template <typename T, typename F>
    void await(QFuture<T> future, F handler) {
        QPointer<AuthPage> self(this);
        future.then(QCoreApplication::instance(), [self, handler = std::move(handler)](QFuture<T> done) mutable {
            if (!self) return;
            guarded("account page", [&] { handler(done); });
        });
    }

    // The code button of a form: its label and whether it takes taps
    // follow the running request and the countdown.
    struct CodeRequest {
        AuthLinkButton* button = nullptr;
        bool sending = false;
        int countdown = 0;
        void refresh() const;
    };
    // 60 at once, one less every second while the page is shown.
    void startCountdown(CodeRequest& request);
    void countdownTick(CodeRequest& request);
    // Runs `proceed` with a fresh captcha token when `required` (an empty
    // token otherwise). A failed or cancelled captcha calls `undo` and shows
    // its error unless it was cancelled.
    void withCaptcha(bool required, const std::string& siteKey, std::function<void(const std::string& token)> proceed,
                     std::function<void()> undo);
    // Asks the panel to mail a code (`forReset`: for a password reset);
    // success starts the countdown, a refusal or failure shows its banner.
    void sendCode(CodeRequest& request, const std::string& email, const std::string& token, bool forReset);
    // The page's banner; each page places its own.
    virtual void setError(const QString& text) = 0;
    // For each page's destructor: a field losing the focus reports an edit,
    // which the page answers, so the focus leaves while the page is whole.
    void releaseFocus();
    // Where the keyboard starts; none while the form is not built.
    [[nodiscard]] virtual TextField* firstField() const = 0;
    void showEvent(QShowEvent* event) override;

    AuthEnvironment env_;
    AuthFrame* frame_;

private:
    std::set<Scheduler::TimerId> timers_;
};

}  // namespace tessarin
