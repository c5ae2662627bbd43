/*
 * Lets account pages talk over HTTP to a panel server run by the test, and reads back what that
 * server received or printed. SetUp starts it through restartPanel(), which also points the app
 * configuration at its address; a test that wants other options calls that again before it builds
 * a page. Pages get their scheduler, captcha and notices from environment(), are shown with push()
 * and filled in with type(), after which lastBody() and mailedCode() look at the panel's side.
 */
#pragma once

// The panel stand-in on port 0 (options per test), a root navigator on a
// manual clock, and an account-page environment whose timers run on that
// clock and whose captcha presenter is a recording fake.

#include "accel/api/site_config_service.h"
#include "accel/views/auth/auth_page.h"
#include "panel_api_fixture.h"
#include "views/view_test_support.h"
#include "widgets/page_routes.h"

#include <QTest>

#include <QUrlQuery>

#include <regex>

namespace tessarin::test {

class AuthPageFixture : public PanelApiFixture {
protected:
    void SetUp() override {
        PanelApiFixture::SetUp();
        SiteConfigService::setForTest(std::nullopt);
        restartPanel({});
    }
    void TearDown() override {
        // The pages go first, while the server they send requests to is still there.
        window.reset();
        SiteConfigService::setForTest(std::nullopt);
        PanelApiFixture::TearDown();
    }

    void restartPanel(panel::PanelOptions options) {
        // The old server is dropped before the new one opens the same data directory. The
        // directory and console in the caller's options are overwritten.
        server.reset();
        options.dataDir = data.path().toStdString();
        options.console = [this](const std::string& line) { console.push_back(line); };
        server = std::make_unique<panel::PanelServer>(options);
        ASSERT_NE(server->listen(0), 0);
        AppConfig config;
        config.domain = {server->url().toStdString()};
        // Comes after listen(), because the address contains the port chosen there.
        AppConfigService::resetForTest(config);
    }

    AuthEnvironment environment() {
        AuthEnvironment env;
        env.scheduler = &window->scheduler;
        env.showCaptcha = [this](QWidget*, const std::string& siteKey) {
            captchaKeys.push_back(siteKey);
            // captchaAnswer is read at each call, so a test can set it after the page is built; a
            // token is fetched only while it is unset.
            return QtFuture::makeReadyFuture(captchaAnswer ? *captchaAnswer : RecaptchaResult::fromToken(panelToken()));
        };
        env.showNotice = [this](QWidget*, const QString& text) { notices.push_back(text); };
        return env;
    }

    // A one-time token as the panel's captcha button gets it.
    std::string panelToken() {
        const HttpAnswer answer = browser.send("POST", QUrl(server->url() + "/recaptcha/api/token"));
        return answer.body.toStdString();
    }

    // The code the panel printed last for `email`.
    std::string mailedCode(const std::string& email) {
        const std::regex line("email code for " + email + " \\(\\w+\\): (\\d+)");
        for (auto it = console.rbegin(); it != console.rend(); ++it) {
            std::smatch match;
            if (std::regex_match(*it, match, line)) return match[1];
        }
        return {};
    }

    // The form fields of the last request to `path`.
    std::optional<Json> lastBody(const QByteArray& path) const {
        const auto& log = server->requests();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (!it->path.endsWith(path)) continue;
            // A body that is not JSON gives a discarded value instead of throwing; nullopt means
            // that no request matched.
            return Json::parse(it->body.toStdString(), nullptr, false);
        }
        return std::nullopt;
    }

    void hold(const QString& path) {
        panel::RouteScript script;
        script.hold = true;
        server->script(path, script);
    }

    template <typename Page, typename... Args>
    Page* push(Args&&... args) {
        auto* page = new Page(std::forward<Args>(args)...);
        window->navigator->pushRoute(std::make_unique<CommonRoute>(page));
        // Moves the manual clock on for the route's transition.
        window->advance(std::chrono::milliseconds(400));
        return page;
    }

    void type(TextField* field, const QString& text) {
        field->lineEdit()->setFocus();
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), text);
    }

    std::unique_ptr<NavigatorWindow> window = std::make_unique<NavigatorWindow>();
    Browser browser;
    std::vector<std::string> console;
    std::vector<std::string> captchaKeys;
    std::optional<RecaptchaResult> captchaAnswer;
    std::vector<QString> notices;
};

}  // namespace tessarin::test
