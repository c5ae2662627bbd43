/*
 * Drives the password reset page on top of a sign-in page, against the fixture's server. A test
 * asks for a code, reads the mailed one from the fixture, fills the form and submits it; the
 * request bodies, the banners and the number of open routes show the outcome. Network answers are
 * waited for, while the two seconds before the page closes pass only when the window's clock is
 * advanced. The code has to be requested before it can be read.
 */
#include "accel/api/user_api.h"
#include "accel/auth/auth_service.h"
#include "accel/views/auth/forgot_password_page.h"
#include "accel/views/auth/login_page.h"
#include "views/auth/auth_page_fixture.h"

#include <QTest>

namespace tessarin {
namespace {

class ForgotPasswordPageTest : public test::AuthPageFixture {
protected:
    // Puts a sign-in page underneath first. The tests count on this: 3 routes while the reset page
    // is open, 2 after it has closed.
    ForgotPasswordPage* openReset() {
        push<LoginPage>([] { return QtFuture::makeReadyFuture(); }, environment());
        return push<ForgotPasswordPage>(environment());
    }
    // Asks for a code and fills the form with it and a new password.
    void fillWithMailedCode(ForgotPasswordPage* page) {
        // The blanks are deliberate: the request is later compared with the bare address, which
        // shows the trimming.
        type(page->emailField(), QString::fromStdString(" " + demoEmail() + " "));
        QTest::mouseClick(page->codeButton(), Qt::LeftButton);
        // The countdown at 60 tells that the request was accepted, so only then is there a code to
        // read. A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(test::waitUntil([&] { return page->countdown() == 60; }));
        type(page->codeField(), QString::fromStdString(mailedCode(demoEmail())));
        type(page->passwordField(), "a new secret");
        type(page->confirmationField(), "a new secret");
    }
};

TEST_F(ForgotPasswordPageTest, TheCodeRequestCarriesTheSceneAndASuccessClosesThePageAfterTwoSeconds) {
    ForgotPasswordPage* page = openReset();
    EXPECT_FALSE(page->captchaRequired());
    fillWithMailedCode(page);
    const auto codeBody = lastBody("/passport/comm/sendEmailVerify");
    ASSERT_TRUE(codeBody);
    EXPECT_EQ((*codeBody)["email"], demoEmail());
    EXPECT_EQ((*codeBody)["scene"], "forget_password");
    EXPECT_EQ(captchaKeys.size(), 0u);

    // Submits with the Return key; other tests press the button.
    QTest::keyClick(page->confirmationField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return !page->successBanner()->message().isEmpty(); }));
    EXPECT_EQ(page->successBanner()->message(), QStringLiteral("密码重置成功，请使用新密码登录"));
    EXPECT_TRUE(page->resetButton()->isBusy());
    const auto body = lastBody("/passport/auth/forget");
    EXPECT_EQ((*body)["email"], demoEmail());
    EXPECT_EQ((*body)["password"], "a new secret");
    EXPECT_FALSE(body->contains("recaptcha_data"));
    // Meets the limit exactly: after 1999 ms the page is still there, and 1 ms more closes it.
    window->advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(window->navigator->routeCount(), 3);
    window->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(window->navigator->routeCount(), 2);
    // The new password signs in; the page itself never did.
    EXPECT_FALSE(AuthService::isLoggedIn());
    EXPECT_TRUE(test::waitFor(UserApi::login(demoEmail(), "a new secret")));
    EXPECT_TRUE(AuthService::isLoggedIn());
}

