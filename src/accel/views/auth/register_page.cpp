/*
 * Shows a spinner while the site settings load, then builds a registration form that fits them and
 * submits it. loadSiteConfig() copies the settings into members before buildForm() reads them, and
 * until then the form's widget pointers are null. The code request and the registration both take
 * the address from fullEmail() and pass through withCaptcha() before anything is sent. After a
 * successful registration the page closes first and then calls the owner's success callback.
 * fitHeight() adapts the spacing whenever the page is resized.
 */
#include "accel/views/auth/register_page.h"

#include "accel/api/site_config_service.h"
#include "accel/api/user_api.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/service_widgets.h"

#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessarin {

namespace {
// The page colour with a spinner in its middle, shown while the settings load.
class LoadingView final : public QWidget {
public:
    // The equal stretches above and below keep the spinner in the vertical middle at any height.
    explicit LoadingView(QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        auto* spinner = new AuthSpinner(36, 3, [] { return AppColors::textPrimary(); });
        spinner->setObjectName(QStringLiteral("settingsSpinner"));
        layout->addStretch(1);
        layout->addWidget(spinner, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }

protected:
    // The colour is read at each paint, so a repaint is enough to follow a change of it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppColors::pageBg());
    }
};
}  // namespace

// The loading view is created without a parent and gets one from addWidget(). The frame stays
// hidden until the form is built, so an empty form is not seen.
RegisterPage::RegisterPage(LoginPage::LoginSuccess onLoginSuccess, AuthEnvironment env, QWidget* parent)
    : AuthPage(std::move(env), parent), onLoginSuccess_(std::move(onLoginSuccess)), loadingView_(new LoadingView) {
    setObjectName(QStringLiteral("registerPage"));
    layout()->addWidget(loadingView_);
    frame_->hide();
    loadSiteConfig();
}

void RegisterPage::loadSiteConfig() {
    // Fetched on every opening; a failure leaves the held settings or the defaults.
    await(SiteConfigService::fetchConfig(), [this](QFuture<bool>) {
        if (!isShown()) return;
        // The settings are copied once, and the form keeps to these copies for the rest of the
        // page's life.
        emailVerify_ = SiteConfigService::isEmailVerify();
        inviteForce_ = SiteConfigService::isInviteForce();
        domains_ = SiteConfigService::emailWhitelist();
        captcha_ = SiteConfigService::needRecaptcha();
        siteKey_ = SiteConfigService::recaptchaSiteKey();
        if (!domains_.empty()) chosenDomain_ = 0;
        loading_ = false;
        buildForm();
        loadingView_->hide();
        frame_->show();
        if (isVisible()) focusFirstField();
        // Emitted last, so a listener finds the fields built and isLoadingSettings() false.
        emit settingsTaken();
    });
}

