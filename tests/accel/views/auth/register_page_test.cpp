/*
 * Drives the registration page through its widgets against the fixture's HTTP panel, then checks
 * both what the page shows and which requests arrived. The panel's settings decide which fields
 * exist, so a test sets up the panel first, lets openRegister() push the page and wait for the
 * settings, and only then types and clicks. Animations and the countdown move with
 * window->advance(), while network answers are awaited with waitUntil(). A successful registration
 * ends in the callback that openRegister() passes, which counts the handover and notes how many
 * routes were open at that moment.
 */
#include "accel/auth/auth_service.h"
#include "accel/views/auth/register_page.h"
#include "views/auth/auth_page_fixture.h"

#include <QTest>

namespace tessarin {
namespace {

class RegisterPageTest : public test::AuthPageFixture {
protected:
    // The page must report loading right after the push and finish later. Until then codeField()
    // and domainButton() are not settled, as both may be null depending on the settings.
    RegisterPage* openRegister() {
        auto* page = push<RegisterPage>(
            [this] {
                ++handedOver;
                // Read inside the callback, because only the count at this moment tells whether
                // the page closed before or after the handover.
                routesAtHandOver = window->navigator->routeCount();
                return QtFuture::makeReadyFuture();
            },
            environment());
        EXPECT_TRUE(page->isLoadingSettings());
        EXPECT_TRUE(test::waitUntil([&] { return !page->isLoadingSettings(); }));
        return page;
    }
    // Relies on the click putting up the sending label; the wait ends once another text replaces
    // it. That says nothing about success, so callers check the request or the label themselves.
    void requestCode(RegisterPage* page) {
        QTest::mouseClick(page->codeButton(), Qt::LeftButton);
        EXPECT_TRUE(test::waitUntil([&] { return page->codeButton()->text() != QStringLiteral("发送中..."); }));
    }
    int requestsTo(const QByteArray& path) const {
        int n = 0;
        // Matches the end of the path, so a prefix in front of it does not matter; each match adds
        // one.
        for (const auto& r : server->requests()) n += r.path.endsWith(path);
        return n;
    }
    int handedOver = 0;
    int routesAtHandOver = 0;
};

TEST_F(RegisterPageTest, TheFormValidatesOnSubmitOnly) {
    RegisterPage* page = openRegister();
    ASSERT_NE(page->codeField(), nullptr);
    // Seven characters, one short of the minimum, yet no error may show before the submit.
    type(page->passwordField(), "1234567");
    EXPECT_FALSE(page->passwordField()->errorText());
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    EXPECT_EQ(page->emailField()->errorText(), QStringLiteral("请输入邮箱"));
    EXPECT_EQ(page->codeField()->errorText(), QStringLiteral("请输入验证码"));
    EXPECT_EQ(page->passwordField()->errorText(), QStringLiteral("密码至少8位"));
    EXPECT_EQ(page->confirmationField()->errorText(), QStringLiteral("请确认密码"));
    EXPECT_FALSE(page->invitationField()->errorText());
    EXPECT_EQ(page->invitationField()->hint(), QStringLiteral("如有邀请码请输入（可选）"));
    // Eight characters meet the minimum and the confirmation differs in the last one, so the
    // mismatch text replaces the earlier error.
    type(page->passwordField(), "12345678");
    type(page->confirmationField(), "12345679");
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    EXPECT_EQ(page->confirmationField()->errorText(), QStringLiteral("两次输入的密码不一致"));
    EXPECT_EQ(requestsTo("/passport/auth/register"), 0);
    // A code asked for without an address is refused in the banner.
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("请输入有效的邮箱地址"));
    EXPECT_EQ(requestsTo("/passport/comm/sendEmailVerify"), 0);
}

TEST_F(RegisterPageTest, TheDomainListComposesTheAddressAndTheCountdownRunsSixtySeconds) {
    // With a domain list the email field takes only the part before the @, and the button beside
    // it supplies the rest.
    panel::PanelOptions options;
    options.emailDomains = {"first.test", "second.test"};
    restartPanel(options);
    RegisterPage* page = openRegister();
    EXPECT_EQ(page->domains(), (std::vector<std::string>{"first.test", "second.test"}));
    EXPECT_EQ(page->domainButton()->text(), QStringLiteral("@first.test"));
    EXPECT_EQ(page->emailField()->hint(), QStringLiteral("请输入邮箱用户名"));
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("请输入邮箱用户名"));
    page->chooseDomain(1);
    type(page->emailField(), " neo ");
    EXPECT_TRUE(page->errorBanner()->message().isEmpty());
    requestCode(page);
    const auto codeBody = lastBody("/passport/comm/sendEmailVerify");
    ASSERT_TRUE(codeBody);
    EXPECT_EQ((*codeBody)["email"], "neo@second.test");
    EXPECT_FALSE(codeBody->contains("scene"));
    EXPECT_FALSE(codeBody->contains("recaptcha_data"));
    EXPECT_EQ(notices, std::vector<QString>{QStringLiteral("验证码已发送，如未收到请检查垃圾邮件")});

