// The account pages and the captcha dialog, in the service palette.
#include "accel/api/site_config_service.h"
#include "accel/views/auth/forgot_password_page.h"
#include "accel/views/auth/login_page.h"
#include "accel/views/auth/recaptcha_dialog.h"
#include "accel/views/auth/register_page.h"
#include "accel/views/kit/app_colors.h"
#include "platform/recording_url_launcher.h"
#include "scenes.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/theme.h"

#include <QVBoxLayout>

namespace tessarin::gallery {

namespace {

// The gallery's theme decides the palette's brightness.
void followGalleryTheme() {
    // The source is a function, so the brightness is read from the current theme on each call and
    // is not fixed at the time of this one.
    AppColors::setBrightnessSource([] { return currentTheme().colors.brightness; });
}

}  // namespace

QWidget* buildAuthScene(const SceneContext& context, AuthMoment moment) {
    followGalleryTheme();
    // Held settings as a panel with a domain list would send them; no
    // panel runs here, so the page's fetch fails and keeps them.
    SiteConfigService::setForTest(ApiJson{{"is_email_verify", 1},
                                          {"is_invite_force", 0},
                                          {"email_whitelist_suffix", ApiJson::array({"example.com", "mail.test"})}});
    auto* window = new QWidget();
    // The first window is 1024 by 768, 40 of it the title bar.
    if (moment == AuthMoment::registerFirstWindow) window->setFixedSize(1024, 728);
    else window->setFixedSize(480, moment == AuthMoment::registerEmpty || moment == AuthMoment::registerError ? 1100 : 900);
    // An empty widget serves as the navigator's base, so the login page arrives as a pushed route,
    // like the pages that go on top of it.
    auto* base = new QWidget;
    auto* root = new Navigator(base);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    layout->activate();

    // The callback returns a future that is already finished, so a caller waiting on it has
    // nothing to wait for.
    auto* login = new LoginPage([] { return QtFuture::makeReadyFuture(); });
    root->pushRoute(std::make_unique<CommonRoute>(login));
    // The login route gets 400 ms to come in before a field is filled or another route is pushed
    // over it.
    context.advance(std::chrono::milliseconds(400));
    switch (moment) {
        case AuthMoment::loginEmpty: break;
        case AuthMoment::loginError:
            login->emailField()->setText(QStringLiteral("user.example.com"));
            login->loginButton()->click();
            // The text is set after the click, so it is the last thing to reach the banner. The
            // address typed above has no @ in it.
            login->showError(QStringLiteral("登录出错: Exception: API 基础地址未配置"));
            break;
        case AuthMoment::loginErrorEdited:
            // The first keystroke after a refusal: the banner goes, its room stays.
            login->emailField()->setText(QStringLiteral("user@example.com"));
            login->showError(QStringLiteral("邮箱或密码错误"));
            context.advance(std::chrono::milliseconds(100));
            // An empty text takes the banner away. The 100 ms before it let the banner appear
            // first; without them it would be shown and withdrawn at the same instant.
            login->showError({});
            break;
        case AuthMoment::registerEmpty:
        case AuthMoment::registerFirstWindow:
        case AuthMoment::registerError: {
            auto* page = new RegisterPage([] { return QtFuture::makeReadyFuture(); });
            root->pushRoute(std::make_unique<CommonRoute>(page));
            context.advance(std::chrono::milliseconds(400));
            // registerButton() can be null. Then the fields stay empty and no error is set, and
            // the scene shows the page as it was pushed.
            if (moment == AuthMoment::registerError && page->registerButton()) {
                page->passwordField()->setText(QStringLiteral("1234567"));
                page->registerButton()->click();
                page->showError(QStringLiteral("该邮箱已被注册"));
            }
            break;
        }
        case AuthMoment::resetEmpty:
        case AuthMoment::resetError: {
            auto* page = new ForgotPasswordPage;
            root->pushRoute(std::make_unique<CommonRoute>(page));
            context.advance(std::chrono::milliseconds(400));
            if (moment == AuthMoment::resetError) {
                page->emailField()->setText(QStringLiteral("user@example.com"));
                page->passwordField()->setText(QStringLiteral("12345678"));
                // Differs from the password in its last digit, 12345679 against 12345678, so the
                // two entries do not match when the button is clicked.
                page->confirmationField()->setText(QStringLiteral("12345679"));
                page->resetButton()->click();
                page->showError(QStringLiteral("邮箱验证码有误"));
            }
            break;
        }
        case AuthMoment::captcha:
        case AuthMoment::captchaError: {
            // Never a real browser from the gallery.
            static RecordingUrlLauncher launcher;
            // The launcher is static because the dialog gets only a pointer to it and may outlive
            // this call. Being shared between calls, its result has to be set each time: true for
            // captcha, false for captchaError.
            launcher.result = moment == AuthMoment::captcha;
            RecaptchaDialogOptions options;
            options.launcher = &launcher;
            // The host is on the loopback interface, so the dialog's script is not requested from
            // a public server.
            options.scriptHost = "http://127.0.0.1:9";
            (void)showRecaptchaDialog(login, "gallery-site-key", options);
            break;
        }
    }
    // This wait is common to all moments, so whatever the switch started has 400 ms to run before
    // the window is returned.
    context.advance(std::chrono::milliseconds(400));
    return window;
}

}  // namespace tessarin::gallery
