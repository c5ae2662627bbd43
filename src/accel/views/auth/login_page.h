#pragma once

// The sign-in page of a user without a valid stored login.

#include "accel/views/auth/auth_page.h"

#include <QFuture>

#include <functional>

namespace tessarin {

class LoginPage final : public AuthPage {
    Q_OBJECT
public:
    // Completes once the caller has taken over after a sign-in.
    using LoginSuccess = std::function<QFuture<void>()>;

    explicit LoginPage(LoginSuccess onLoginSuccess, AuthEnvironment env = {}, QWidget* parent = nullptr);
    ~LoginPage() override { releaseFocus(); }

    [[nodiscard]] AuthInput* emailField() const { return email_; }
    [[nodiscard]] AuthInput* passwordField() const { return password_; }
    [[nodiscard]] AuthPrimaryButton* loginButton() const { return login_; }
    [[nodiscard]] AuthLinkButton* forgotButton() const { return forgot_; }
    [[nodiscard]] AuthSecondaryButton* registerButton() const { return register_; }
    [[nodiscard]] AuthBanner* errorBanner() const { return banner_; }
    // Shows the banner as a failed sign-in would (screens and tests).
    void showError(const QString& text) { setError(text); }
    // Back from a password reset: no banner, no password, the address filled.
    void startOver(const QString& email);

private:
    void handleLogin();
    void setError(const QString& text) override;
    [[nodiscard]] TextField* firstField() const override { return email_; }

    LoginSuccess onLoginSuccess_;
    AuthBanner* banner_;
    AuthInput* email_;
    AuthInput* password_;
    AuthLinkButton* forgot_;
    AuthPrimaryButton* login_;
    AuthSecondaryButton* register_;
};

}  // namespace tessarin