void RegisterPage::buildForm() {
    QVBoxLayout* column = frame_->column();
    // Adds a spacing and records its spacer item with the full size, which fitHeight() needs to
    // halve it and restore it later. The layout owns the items; gaps_ merely points at them, so
    // they must stay in the column.
    const auto gap = [this, column](int size) {
        column->addSpacing(size);
        gaps_.emplace_back(column->itemAt(column->count() - 1)->spacerItem(), size);
    };
    gap(24);
    topIcon_ = new AuthTopIcon(AuthIcons::shield);
    column->addWidget(topIcon_);
    column->addWidget(new AuthHeader(QStringLiteral("开启自由之旅"), QStringLiteral("加入我们的全球隐私网络")));
    error_ = new AuthBanner(AuthBanner::Kind::error);
    column->addWidget(error_);

    if (!domains_.empty()) {
        email_ = new AuthInput(QStringLiteral("请输入邮箱用户名"), AuthIcons::mail);
        email_->setValidator(
            [](const QString& t) { return AuthValidators::required(t, QStringLiteral("请输入邮箱用户名")); });
        domainButton_ = new AuthLinkButton(AuthLinkButton::Look::dropDown, {}, 13, 400);
        domainButton_->setObjectName(QStringLiteral("domainButton"));
        domainButton_->setColorRole([] { return AppColors::textPrimary(); });
        domainMenu_ = new QMenu(this);
        for (int i = 0; i < int(domains_.size()); ++i) {
            domainMenu_->addAction(QStringLiteral("@") + QString::fromStdString(domains_[i]), this,
                                   [this, i] { chooseDomain(i); });
        }
        connect(domainButton_, &AuthLinkButton::activated, this, [this] {
            styleServiceMenu(domainMenu_);
            // The menu opens at the button's lower left corner; popup() returns at once and the
            // choice arrives through the action.
            domainMenu_->popup(domainButton_->mapToGlobal(QPoint(0, domainButton_->height())));
        });
        email_->setTrailingWidget(domainButton_);
        // Needs domainButton_ to exist already, since chooseDomain() writes the label and returns
        // early without the button.
        chooseDomain(0);
    } else {
        email_ = new AuthInput(QStringLiteral("请输入邮箱地址"), AuthIcons::mail);
        email_->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
        email_->setValidator(AuthValidators::email);
    }
    column->addWidget(email_);
    gap(20);

    if (emailVerify_) {
        code_ = new AuthInput(QStringLiteral("请输入邮箱验证码"), AuthIcons::badge);
        code_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
        code_->setValidator([](const QString& t) { return AuthValidators::required(t, QStringLiteral("请输入验证码")); });
        code_request_.button = new AuthLinkButton(AuthLinkButton::Look::text, QStringLiteral("获取验证码"), 13, 500);
        code_request_.button->setObjectName(QStringLiteral("codeButton"));
        code_->setTrailingWidget(code_request_.button);
        connect(code_request_.button, &AuthLinkButton::activated, this, &RegisterPage::sendEmailCode);
        code_request_.refresh();
        column->addWidget(code_);
        gap(20);
    }

    password_ = new AuthInput(QStringLiteral("请输入密码（至少8位）"), AuthIcons::lock);
    password_->addEyeToggle();
    password_->setValidator([](const QString& t) { return AuthValidators::password(t, QStringLiteral("请输入密码")); });
    column->addWidget(password_);
    gap(20);

    confirmation_ = new AuthInput(QStringLiteral("请再次输入密码"), AuthIcons::lock);
    confirmation_->addEyeToggle();
    // Reads the password when the check runs, so a password edited after the confirmation is still
    // compared with its current text.
    confirmation_->setValidator([this](const QString& t) {
        return AuthValidators::confirmation(t, password_->text(), QStringLiteral("请确认密码"));
    });
    column->addWidget(confirmation_);
    gap(20);

    invitation_ = new AuthInput(inviteForce_ ? QStringLiteral("请输入邀请码") : QStringLiteral("如有邀请码请输入（可选）"),
                                AuthIcons::gift);
    // Without forced invitations the field gets no validator here, and an empty text is sent along
    // as it is.
    if (inviteForce_) {
        invitation_->setValidator(
            [](const QString& t) { return AuthValidators::required(t, QStringLiteral("请输入邀请码")); });
    }
    column->addWidget(invitation_);
    gap(24);

    register_ = new AuthPrimaryButton(QStringLiteral("创建账户并开始"));
    column->addWidget(register_);
    gap(24);
    column->addWidget(new AuthDivider(QStringLiteral("已有账户？")));
    gap(24);
    back_ = new AuthSecondaryButton(QStringLiteral("返回登录页面"), false);
    column->addWidget(back_);
    gap(24);

    // Enter moves to the next field; the invitation field submits nothing.
    const std::vector<TextField*> chain = fields();
    // With the code field there are five fields and four links, from email through code, password
    // and confirmation to invitation; without it, four fields and three links.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        TextField* next = chain[i + 1];
        connect(chain[i], &TextField::submitted, next, [next] { next->setFocus(); });
    }
    for (TextField* field : chain) connect(field, &TextField::edited, this, [this] { setError({}); });
    connect(register_, &AuthPrimaryButton::activated, this, &RegisterPage::handleRegister);
    connect(back_, &QAbstractButton::clicked, this, &RegisterPage::closePage);
    fitHeight();
}

// Tries the full gaps first and falls back to the tight form if the column is taller than the
// frame. With the code field the gaps add up to 200 pixels, or 100 when tight; without it, 180 or
// 90. Starting from the full size each time lets a page that has grown get its spacing and icon
// back. Before the form is built gaps_ is empty and nothing happens.
void RegisterPage::fitHeight() {
    if (gaps_.empty()) return;
    QVBoxLayout* column = frame_->column();
    const auto apply = [&](bool tight) {
        for (const auto& [item, size] : gaps_) item->changeSize(0, tight ? size / 2 : size);
        topIcon_->setVisible(!tight);
        // changeSize() does not tell the layout, so without this the size hint read below could
        // still be the old one.
        column->invalidate();
    };
    apply(false);
    if (column->sizeHint().height() > frame_->height()) apply(true);
}

