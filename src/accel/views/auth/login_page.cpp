/*
 * Builds the sign-in form and runs the sign-in request. The constructor lays out the widgets and
 * wires them, so that Enter in the password field and the button both lead to handleLogin(), which
 * validates, calls UserApi::login() and then waits for the owner's callback. The button's busy
 * state is the lock against a second request: it is set before the call and released when the
 * attempt ends. A password reset comes back through startOver(), and the register page receives
 * the same success callback.
 */
#include "accel/views/auth/login_page.h"

#include "accel/api/user_api.h"
#include "accel/views/auth/forgot_password_page.h"
#include "accel/views/auth/register_page.h"
#include "accel/views/kit/app_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tessarin {

LoginPage::LoginPage(LoginSuccess onLoginSuccess, AuthEnvironment env, QWidget* parent)
    : AuthPage(std::move(env), parent), onLoginSuccess_(std::move(onLoginSuccess)) {
    setObjectName(QStringLiteral("loginPage"));
    QVBoxLayout* column = frame_->column();
    column->addSpacing(24);
    column->addWidget(new AuthTopIcon(AuthIcons::shield));
    column->addWidget(new AuthHeader(QStringLiteral("欢迎回来"), QStringLiteral("请输入您的凭据以访问您的私人网络")));

    banner_ = new AuthBanner(AuthBanner::Kind::error);
    column->addWidget(banner_);

    email_ = new AuthInput(QStringLiteral("请输入邮箱地址"), AuthIcons::mail);
    email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    email_->setValidator(AuthValidators::email);
    column->addWidget(email_);
    column->addSpacing(20);

    password_ = new AuthInput(QStringLiteral("请输入密码"), AuthIcons::lock);
    password_->addEyeToggle();
    password_->setValidator([](const QString& text) { return AuthValidators::password(text, QStringLiteral("请输入密码")); });
    column->addWidget(password_);

    forgot_ = new AuthLinkButton(AuthLinkButton::Look::text, QStringLiteral("忘记密码？"), 12, 400);
    forgot_->setColorRole([] { return AppColors::textSecondary(); });
    auto* forgotRow = new QHBoxLayout;
    forgotRow->addStretch(1);
    forgotRow->addWidget(forgot_);
    column->addLayout(forgotRow);
    column->addSpacing(8);

    login_ = new AuthPrimaryButton(QStringLiteral("立即登录账户"));
    column->addWidget(login_);
    column->addSpacing(24);
    column->addWidget(new AuthDivider(QStringLiteral("新用户？")));
    column->addSpacing(24);
    register_ = new AuthSecondaryButton(QStringLiteral("创建新账户"), false);
    column->addWidget(register_);
    column->addSpacing(24);

    connect(email_, &TextField::submitted, password_, [this] { password_->setFocus(); });
    connect(password_, &TextField::submitted, this, &LoginPage::handleLogin);
    connect(login_, &AuthPrimaryButton::activated, this, &LoginPage::handleLogin);
    for (TextField* field : {static_cast<TextField*>(email_), static_cast<TextField*>(password_)}) {
        connect(field, &TextField::edited, this, [this] { setError({}); });
    }
    connect(forgot_, &AuthLinkButton::activated, this, [this] {
        auto* page = new ForgotPasswordPage(env_);
        // The callback holds a QPointer because this page may be gone by the time the reset
        // finishes; it then does nothing.
        page->onReset([self = QPointer<LoginPage>(this)](const QString& email) {
            if (self) self->startOver(email);
        });
        openPage(page);
    });
    connect(register_, &QAbstractButton::clicked, this,
            [this] { openPage(new RegisterPage(onLoginSuccess_, env_)); });
}

// The texts go in before clearError(), so no message from an earlier attempt stays beside the new
// values. Focus goes to the password because the address is already filled.
void LoginPage::startOver(const QString& email) {
    setError({});
    email_->setText(email);
    password_->setText({});
    email_->clearError();
    password_->clearError();
    password_->setFocus();
}

// An unchanged message is skipped. Both fields call this on each edit, and while the banner is
// empty those calls end here without touching it.
void LoginPage::setError(const QString& text) {
    if (banner_->message() == text) return;
    banner_->setMessage(text);
}

void LoginPage::handleLogin() {
    if (login_->isBusy()) return;
    // Both results are taken before either is tested; joining the calls with && would skip the
    // password check after a bad address.
    const bool emailValid = email_->validate();
    const bool passwordValid = password_->validate();
    if (!emailValid || !passwordValid) return;
    login_->setBusy(true);
    setError({});
    // The address is trimmed, but the password goes out exactly as typed, since spaces may belong
    // to it.
    const std::string email = email_->text().trimmed().toStdString();
    const std::string password = password_->text().toStdString();
    await(UserApi::login(email, password), [this](QFuture<ApiResponse> done) {
        try {
            // result() rethrows an exception held by the future, so a failed request lands in the
            // catch below.
            const ApiResponse response = done.result();
            if (response.success) {
                // An empty callback counts as an instant hand-over, so the button is still
                // released.
                QFuture<void> handedOver = onLoginSuccess_ ? onLoginSuccess_() : QtFuture::makeReadyFuture();
                // The spinner stays until whoever signed us in has taken over.
                await(handedOver, [this](QFuture<void>) {
                    if (isShown()) login_->setBusy(false);
                });
                return;
            }
            if (isShown()) {
                setError(refusalText(response, "登录失败，请重试"));
            }
        } catch (...) {
            if (isShown()) setError(QStringLiteral("登录出错: ") + authErrorText(std::current_exception()));
        }
        // Reached after a refusal or an exception; a success has returned above and releases the
        // button in its own continuation.
        if (isShown()) login_->setBusy(false);
    });
}

}  // namespace tessarin
