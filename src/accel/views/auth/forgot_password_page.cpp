/*
 * Builds the password reset form and runs its two requests. sendEmailCode has a code mailed to the
 * typed address, passing the captcha first when the site's settings ask for one;
 * handleResetPassword then sends address, code and new password together. Both report trouble
 * through the one error banner, which the next edit in a field clears. After a successful reset
 * the page shows its message for two seconds, tells the onReset callback and closes itself.
 */
#include "accel/views/auth/forgot_password_page.h"

#include "accel/api/site_config_service.h"
#include "accel/api/user_api.h"

#include <QVBoxLayout>

namespace tessarin {

ForgotPasswordPage::ForgotPasswordPage(AuthEnvironment env, QWidget* parent) : AuthPage(std::move(env), parent) {
    setObjectName(QStringLiteral("forgotPasswordPage"));
    QVBoxLayout* column = frame_->column();
    column->addSpacing(24);
    column->addWidget(new AuthTopIcon(AuthIcons::key));
    column->addWidget(new AuthHeader(QStringLiteral("找回访问权"), QStringLiteral("请填写以下信息以重置您的账户密码")));
    success_ = new AuthBanner(AuthBanner::Kind::success);
    column->addWidget(success_);
    error_ = new AuthBanner(AuthBanner::Kind::error);
    column->addWidget(error_);

    email_ = new AuthInput(QStringLiteral("请输入注册邮箱"), AuthIcons::mail);
    email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    email_->setValidator(AuthValidators::email);
    column->addWidget(email_);
    column->addSpacing(20);

    code_ = new AuthInput(QStringLiteral("请输入邮箱验证码"), AuthIcons::badge);
    code_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    code_->setValidator([](const QString& t) { return AuthValidators::required(t, QStringLiteral("请输入验证码")); });
    code_request_.button = new AuthLinkButton(AuthLinkButton::Look::pill, QStringLiteral("获取验证码"), 12, 500);
    code_request_.button->setObjectName(QStringLiteral("codeButton"));
    code_->setTrailingWidget(code_request_.button);
    column->addWidget(code_);
    column->addSpacing(20);

    password_ = new AuthInput(QStringLiteral("请输入新密码（至少8位）"), AuthIcons::lock);
    password_->addEyeToggle();
    password_->setValidator(
        [](const QString& t) { return AuthValidators::password(t, QStringLiteral("请输入新密码")); });
    column->addWidget(password_);
    column->addSpacing(20);

    confirmation_ = new AuthInput(QStringLiteral("请再次输入新密码"), AuthIcons::lock);
    confirmation_->addEyeToggle();
    // Reads the password field at each check, so a password changed after the repeat was typed is
    // compared as it now stands.
    confirmation_->setValidator([this](const QString& t) {
        return AuthValidators::confirmation(t, password_->text(), QStringLiteral("请确认新密码"));
    });
    column->addWidget(confirmation_);
    column->addSpacing(24);

    reset_ = new AuthPrimaryButton(QStringLiteral("确认并重置密码"));
    column->addWidget(reset_);
    column->addSpacing(16);
    back_ = new AuthSecondaryButton(QStringLiteral("返回登录页面"), true);
    column->addWidget(back_);
    column->addSpacing(24);

    // Enter walks down the form field by field, and in the last one submits it just as the reset
    // button does.
    connect(email_, &TextField::submitted, code_, [this] { code_->setFocus(); });
    connect(code_, &TextField::submitted, password_, [this] { password_->setFocus(); });
    connect(password_, &TextField::submitted, confirmation_, [this] { confirmation_->setFocus(); });
    connect(confirmation_, &TextField::submitted, this, &ForgotPasswordPage::handleResetPassword);
    connect(reset_, &AuthPrimaryButton::activated, this, &ForgotPasswordPage::handleResetPassword);
    connect(back_, &QAbstractButton::clicked, this, &ForgotPasswordPage::closePage);
    connect(code_request_.button, &AuthLinkButton::activated, this, &ForgotPasswordPage::sendEmailCode);
    for (TextField* field : {static_cast<TextField*>(email_), static_cast<TextField*>(code_),
                             static_cast<TextField*>(password_), static_cast<TextField*>(confirmation_)}) {
        connect(field, &TextField::edited, this, [this] { setError({}); });
    }
    // Gives the code button its first label and state through the same path as later changes.
    code_request_.refresh();
    loadRecaptchaConfig();
}

void ForgotPasswordPage::setError(const QString& text) {
    // Edits call this with an empty text over and over; the banner is set only when its message
    // really changes.
    if (error_->message() != text) error_->setMessage(text);
}

void ForgotPasswordPage::takeCaptchaSettings() {
    siteKey_ = SiteConfigService::recaptchaSiteKey();
    // The captcha needs both the switch and a key: switched on with an empty key, it counts as not
    // required.
    captcha_ = SiteConfigService::isRecaptcha() && !siteKey_.empty();
}

void ForgotPasswordPage::loadRecaptchaConfig() {
    if (SiteConfigService::hasConfig()) {
        takeCaptchaSettings();
        return;
    }
    // Usable at once without captcha; the settings apply when they come.
    await(SiteConfigService::fetchConfig(), [this](QFuture<bool>) {
        if (isShown()) takeCaptchaSettings();
    });
}

// Checks only the address, as the other fields may still be empty when the code is asked for.
void ForgotPasswordPage::sendEmailCode() {
    if (code_request_.sending || code_request_.countdown > 0) return;
    const QString email = email_->text().trimmed();
    if (email.isEmpty() || !email.contains(u'@')) {
        setError(QStringLiteral("请输入有效的邮箱地址"));
        return;
    }
    // Set before the captcha opens, so a second tap during it is turned away by the first check
    // above.
    code_request_.sending = true;
    code_request_.refresh();
    setError({});
    withCaptcha(
        captcha_, siteKey_,
        [this, email](const std::string& token) { sendCode(code_request_, email.toStdString(), token, true); },
        [this] {
            code_request_.sending = false;
            code_request_.refresh();
        });
}

void ForgotPasswordPage::handleResetPassword() {
    // Enter in the last field arrives here without passing the button, so the running request has
    // to be checked here too.
    if (reset_->isBusy()) return;
    bool valid = true;
    for (TextField* field : {static_cast<TextField*>(email_), static_cast<TextField*>(code_),
                             static_cast<TextField*>(password_), static_cast<TextField*>(confirmation_)}) {
        // `&=` does not short-circuit, so each field is validated even after one has failed and
        // all the bad ones are marked in one go.
        valid &= field->validate();
    }
    if (!valid) return;
    reset_->setBusy(true);
    setError({});
    success_->setMessage({});
    // Address and code are trimmed, but the password goes out exactly as typed, because spaces can
    // be part of it.
    await(UserApi::resetPassword(email_->text().trimmed().toStdString(), code_->text().trimmed().toStdString(),
                                 password_->text().toStdString()),
          [this](QFuture<ApiResponse> done) {
              try {
                  const ApiResponse response = done.result();
                  if (response.success) {
                      if (!isShown()) return;
                      success_->setMessage(QStringLiteral("密码重置成功，请使用新密码登录"));
                      // The spinner stays until the page has closed itself.
                      after(std::chrono::seconds(2), [this] {
                          // Asked again because the back button may have closed the page during
                          // the two seconds.
                          if (!isShown()) return;
                          // The callback runs before closePage, while the page and its email field
                          // are still there to read.
                          if (onReset_) onReset_(email_->text().trimmed());
                          closePage();
                      });
                      return;
                  }
                  if (isShown()) setError(refusalText(response, "重置密码失败，请重试"));
              } catch (...) {
                  if (isShown()) setError(QStringLiteral("重置密码出错: ") + authErrorText(std::current_exception()));
              }
              // Refusals and errors both end here and free the button for another try; success has
              // returned earlier.
              if (isShown()) reset_->setBusy(false);
          });
}

}  // namespace tessarin