    EXPECT_EQ(page->codeButton()->text(), "60s");
    EXPECT_FALSE(page->codeButton()->isActive());
    // One second gives 59s, 58 more give 1s, and the last one brings the label back: 60 in all.
    window->advance(std::chrono::seconds(1));
    EXPECT_EQ(page->codeButton()->text(), "59s");
    window->advance(std::chrono::seconds(58));
    EXPECT_EQ(page->codeButton()->text(), "1s");
    // A click during the countdown must be ignored, so the request count stays at the one already
    // sent.
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    EXPECT_EQ(requestsTo("/passport/comm/sendEmailVerify"), 1);
    window->advance(std::chrono::seconds(1));
    EXPECT_EQ(page->codeButton()->text(), QStringLiteral("获取验证码"));
    EXPECT_TRUE(page->codeButton()->isActive());

    // A blank invitation is not sent; success closes the page, then hands over.
    type(page->codeField(), QString::fromStdString(mailedCode("neo@second.test")));
    type(page->passwordField(), "new password");
    type(page->confirmationField(), "new password");
    type(page->invitationField(), "   ");
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return handedOver == 1; }));
    // Closed before the caller took over.
    EXPECT_EQ(routesAtHandOver, 1);
    const auto body = lastBody("/passport/auth/register");
    ASSERT_TRUE(body);
    EXPECT_EQ((*body)["email"], "neo@second.test");
    EXPECT_EQ((*body)["password"], "new password");
    EXPECT_FALSE(body->contains("invite_code"));
    EXPECT_FALSE(body->contains("recaptcha_data"));
    EXPECT_TRUE(AuthService::isLoggedIn());
}

TEST_F(RegisterPageTest, WithACaptchaRequiredTheCodeAndTheRegistrationEachAskForOne) {
    panel::PanelOptions options;
    options.captcha = true;
    // A forced invitation changes the field's hint and makes an empty one a form error, unlike the
    // optional field of the default panel.
    options.inviteForce = true;
    restartPanel(options);
    RegisterPage* page = openRegister();
    EXPECT_EQ(page->invitationField()->hint(), QStringLiteral("请输入邀请码"));
    type(page->emailField(), "trinity@example.test");

    // A cancelled captcha sends nothing and shows nothing.
    captchaAnswer = RecaptchaResult::cancelled();
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    ASSERT_EQ(captchaKeys.size(), 1u);
    EXPECT_EQ(captchaKeys[0], "tessarin-local-site-key");
    // The button has to become usable again after a cancel, or the next click would do nothing.
    ASSERT_TRUE(test::waitUntil([&] { return page->codeButton()->isActive(); }));
    EXPECT_TRUE(page->errorBanner()->message().isEmpty());
    EXPECT_EQ(requestsTo("/passport/comm/sendEmailVerify"), 0);
    // Another failure shows its text.
    captchaAnswer = RecaptchaResult::failure("无法打开浏览器");
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return !page->errorBanner()->message().isEmpty(); }));
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("无法打开浏览器"));

    // Dropping the override lets the fixture answer with a token again. This is the third ask
    // after the cancelled and the failed one, but the first to lead to a request.
    captchaAnswer.reset();
    requestCode(page);
    EXPECT_EQ(captchaKeys.size(), 3u);
    ASSERT_EQ(requestsTo("/passport/comm/sendEmailVerify"), 1);
    EXPECT_TRUE(lastBody("/passport/comm/sendEmailVerify")->contains("recaptcha_data"));

    type(page->codeField(), QString::fromStdString(mailedCode("trinity@example.test")));
    type(page->passwordField(), "12345678");
    type(page->confirmationField(), "12345678");
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    EXPECT_EQ(page->invitationField()->errorText(), QStringLiteral("请输入邀请码"));
    // The form is checked before the captcha is shown, so a missing invitation leaves the count at
    // 3.
    EXPECT_EQ(captchaKeys.size(), 3u);
    // Trimmed to "SEED" before it is sent; the panel does not accept it, which gives the refusal
    // checked at the end.
    type(page->invitationField(), " SEED ");
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    // The registration asks for a captcha of its own and does not reuse the one solved for the
    // code.
    EXPECT_EQ(captchaKeys.size(), 4u);
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/passport/auth/register") == 1; }));
    // The request reaches the panel before the page has handled the answer, so a second wait is
    // needed. It also ends on a handover, so that a wrong success fails the checks below instead
    // of timing out.
    ASSERT_TRUE(test::waitUntil([&] { return !page->registerButton()->isBusy() || handedOver == 1; }));
    const auto body = lastBody("/passport/auth/register");
    EXPECT_EQ((*body)["invite_code"], "SEED");
    EXPECT_TRUE(body->contains("recaptcha_data"));
    EXPECT_TRUE(body->contains("email_code"));
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("邀请码无效"));
    EXPECT_EQ(handedOver, 0);
}

