/*
 * Declares the page that trades a mailed code for a new password. It adds the form, its two
 * requests and the captcha settings to AuthPage, which handles the countdown, the navigation and
 * late answers; the accessors expose the parts without giving up ownership.
 */
#pragma once

// Setting a new panel password with a code mailed to the account.

#include "accel/views/auth/auth_page.h"

namespace tessarin {

class ForgotPasswordPage final : public AuthPage {
    Q_OBJECT
public:
    // Told the account's address once its password was reset, just before
    // the page closes.
    using ResetDone = std::function<void(const QString& email)>;

    explicit ForgotPasswordPage(AuthEnvironment env = {}, QWidget* parent = nullptr);
    // Must happen in this destructor: losing the focus can report an edit, which calls setError,
    // and that is pure virtual once only the base is left.
    ~ForgotPasswordPage() override { releaseFocus(); }
    // Keeps one callback; a later call replaces the earlier one.
    void onReset(ResetDone done) { onReset_ = std::move(done); }

    [[nodiscard]] AuthInput* emailField() const { return email_; }
    [[nodiscard]] AuthInput* codeField() const { return code_; }
    [[nodiscard]] AuthInput* passwordField() const { return password_; }
    [[nodiscard]] AuthInput* confirmationField() const { return confirmation_; }
    [[nodiscard]] AuthLinkButton* codeButton() const { return code_request_.button; }
    [[nodiscard]] AuthPrimaryButton* resetButton() const { return reset_; }
    [[nodiscard]] AuthSecondaryButton* backButton() const { return back_; }
    [[nodiscard]] AuthBanner* errorBanner() const { return error_; }
    [[nodiscard]] AuthBanner* successBanner() const { return success_; }
    [[nodiscard]] bool captchaRequired() const { return captcha_; }
    [[nodiscard]] int countdown() const { return code_request_.countdown; }
    void showError(const QString& text) { setError(text); }

private:
    void loadRecaptchaConfig();
    void takeCaptchaSettings();
    void sendEmailCode();
    void handleResetPassword();
    void setError(const QString& text) override;
    [[nodiscard]] TextField* firstField() const override { return email_; }

    AuthBanner* success_;
    AuthBanner* error_;
    AuthInput* email_;
    AuthInput* code_;
    AuthInput* password_;
    AuthInput* confirmation_;
    AuthPrimaryButton* reset_;
    AuthSecondaryButton* back_;
    // Running requests and countdown ticks refer to this member, so it has to stay in the page
    // itself.
    CodeRequest code_request_;
    ResetDone onReset_;
    // Stays false until the site settings are taken.
    bool captcha_ = false;
    std::string siteKey_;
};

}  // namespace tessarin