int RegisterPage::scrollRange() const { return frame_->verticalScrollBar()->maximum(); }

void RegisterPage::resizeEvent(QResizeEvent* event) {
    AuthPage::resizeEvent(event);
    // The frame takes its new size when the page's layout runs, right here.
    layout()->activate();
    fitHeight();
}

// The order is the visual one, and the Enter chain follows it. The code field is left out when the
// settings ask for no verification.
std::vector<TextField*> RegisterPage::fields() const {
    std::vector<TextField*> out{email_};
    if (code_) out.push_back(code_);
    out.insert(out.end(), {password_, confirmation_, invitation_});
    return out;
}

void RegisterPage::chooseDomain(int index) {
    // Valid indexes run from 0 to domains_.size() - 1; others are ignored, as is a call while
    // there is no domain button.
    if (index < 0 || index >= int(domains_.size()) || !domainButton_) return;
    chosenDomain_ = index;
    domainButton_->setLabel(QStringLiteral("@") + QString::fromStdString(domains_[index]));
}

// With a domain list, the text " ann " and a chosen entry "mail" give "ann@mail"; without one, the
// trimmed text is the whole address. Returns an empty string before the form exists.
std::string RegisterPage::fullEmail() const {
    std::string email = email_ ? email_->text().trimmed().toStdString() : std::string();
    if (!domains_.empty() && chosenDomain_) email += "@" + domains_[*chosenDomain_];
    return email;
}

void RegisterPage::setError(const QString& text) {
    // error_ is null until the form is built, so earlier calls have no effect.
    if (error_ && error_->message() != text) error_->setMessage(text);
}

void RegisterPage::sendEmailCode() {
    if (code_request_.sending || code_request_.countdown > 0) return;
    const std::string email = fullEmail();
    if (!domains_.empty()) {
        // The typed part is checked by itself: with a domain list fullEmail() already contains "@"
        // and a domain even when nothing was typed.
        if (email_->text().trimmed().isEmpty()) {
            setError(QStringLiteral("请输入邮箱用户名"));
            return;
        }
    } else if (email.empty() || email.find('@') == std::string::npos) {
        setError(QStringLiteral("请输入有效的邮箱地址"));
        return;
    }
    // Set before the captcha starts, so a second press is ignored while it is pending; the last
    // callback below takes it back if no token comes. The address is captured now, and later edits
    // don't change where the code goes.
    code_request_.sending = true;
    code_request_.refresh();
    setError({});
    withCaptcha(
        captcha_, siteKey_,
        [this, email](const std::string& token) { sendCode(code_request_, email, token, false); },
        [this] {
            code_request_.sending = false;
            code_request_.refresh();
        });
}

void RegisterPage::handleRegister() {
    if (!register_ || register_->isBusy()) return;
    bool valid = true;
    // &= does not short-circuit, so every field is validated even after one has failed.
    for (TextField* field : fields()) valid &= field->validate();
    if (!valid) return;
    // The address is fixed at this point, whereas submit() reads the password, invitation and code
    // after the captcha step.
    const std::string email = fullEmail();
    register_->setBusy(true);
    setError({});
    // Every attempt asks for its own captcha: a token is good for one use.
    withCaptcha(
        captcha_, siteKey_, [this, email](const std::string& token) { submit(email, token); },
        [this] { register_->setBusy(false); });
}

void RegisterPage::submit(const std::string& email, const std::string& token) {
    // Without a code field an empty code is sent.
    const std::string code = code_ ? code_->text().trimmed().toStdString() : std::string();
    await(UserApi::registerAccount(email, password_->text().toStdString(), invitation_->text().trimmed().toStdString(),
                                   code, token),
          [this](QFuture<ApiResponse> done) {
              try {
                  // result() rethrows a failed request's exception, which the catch below turns
                  // into a banner text.
                  const ApiResponse response = done.result();
                  if (response.success) {
                      // The sign-in page comes back into view before the caller takes over.
                      closePage();
                      const auto handOver = onLoginSuccess_;
                      if (handOver) {
                          await(handOver(), [this](QFuture<void>) {
                              if (isShown()) register_->setBusy(false);
                          });
                      }
                      return;
                  }
                  if (isShown()) setError(refusalText(response, "注册失败，请重试"));
              } catch (...) {
                  if (isShown()) setError(QStringLiteral("注册出错: ") + authErrorText(std::current_exception()));
              }
              // Reached after a refusal or an exception, so the user can try again; the success
              // path has returned above.
              if (isShown()) register_->setBusy(false);
          });
}

}  // namespace tessarin