TEST_F(ForgotPasswordPageTest, AfterAResetTheSignInPageStartsOverWithTheAddressFilled) {
    LoginPage* login = push<LoginPage>([] { return QtFuture::makeReadyFuture(); }, environment());
    type(login->emailField(), QString::fromStdString(demoEmail()));
    // An old password and an error are planted here, so that their absence after the reset means
    // something.
    type(login->passwordField(), "the old secret");
    login->showError(QStringLiteral("邮箱或密码错误"));
    QTest::mouseClick(login->forgotButton(), Qt::LeftButton);
    auto* page = qobject_cast<ForgotPasswordPage*>(window->navigator->topRoute()->page());
    ASSERT_NE(page, nullptr);
    fillWithMailedCode(page);
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page->successBanner()->message().isEmpty(); }));
    window->advance(std::chrono::seconds(2));
    // The very same page object is on top again, so it was cleared in place and not replaced by a
    // new one.
    ASSERT_EQ(window->navigator->topRoute()->page(), login);

    EXPECT_TRUE(login->errorBanner()->message().isEmpty());
    EXPECT_EQ(login->emailField()->text().toStdString(), demoEmail());
    EXPECT_TRUE(login->passwordField()->text().isEmpty());
    // Emptying the field must not count as input to judge, or the returning user would see a
    // complaint about a missing password.
    EXPECT_FALSE(login->passwordField()->errorText().has_value());
}

TEST_F(ForgotPasswordPageTest, GoingBackDuringTheTwoSecondsClosesOnlyThisPage) {
    ForgotPasswordPage* page = openReset();
    QPointer<ForgotPasswordPage> guard(page);
    fillWithMailedCode(page);
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page->successBanner()->message().isEmpty(); }));
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    EXPECT_EQ(window->navigator->routeCount(), 2);
    // Lets the closing delay run out after the page has gone. A late pop would take the sign-in
    // page along and leave 1 route.
    window->advance(std::chrono::seconds(2));
    EXPECT_EQ(window->navigator->routeCount(), 2);
    // Deferred deletions are delivered explicitly; without that the guard could still point to a
    // page merely waiting to be deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    // The page took its countdown with it: nothing of it is left on the clock.
    EXPECT_EQ(window->scheduler.pendingCount(), 0u);
    window->advance(std::chrono::seconds(60));
    EXPECT_EQ(window->navigator->routeCount(), 2);
}

TEST_F(ForgotPasswordPageTest, FailuresShowInTheBannerAndTheFieldsKeepTheirText) {
    ForgotPasswordPage* page = openReset();
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    // The message is there without any waiting, so the address is judged before a request goes
    // out.
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("请输入有效的邮箱地址"));
    type(page->emailField(), "nobody@example.test");
    EXPECT_TRUE(page->errorBanner()->message().isEmpty());
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page->errorBanner()->message().isEmpty(); }));
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("该邮箱未注册"));
    // A refused request starts no countdown, so the user can ask again at once.
    EXPECT_EQ(page->countdown(), 0);
    EXPECT_TRUE(page->codeButton()->isActive());

    type(page->codeField(), "000000");
    type(page->passwordField(), "12345678");
    type(page->confirmationField(), "12345678");
    QTest::mouseClick(page->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page->resetButton()->isBusy(); }));
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("邮箱验证码有误"));
    EXPECT_EQ(page->emailField()->text(), "nobody@example.test");
    EXPECT_EQ(window->navigator->routeCount(), 3);
}

TEST_F(ForgotPasswordPageTest, HeldSettingsAskForACaptchaBeforeTheFirstCode) {
    // Set before the page is built, as the page is asked about the captcha right after opening.
    SiteConfigService::setForTest(ApiJson{{"is_recaptcha", 1}, {"recaptcha_site_key", "held-key"}});
    ForgotPasswordPage* page = openReset();
    EXPECT_TRUE(page->captchaRequired());
    // Must be ready before the click: the key is checked directly after it, with no wait between.
    captchaAnswer = RecaptchaResult::fromToken("tok");
    type(page->emailField(), QString::fromStdString(demoEmail()));
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    EXPECT_EQ(captchaKeys, std::vector<std::string>{"held-key"});
    // Either outcome ends the wait; only the body that was sent matters here.
    ASSERT_TRUE(test::waitUntil([&] { return page->codeButton()->isActive() || page->countdown() > 0; }));
    EXPECT_EQ((*lastBody("/passport/comm/sendEmailVerify"))["recaptcha_data"], "tok");
}

}  // namespace
}  // namespace tessarin
