#pragma once

// The captcha dialog: a loopback server serves the captcha page to the
// user's browser and takes back the token the page posts. The dialog waits
// for the first non-empty token; closing it in any other way cancels.

#include "accel/captcha/recaptcha_result.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

namespace tessarin {

class AuthSpinner;
class CaptchaServer;
class TextButton;
class UrlLauncher;

struct RecaptchaDialogOptions {
    // Where the browser is opened; null: the process-wide launcher.
    UrlLauncher* launcher = nullptr;
    // The origin of the captcha script; none: the deployment's.
    std::optional<std::string> scriptHost;
};

class RecaptchaDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "人机验证";
    static constexpr const char* kWaitingText = "已在浏览器中打开验证页面\n请完成验证后返回应用";
    static constexpr const char* kStartFailed = "启动验证服务失败: ";
    static constexpr const char* kBrowserFailed = "无法打开浏览器";

    RecaptchaDialog(std::string siteKey, RecaptchaDialogOptions options, QWidget* parent = nullptr);
    ~RecaptchaDialog() override;

    // Binds the server and opens the browser on its page; failures show in
    // the dialog.
    void start();
    // Closes the server and its connections; the dialog's own closing does it.
    void shutDown();

    [[nodiscard]] CaptchaServer* server() const { return server_; }
    [[nodiscard]] bool isWaiting() const { return waiting_; }
    [[nodiscard]] QString errorText() const { return error_; }
    [[nodiscard]] TextButton* cancelButton() const { return cancel_; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fail(const QString& text);
    void closeWith(const QString& token);
    [[nodiscard]] int contentHeight() const;

    std::string siteKey_;
    RecaptchaDialogOptions options_;
    CaptchaServer* server_ = nullptr;
    bool waiting_ = true;
    QString error_;
    AuthSpinner* spinner_;
    TextButton* cancel_;
};

// Shows the dialog over `over`'s root navigator, closed by nothing but its
// own button or a token. Answers once it has closed: the token, or the
// cancel failure ("用户取消验证") for any close without one.
QFuture<RecaptchaResult> showRecaptchaDialog(QWidget* over, const std::string& siteKey,
                                             RecaptchaDialogOptions options = {});

}  // namespace tessarin
