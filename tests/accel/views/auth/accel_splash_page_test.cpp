/*
 * Drives the start page through its stages with services that answer at once, and checks which
 * screen or widget results: the forced update, the sign-in page, the home, or the error screen
 * with its export button. The flow holds the stage and the page draws it, so one page can replace
 * another over the same running flow. Tests of a single page go through make(), which waits until
 * the flow has left loading; tests that replace a page or sign in create the flow themselves and
 * share it. Opened links, notices and session starts are recorded in the fixture for the checks.
 */
#include "accel/views/shell/accel_home.h"
#include "accel/views/auth/accel_splash_page.h"
#include "accel/views/auth/login_page.h"
#include "accel/views/kit/auth_widgets.h"
#include "common/diagnostic_log.h"
#include "platform/recording_url_launcher.h"
#include "providers/container/state_container.h"
#include "providers/runtime/view_holders.h"
#include "support/test_support.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// A splash whose services answer at once: a configuration, the given update
// result and no stored login.
class SplashPageTest : public ::testing::Test {
protected:
    // The echo setting belongs to the shared log and outlasts the test, so TearDown turns it on
    // again, after the page is gone.
    void SetUp() override { diagnosticLog().setConsoleEcho(false); }
    void TearDown() override {
        page_.reset();
        diagnosticLog().setConsoleEcho(true);
    }

    // The arguments choose the stage the flow ends in: a forced update stops it there, no
    // configuration leads to the error screen, and otherwise the missing stored login leads to
    // sign-in.
    SplashPorts ports(std::optional<UpdateCheckResult> update, bool config = true) {
        SplashPorts p;
        // Counts the starts, so that a test can tell a page that joins a running flow from one
        // that starts it over.
        p.startSession = [this] {
            ++sessions_;
            return QtFuture::makeReadyFuture();
        };
        p.fetchConfig = [config] {
            return QtFuture::makeReadyFuture(config ? std::optional<AppConfig>(AppConfig{}) : std::nullopt);
        };
        p.loadAuth = [] { return QtFuture::makeReadyFuture(); };
        p.packageInfo = [] { return QtFuture::makeReadyFuture(PackageInfo{"Tessarin", "x", "1.0.0", "1"}); };
        p.checkForUpdate = [update](const std::string&) { return update; };
        p.hasStoredLogin = [] { return false; };
        p.checkLogin = [] { return QtFuture::makeReadyFuture(ApiResponse{}); };
        p.logout = [] { return QtFuture::makeReadyFuture(); };
        p.clearUsage = [] {};
        p.autoImport = [] { return QtFuture::makeReadyFuture(false); };
        return p;
    }
    AuthEnvironment environment() {
        AuthEnvironment env;
        env.showNotice = [this](QWidget*, const QString& text) { notices_.push_back(text); };
        return env;
    }
    // May be called repeatedly in one test; the new page is built before the assignment destroys
    // the old one. A failed ASSERT in here leaves only this helper, and the calling test goes on.
    void make(std::optional<UpdateCheckResult> update, AccelSplashPage::Exporter exporter = {}, bool config = true) {
        page_ = std::make_unique<AccelSplashPage>(ports(update, config),
                                                  [] { return new QLabel(QStringLiteral("home")); }, launcher_,
                                                  std::move(exporter), environment());
        page_->resize(480, 720);
        page_->show();
        ASSERT_TRUE(test::waitUntil([&] { return page_->flow().screen() != SplashScreen::loading; }));
    }

    int sessions_ = 0;
    RecordingUrlLauncher launcher_;
    std::vector<QString> notices_;
    std::unique_ptr<AccelSplashPage> page_;
};

TEST_F(SplashPageTest, UpdateButtonOpensOnlySafeLinks) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false}, {"http://downloads.example.com/app", false}, {"https://downloads.example.com/app", true}};
    for (const auto& [url, opens] : cases) {
        launcher_.opened.clear();
        // Both flags are true, for an update that exists and is forced, so the flow stops at the
        // update screen and the button is there to click.
        make(UpdateCheckResult{true, true, "9.9.9", "", url});
        ASSERT_TRUE(page_->updateButton()->isVisible());
        QTest::mouseClick(page_->updateButton(), Qt::LeftButton);
        EXPECT_EQ(launcher_.opened.size(), opens ? 1u : 0u) << url;
        EXPECT_EQ(page_->flow().screen(), SplashScreen::forcedUpdate) << "no way past it";
    }
}

TEST_F(SplashPageTest, WithoutStoredLoginTheSignInPageShows) {
    make(std::nullopt);
    EXPECT_NE(qobject_cast<LoginPage*>(page_->current()), nullptr);
    // The lookup starts from the page shown inside the splash and must lead back to the splash
    // around it.
    EXPECT_EQ(AccelSplashPage::of(page_->current()), page_.get());
}

// The theme scope builds its subtree anew for the other brightness; the new
// page must show where the start stage is, not start it over.
TEST_F(SplashPageTest, APageOverARunningFlowDrawsItWithoutStartingAgain) {
    auto flow = std::make_shared<SplashFlow>(ports(std::nullopt));
    auto home = [] { return new QLabel(QStringLiteral("home")); };
    page_ = std::make_unique<AccelSplashPage>(flow, home, launcher_, AccelSplashPage::Exporter{}, environment());
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::signIn; }));
    (void)flow->onLoginSuccess();
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::home; }));

    // The second page is built while the first still exists; the assignment then destroys the
    // first, and the flow lives on through the shared pointer.
    page_ = std::make_unique<AccelSplashPage>(flow, home, launcher_, AccelSplashPage::Exporter{}, environment());
    // Lets work the new page may have queued run first, so that a late second start would still be
    // counted: sessions_ would then be 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(sessions_, 1);
    auto* shown = qobject_cast<QLabel*>(page_->current());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QStringLiteral("home"));
}