TEST_F(RegisterPageTest, TheFullFormFitsTheFirstWindowWithoutScrolling) {
    RegisterPage* page = openRegister();
    ASSERT_NE(page->codeField(), nullptr);  // the tallest form: every field
    // The first window is 1024 by 768; the title bar takes 40 of it.
    window->navigator->resize(1024, 728);
    window->advance(std::chrono::milliseconds(400));
    EXPECT_EQ(page->scrollRange(), 0);
    EXPECT_TRUE(page->backButton()->isVisible());
    // Mapped into the page's coordinates to compare with its height. QRect::bottom() is top +
    // height - 1, so a button ending exactly at the lower edge still passes.
    const QRect back(page->backButton()->mapTo(page, QPoint(0, 0)), page->backButton()->size());
    EXPECT_LE(back.bottom(), page->height());
}

TEST_F(RegisterPageTest, ThePanelsSettingsShapeTheForm) {
    struct Case {
        const char* what;
        std::optional<const char*> answer;  // none: the fetch fails
        bool codeField;
        bool captcha;
        bool domainList;
    };
    // A missing is_email_verify counts as on, while a JSON true does not count as 1 and leaves the
    // code field out. A captcha needs both the flag and a non-empty key, and a suffix that is not
    // a list gives no domain button.
    const Case cases[] = {
        {"verification off", R"({"status":"success","data":{"is_email_verify":0}})", false, false, false},
        {"verification missing", R"({"status":"success","data":{}})", true, false, false},
        {"verification true", R"({"status":"success","data":{"is_email_verify":true}})", false, false, false},
        {"captcha without key", R"({"status":"success","data":{"is_recaptcha":1,"recaptcha_site_key":""}})", true,
         false, false},
        {"captcha with key", R"({"status":"success","data":{"is_recaptcha":1,"recaptcha_site_key":"k"}})", true,
         true, false},
        {"whitelist not a list", R"({"status":"success","data":{"email_whitelist_suffix":"a.test"}})", true, false,
         false},
        // A failed fetch keeps the settings held from before.
        {"failed re-fetch", std::nullopt, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel::RouteScript script;
        script.status = c.answer ? 200 : 500;
        script.body = c.answer ? QByteArray(*c.answer) : QByteArray("{}");
        // Scripted before the page opens, since the page fetches its settings on opening.
        server->script("/guest/comm/config", script);
        // Puts known settings in place for the failing fetch to fall back on. They differ from
        // what the preceding case leaves, so the domain list can only come from here.
        if (!c.answer) {
            SiteConfigService::setForTest(ApiJson{{"is_email_verify", 0}, {"email_whitelist_suffix", {"held.test"}}});
        }
        RegisterPage* page = openRegister();
        EXPECT_EQ(page->codeField() != nullptr, c.codeField);
        EXPECT_EQ(page->domainButton() != nullptr, c.domainList);
        type(page->emailField(), c.domainList ? "neo" : "neo@example.test");
        type(page->passwordField(), "12345678");
        type(page->confirmationField(), "12345678");
        if (page->codeField()) type(page->codeField(), "123456");
        // Clears what earlier rounds left, so the counts below belong to this submit alone.
        captchaKeys.clear();
        server->clearRequests();
        QTest::mouseClick(page->registerButton(), Qt::LeftButton);
        // Checked without a wait, so the captcha has to be asked for within the click itself.
        EXPECT_EQ(captchaKeys.size(), c.captcha ? 1u : 0u);
        if (!c.captcha) {
            ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/passport/auth/register") == 1; }));
            const auto body = lastBody("/passport/auth/register");
            // The code is sent exactly when its field is shown; a hidden field must not leave an
            // empty entry in the body.
            EXPECT_EQ(body->contains("email_code"), c.codeField);
            if (c.domainList) {
                EXPECT_EQ((*body)["email"], "neo@held.test");
            }
        }
        // Closes this round's page, so that the next one is pushed onto the home route again.
        window->navigator->pop();
        window->advance(std::chrono::milliseconds(400));
    }
}

TEST_F(RegisterPageTest, ClosingThePageStopsTheCountdownAndLeavesNothingToRun) {
    RegisterPage* page = openRegister();
    // Turns null when the page is destroyed, which lets the test look at the page only while it
    // still exists.
    QPointer<RegisterPage> guard(page);
    type(page->emailField(), "morpheus@example.test");
    requestCode(page);
    EXPECT_EQ(page->codeButton()->text(), "60s");
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    EXPECT_EQ(window->navigator->routeCount(), 1);
    // The route is already gone but the page may still be alive. A countdown left running would
    // show 59s after this second.
    window->advance(std::chrono::seconds(1));
    if (guard) {
        EXPECT_EQ(guard->codeButton()->text(), "60s");
    }
    window->advance(std::chrono::milliseconds(400));
    // Objects passed to deleteLater() go only when their deferred delete event is handled, so
    // these events are delivered by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    // Runs past the whole countdown with the page destroyed, so a tick still scheduled for it
    // would fire here.
    window->advance(std::chrono::seconds(60));
}

}  // namespace
}  // namespace tessarin
