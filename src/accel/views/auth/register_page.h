#pragma once

// Creating a panel account and signing the new user in. The panel's public
// settings decide the fields: verification code, invitation, captcha and
// the e-mail domains on offer.

#include "accel/views/auth/auth_page.h"
#include "accel/views/auth/login_page.h"

#include <string>
#include <vector>

class QMenu;
class QSpacerItem;

namespace tessarin {

class RegisterPage final : public AuthPage {
    Q_OBJECT
public:
    explicit RegisterPage(LoginPage::LoginSuccess onLoginSuccess, AuthEnvironment env = {},
                          QWidget* parent = nullptr);
    ~RegisterPage() override { releaseFocus(); }

    [[nodiscard]] bool isLoadingSettings() const { return loading_; }
    // Null until the settings are taken.
    [[nodiscard]] AuthInput* emailField() const { return email_; }
    [[nodiscard]] AuthInput* codeField() const { return code_; }  // null without verification
    [[nodiscard]] AuthInput* passwordField() const { return password_; }
    [[nodiscard]] AuthInput* confirmationField() const { return confirmation_; }
    [[nodiscard]] AuthInput* invitationField() const { return invitation_; }
    [[nodiscard]] AuthLinkButton* codeButton() const { return code_request_.button; }
    [[nodiscard]] AuthLinkButton* domainButton() const { return domainButton_; }
    [[nodiscard]] AuthPrimaryButton* registerButton() const { return register_; }
    [[nodiscard]] AuthSecondaryButton* backButton() const { return back_; }
    [[nodiscard]] AuthBanner* errorBanner() const { return error_; }
    [[nodiscard]] int countdown() const { return code_request_.countdown; }
    [[nodiscard]] const std::vector<std::string>& domains() const { return domains_; }
    void chooseDomain(int index);
    // The trimmed e-mail text, with "@" and the chosen domain while a list is in force.
    [[nodiscard]] std::string fullEmail() const;
    void showError(const QString& text) { setError(text); }
    // The scroll range of the form: none at the first window's size.
    [[nodiscard]] int scrollRange() const;

signals:
    // The form is built from the settings.
    void settingsTaken();

private:
    void loadSiteConfig();
    void buildForm();
    void sendEmailCode();
    void handleRegister();
    void submit(const std::string& email, const std::string& token);
    void setError(const QString& text) override;
    [[nodiscard]] TextField* firstField() const override { return email_; }
    [[nodiscard]] std::vector<TextField*> fields() const;
    // A form taller than the page closes its gaps to half and drops the
    // top icon, so the way back stays in view without scrolling.
    void fitHeight();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:

    LoginPage::LoginSuccess onLoginSuccess_;
    QWidget* loadingView_;
    bool loading_ = true;
    bool emailVerify_ = true;
    bool inviteForce_ = false;
    bool captcha_ = false;
    std::string siteKey_;
    std::vector<std::string> domains_;
    std::optional<int> chosenDomain_;

    AuthBanner* error_ = nullptr;
    AuthInput* email_ = nullptr;
    AuthLinkButton* domainButton_ = nullptr;
    QMenu* domainMenu_ = nullptr;
    AuthInput* code_ = nullptr;
    AuthInput* password_ = nullptr;
    AuthInput* confirmation_ = nullptr;
    AuthInput* invitation_ = nullptr;
    AuthPrimaryButton* register_ = nullptr;
    AuthSecondaryButton* back_ = nullptr;
    CodeRequest code_request_;
    QWidget* topIcon_ = nullptr;
    std::vector<std::pair<QSpacerItem*, int>> gaps_;
};

}  // namespace tessarin