// The home (and the usage rules around it) lives only while signed in.
TEST_F(SplashPageTest, ALogoutRemovesTheHomeAndTheNextSignInBuildsItAfresh) {
    int builds = 0;
    auto flow = std::make_shared<SplashFlow>(ports(std::nullopt));
    // The builder counts first and then returns a new label, so builds tells how many homes were
    // made, not how many are alive.
    page_ = std::make_unique<AccelSplashPage>(
        flow, [&builds] { return ++builds, new QLabel(QStringLiteral("home")); }, launcher_,
        AccelSplashPage::Exporter{}, environment());
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::signIn; }));
    (void)flow->onLoginSuccess();
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::home; }));
    // A QPointer turns null when its widget is destroyed, which lets the test see the old home go
    // without touching freed memory.
    QPointer<QWidget> first = page_->current();
    EXPECT_EQ(builds, 1);

    page_->logout();
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::signIn; }));
    // A widget released with deleteLater() stays until its deferred delete event is handled, so
    // those events are delivered here before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_NE(qobject_cast<LoginPage*>(page_->current()), nullptr);

    (void)flow->onLoginSuccess();
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::home; }));
    EXPECT_EQ(builds, 2);
    EXPECT_NE(qobject_cast<QLabel*>(page_->current()), nullptr);
}

// Whoever signs in next starts on the home page, not on the account page the
// last session logged out from; a home rebuilt while signed in stays put.
TEST_F(SplashPageTest, TheNextSignInStartsOnTheHomePage) {
    StateContainer container;
    auto flow = std::make_shared<SplashFlow>(ports(std::nullopt));
    // Holds the page label as it stood at the moment of each build, which shows whether the label
    // was reset before the home was made or left alone.
    std::vector<PageLabel> builtOn;
    auto home = homeAfterSignIn(container, *flow, [&] {
        builtOn.push_back(container.read(currentPageLabelProvider));
        return new QLabel(QStringLiteral("home"));
    });
    page_ = std::make_unique<AccelSplashPage>(flow, home, launcher_, AccelSplashPage::Exporter{}, environment());
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::signIn; }));
    (void)flow->onLoginSuccess();
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::home; }));
    container.holder(currentPageLabelProvider).setState(PageLabel::profile);

    // Rebuilt for another brightness: still the account page.
    page_ = std::make_unique<AccelSplashPage>(flow, home, launcher_, AccelSplashPage::Exporter{}, environment());
    QCoreApplication::processEvents();
    // No sign-in lies between the two builds, so the second one finds the profile label set above.
    EXPECT_EQ(builtOn, (std::vector<PageLabel>{PageLabel::dashboard, PageLabel::profile}));

    page_->logout();
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::signIn; }));
    // Logging out leaves the label alone. It goes back to the dashboard only with the next
    // sign-in, in time for the third build.
    EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::profile);
    (void)flow->onLoginSuccess();
    ASSERT_TRUE(test::waitUntil([&] { return flow->screen() == SplashScreen::home; }));
    ASSERT_EQ(builtOn.size(), 3u);
    EXPECT_EQ(builtOn.back(), PageLabel::dashboard);
}

TEST_F(SplashPageTest, ExportTellsSuccessAndFailureButNotCancel) {
    struct Case {
        const char* name;
        std::function<QFuture<std::optional<QString>>()> exporter;
        std::vector<QString> notices;
    };
    // The expected lists are compared whole, so a notice too many fails as well as a missing one.
    // An empty optional stands for a cancelled export and must give none.
    const std::vector<Case> cases = {
        {"cancelled", [] { return QtFuture::makeReadyFuture(std::optional<QString>()); }, {}},
        {"saved", [] { return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("/tmp/x.diag"))); },
         {QStringLiteral("诊断日志已导出")}},
        {"failed",
         [] {
             // The promise is finished before its future is handed out, so the page receives a
             // failure that is already there. The exception's text ends up after the colon in the
             // notice.
             QPromise<std::optional<QString>> p;
             p.start();
             p.setException(std::make_exception_ptr(std::runtime_error("Invalid diagnostic public key")));
             p.finish();
             return p.future();
         },
         {QStringLiteral("导出诊断日志失败: Invalid diagnostic public key")}},
    };
    for (const Case& c : cases) {
        notices_.clear();
        // Without a configuration the flow ends on the error screen, where the export button is
        // shown.
        make(std::nullopt, c.exporter, false);
        ASSERT_EQ(page_->flow().screen(), SplashScreen::error);
        EXPECT_TRUE(page_->exportButton()->isVisible());
        QTest::mouseClick(page_->exportButton(), Qt::LeftButton);
        // The notice may come from a queued continuation that queues another event, hence two
        // rounds. Checked too early, the cancelled case would pass without proving anything.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(notices_, c.notices) << c.name;
    }
}

}  // namespace
}  // namespace tessarin
