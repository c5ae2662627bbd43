// A new user's way in against the panel in its captcha mode: the sign-in
// page, the registration page, the real captcha dialog and its loopback
// server, a browser that loads the captcha page and presses the panel's
// captcha button, the code from the panel's console, and the signed-in account.

#include "accel/auth/auth_service.h"
#include "accel/views/auth/login_page.h"
#include "accel/views/auth/recaptcha_dialog.h"
#include "accel/views/auth/register_page.h"
#include "platform/recording_url_launcher.h"
#include "views/auth/auth_page_fixture.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace tessarin {
namespace {

class NewUserWalkthroughTest : public test::AuthPageFixture {
protected:
    // What a browser does with the opened page: load it and the captcha
    // script, press the button (which asks the panel for a token), and let
    // the page post the token back.
    void actAsBrowser(const QUrl& opened) {
        const test::HttpAnswer page = browser.send("GET", opened);
        ASSERT_EQ(page.status, 200);
        const auto script = QRegularExpression(R"re(<script src="([^"]+)")re").match(QString::fromUtf8(page.body));
        ASSERT_TRUE(script.hasMatch());
        const QUrl scriptUrl(script.captured(1));
        EXPECT_EQ(scriptUrl.path(), "/recaptcha/api.js");
        EXPECT_EQ(scriptUrl.query(), "render=explicit");
        const test::HttpAnswer api = browser.send("GET", scriptUrl);
        ASSERT_EQ(api.status, 200);
        EXPECT_TRUE(api.body.contains("grecaptcha"));
        EXPECT_TRUE(page.body.contains("\"tessarin-local-site-key\""));
        const auto callback = QRegularExpression(R"re(callbackUrl = "([^"]+)")re").match(QString::fromUtf8(page.body));
        ASSERT_TRUE(callback.hasMatch());
        const std::string token = panelToken();
        ASSERT_FALSE(token.empty());
        const test::HttpAnswer posted =
            browser.send("POST", QUrl(callback.captured(1)), "application/x-www-form-urlencoded",
                         "token=" + QUrl::toPercentEncoding(QString::fromStdString(token)));
        EXPECT_EQ(posted.status, 200);
        EXPECT_TRUE(posted.body.contains("验证成功"));
        ++browserRuns;
    }

    void SetUp() override {
        test::AuthPageFixture::SetUp();
        launcher = std::make_shared<RecordingUrlLauncher>();
        // The browser starts after the dialog has shown, as a real one would.
        launcher->onOpen = [this](const QUrl& url) { QTimer::singleShot(0, [this, url] { actAsBrowser(url); }); };
        installUrlLauncher(launcher);
    }
    void TearDown() override {
        installUrlLauncher(nullptr);
        test::AuthPageFixture::TearDown();
    }

    std::shared_ptr<RecordingUrlLauncher> launcher;
    int browserRuns = 0;
};

TEST_F(NewUserWalkthroughTest, RegistersThroughTwoCaptchasAndIsSignedIn) {
    panel::PanelOptions options;
    options.captcha = true;
    restartPanel(options);
    AuthEnvironment env;
    env.scheduler = &window->scheduler;
    env.showNotice = [this](QWidget*, const QString& text) { notices.push_back(text); };
    // The real dialog, with the captcha script served by the panel as a
    // local deployment has it.
    env.showCaptcha = [this](QWidget* over, const std::string& siteKey) {
        RecaptchaDialogOptions dialog;
        dialog.scriptHost = server->url().toStdString();
        return showRecaptchaDialog(over, siteKey, dialog);
    };
    test::LogCapture logs;
    int signedIn = 0;
    LoginPage* login = push<LoginPage>(
        [&] {
            ++signedIn;
            return QtFuture::makeReadyFuture();
        },
        env);
    QTest::mouseClick(login->registerButton(), Qt::LeftButton);
    window->advance(std::chrono::milliseconds(400));
    auto* page = qobject_cast<RegisterPage*>(window->navigator->topRoute()->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !page->isLoadingSettings(); }));

    type(page->emailField(), "new.user@example.test");
    QTest::mouseClick(page->codeButton(), Qt::LeftButton);
    window->advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::waitUntil([&] { return page->countdown() == 60; }));
    EXPECT_EQ(browserRuns, 1);
    const std::string code = mailedCode("new.user@example.test");
    ASSERT_EQ(code.size(), 6u);

    type(page->codeField(), QString::fromStdString(code));
    type(page->passwordField(), "correct horse");
    type(page->confirmationField(), "correct horse");
    QTest::mouseClick(page->registerButton(), Qt::LeftButton);
    window->advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(test::waitUntil([&] { return signedIn == 1; }));
    EXPECT_EQ(browserRuns, 2);
    EXPECT_EQ(launcher->opened.size(), 2u);
    EXPECT_TRUE(AuthService::isLoggedIn());
    window->advance(std::chrono::milliseconds(400));
    EXPECT_EQ(window->navigator->topRoute()->page(), login);
    EXPECT_TRUE(login->errorBanner()->message().isEmpty());
    // Neither the password, the code nor the session token reached a log.
    const std::string token = AuthService::token().value_or("");
    ASSERT_FALSE(token.empty());
    ASSERT_FALSE(logs.lines().empty());  // the panel calls do log, masked
    for (const std::string& secret : {std::string("correct horse"), code, token}) {
        EXPECT_FALSE(logs.containsLine(secret)) << secret;
        for (const auto& record : logs.records()) EXPECT_EQ(record.fields.dump().find(secret), std::string::npos);
    }
}

}  // namespace
}  // namespace tessarin
