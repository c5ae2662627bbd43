/*
 * Drives SplashFlow through its ports, with promises that the tests complete by hand. A test thus
 * decides when, and in what order, the session start, the three loads, the login check and the
 * import answer, and looks at the screen, state and log in between. A run goes from the session to
 * the loads, then to the update gate, and ends at home or sign-in; with a stored login, home shows
 * while a background sync goes on. Continuations run on the event loop, so the helpers that
 * complete a promise also pump it before the test looks.
 */
#include "accel/module/splash_flow.h"
#include "common/diagnostic_log.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

namespace tessarin {
namespace {

// One answer under the test's control. The port calls begin() and the test completes the promise
// later; copies share the promise they were made with.
template <typename T>
struct Pending {
    std::shared_ptr<QPromise<T>> promise = std::make_shared<QPromise<T>>();
    QFuture<T> begin() {
        // A finished promise cannot be used again, so each call gets a new one. Completing a
        // Pending therefore answers the latest call only, which lets reload() ask the same port
        // twice.
        promise = std::make_shared<QPromise<T>>();
        promise->start();
        return promise->future();
    }
};

// Whether a diagnostic line holding `fragment` was written.
bool wrote(const test::LogCapture& log, const std::string& fragment) {
    for (const auto& record : log.records())
        if (record.line.find(fragment) != std::string::npos) return true;
    return false;
}

// One continuation may queue another, so a single round would not be enough to carry a chain to
// its end.
void settle() {
    // Continuations are queued on the event loop.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

template <typename T>
void finish(Pending<T>& pending, T value) {
    pending.promise->addResult(std::move(value));
    pending.promise->finish();
    settle();
}

// A separate overload is needed because a void promise has no result to add.
void finish(Pending<void>& pending) {
    pending.promise->finish();
    settle();
}

template <typename T>
void failWith(Pending<T>& pending, const std::string& message) {
    // The exception must be set before finish(), or the future would end without it. The message
    // travels in what(), where the flow can pick it up for its error text.
    pending.promise->setException(std::make_exception_ptr(std::runtime_error(message)));
    pending.promise->finish();
    settle();
}

// Every service of the splash answers when the test says so.
class SplashFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        diagnosticLog().setConsoleEcho(false);
        // The lambdas read the fixture's members when they are called, so a test can set update_
        // or storedLogin_ after the flow is built, and can build a second flow from the same
        // ports.
        ports_.startSession = [this] {
            ++sessions_;
            return session_.begin();
        };
        ports_.fetchConfig = [this] { return config_.begin(); };
        ports_.loadAuth = [this] { return auth_.begin(); };
        ports_.packageInfo = [this] { return package_.begin(); };
        ports_.checkForUpdate = [this](const std::string& version) {
            checkedVersion_ = version;
            // This port answers at once, so there is no promise to complete between the loads and
            // the login decision.
            return update_;
        };
        ports_.hasStoredLogin = [this] { return storedLogin_; };
        ports_.checkLogin = [this] { return check_.begin(); };
        ports_.logout = [this] {
            // Clearing the flag makes logout visible to hasStoredLogin, as a real one would be. A
            // test that runs several flows must set it again.
            storedLogin_ = false;
            ++logouts_;
            return QtFuture::makeReadyFuture();
        };
        ports_.clearUsage = [this] { ++usageClears_; };
        ports_.autoImport = [this] {
            ++imports_;
            return import_.begin();
        };
        flow_ = std::make_unique<SplashFlow>(ports_);
    }
    // The echo setting belongs to the shared log, so it is restored for the tests that follow.
    void TearDown() override { diagnosticLog().setConsoleEcho(true); }

    // Start through the three loads with a configuration.
    void startLoaded() {
        // Set update_ and storedLogin_ before calling this: the last completed load carries the
        // flow past the update check and on to home or sign-in.
        flow_->start();
        finish(session_);
        finish(config_, std::optional<AppConfig>(AppConfig{}));
        finish(auth_);
        finish(package_, PackageInfo{"Tessarin", "com.bexlor.tessarin", "2.1.0", "9"});
    }

    SplashPorts ports_;
    std::unique_ptr<SplashFlow> flow_;
    Pending<void> session_, auth_;
    Pending<std::optional<AppConfig>> config_;
    Pending<PackageInfo> package_;
    Pending<ApiResponse> check_;
    Pending<bool> import_;
    std::optional<UpdateCheckResult> update_;
    std::string checkedVersion_;
    bool storedLogin_ = false;
    int sessions_ = 0, logouts_ = 0, usageClears_ = 0, imports_ = 0;
};

// Each row drops the condition that won in the row before and keeps the lower ones set. This fixes
// the precedence: loading, error, forced update, home, sign-in.
TEST(SplashScreenOrder, FirstMatchingScreenWins) {
    const UpdateCheckResult forced{true, true, "3.0.0", "", ""};
    struct Case {
        SplashState state;
        SplashScreen screen;
    };
    const std::vector<Case> cases = {
        {{true, true, true, forced, "boom", "x"}, SplashScreen::loading},
        {{false, true, true, forced, "boom", "x"}, SplashScreen::error},
        {{false, true, true, forced, std::nullopt, "x"}, SplashScreen::forcedUpdate},
        {{false, true, true, std::nullopt, std::nullopt, "x"}, SplashScreen::home},  // no result: no gate
        {{false, false, false, std::nullopt, std::nullopt, "x"}, SplashScreen::signIn},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(splashScreenOf(cases[i].state), cases[i].screen) << i;
}

// The scheme is compared without regard to case, and plain http passes only for a loopback host.
// The last row starts with the loopback address but names another host, so matching a prefix would
// not do.
TEST(SplashDownloadLink, OnlySecureOrLoopbackLinksOpen) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.com/app.exe", true}, {"HTTPS://example.com/x", true},
        {"http://127.0.0.1:47891/download", true}, {"http://localhost/x", true},
        {"http://example.com/app.exe", false}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false}, {"", false}, {"not a url", false},
        {"http://127.0.0.1.evil.com/x", false},
    };
    for (const auto& [url, openable] : cases) EXPECT_EQ(isOpenableDownloadUrl(url), openable) << url;
}

TEST_F(SplashFlowTest, MissingConfigurationShowsTheErrorAndReloadStartsAgain) {
    flow_->start();
    EXPECT_EQ(flow_->state().loadingText, "正在加载...");
    finish(session_);
    EXPECT_EQ(flow_->state().loadingText, "正在初始化...");
    // The load itself succeeds here but brings no configuration, which has its own message, unlike
    // a load that throws.
    finish(config_, std::optional<AppConfig>());
    finish(auth_);
    EXPECT_EQ(flow_->screen(), SplashScreen::loading);  // the three loads are awaited together
    finish(package_, PackageInfo{});
    EXPECT_EQ(flow_->screen(), SplashScreen::error);
    EXPECT_EQ(flow_->state().errorMessage, "无法加载应用配置，请检查网络连接");

    flow_->reload();
    EXPECT_EQ(flow_->screen(), SplashScreen::loading);
    EXPECT_EQ(sessions_, 2);  // a new diagnostic session
    finish(session_);
    EXPECT_EQ(flow_->state().loadingText, "正在初始化...");
    // Checked apart from the screen, because loading outranks error and would hide a message left
    // over from the first run.
    EXPECT_FALSE(flow_->state().errorMessage.has_value());
}

TEST_F(SplashFlowTest, AFailingLoadFailsTheStartAfterAllHaveFinished) {
    flow_->start();
    finish(session_);
    // The failure comes first on purpose: the flow must still wait for the other two loads before
    // it shows the error.
    failWith(auth_, "keychain locked");
    finish(config_, std::optional<AppConfig>(AppConfig{}));
    EXPECT_EQ(flow_->screen(), SplashScreen::loading);
    finish(package_, PackageInfo{});
    EXPECT_EQ(flow_->screen(), SplashScreen::error);
    ASSERT_TRUE(flow_->state().errorMessage.has_value());
    // rfind with position 0 tests only the start of the text, so this means "begins with".
    EXPECT_EQ(flow_->state().errorMessage->rfind("初始化失败: ", 0), 0u);
    EXPECT_NE(flow_->state().errorMessage->find("keychain locked"), std::string::npos);
}

TEST_F(SplashFlowTest, ForcedUpdateIsFinalForTheRun) {
    update_ = UpdateCheckResult{true, true, "3.0.0", "", ""};
    // With a stored login the flow would otherwise reach home and start its sync, so the checks
    // below show that the gate comes first.
    storedLogin_ = true;
    startLoaded();
    EXPECT_EQ(checkedVersion_, "2.1.0");
    EXPECT_EQ(flow_->screen(), SplashScreen::forcedUpdate);
    EXPECT_EQ(flow_->state().updateResult->latestVersion, "3.0.0");
    EXPECT_EQ(ports_.autoImport ? imports_ : -1, 0);
    // A default-constructed QFuture is not valid, so this says that no background sync was ever
    // started.
    EXPECT_FALSE(flow_->backgroundSync().isValid());
}

TEST_F(SplashFlowTest, RefusedStoredLoginFallsBackToSignIn) {
    for (const int status : {401, 403}) {
        // The refusal in the first pass logs out and clears this flag, so the second pass needs it
        // set again, along with fresh counters and a new flow.
        storedLogin_ = true;
        logouts_ = usageClears_ = imports_ = 0;
        flow_ = std::make_unique<SplashFlow>(ports_);
        // A capture for each pass keeps the line logged for 401 from satisfying the check for 403.
        test::LogCapture log;
        startLoaded();
        EXPECT_EQ(flow_->screen(), SplashScreen::home) << "home shows at once";
        finish(check_, ApiResponse::fromError(ApiFailureKind::badResponse, status, nullptr, "refused"));
        EXPECT_TRUE(flow_->backgroundSync().isFinished());
        EXPECT_EQ(flow_->screen(), SplashScreen::signIn) << status;
        EXPECT_EQ(logouts_, 1);
        EXPECT_EQ(usageClears_, 1);
        EXPECT_FALSE(storedLogin_);
        EXPECT_EQ(imports_, 0);
        EXPECT_TRUE(wrote(log, "[WARN] [Auth] local auth invalid"));
    }
}

TEST_F(SplashFlowTest, AnythingButARefusalKeepsTheLoginAndHome) {
    // Only 401 and 403 count as a refusal. No status at all, a 502, and a 200 whose body says
    // "fail" must all leave the login alone.
    const std::vector<std::pair<std::string, ApiResponse>> cases = {
        {"unreachable", ApiResponse::fromError(ApiFailureKind::connection, std::nullopt, nullptr, "refused")},
        {"time-out", ApiResponse::fromError(ApiFailureKind::receiveTimeout, std::nullopt, nullptr, "timed out")},
        {"server error", ApiResponse::fromError(ApiFailureKind::badResponse, 502, nullptr, "bad gateway")},
        {"200 fail", ApiResponse::fromResponse(200, ApiJson{{"status", "fail"}, {"message", "nope"}})},
    };
    for (const auto& [name, answer] : cases) {
        storedLogin_ = true;
        logouts_ = usageClears_ = imports_ = 0;
        flow_ = std::make_unique<SplashFlow>(ports_);
        test::LogCapture log;
        startLoaded();
        finish(check_, answer);
        EXPECT_TRUE(flow_->backgroundSync().isFinished()) << name;
        EXPECT_EQ(flow_->screen(), SplashScreen::home) << name;
        EXPECT_TRUE(storedLogin_) << name;
        // The counters only grow from 0, so a sum of 0 means that none of the three ports was
        // called.
        EXPECT_EQ(logouts_ + usageClears_ + imports_, 0) << name;
        EXPECT_TRUE(wrote(log, "[WARN] [Splash] background sync failed error=")) << name;
    }
}

TEST_F(SplashFlowTest, AcceptedLoginSyncsTheSubscriptionInTheBackground) {
    storedLogin_ = true;
    test::LogCapture log;
    startLoaded();
    finish(check_, ApiResponse::fromResponse(200, ApiJson{{"status", "success"}, {"data", true}}));
    EXPECT_EQ(imports_, 1);
    // The sync is finished only when the import has answered, not as soon as the login is
    // accepted.
    EXPECT_FALSE(flow_->backgroundSync().isFinished());
    // An import that answers false still ends the sync, and the success line is expected all the
    // same.
    finish(import_, false);
    EXPECT_TRUE(flow_->backgroundSync().isFinished());
    EXPECT_EQ(flow_->screen(), SplashScreen::home);
    for (const char* line : {"[INFO] [Splash] background sync start", "[INFO] [Splash] background subscribe sync start",
                             "[INFO] [Splash] background sync success"})
        EXPECT_TRUE(wrote(log, line)) << line;
}

TEST_F(SplashFlowTest, SignInWaitsForTheImportEvenWhenItFails) {
    startLoaded();
    EXPECT_EQ(flow_->screen(), SplashScreen::signIn);
    auto signedIn = flow_->onLoginSuccess();
    EXPECT_EQ(flow_->screen(), SplashScreen::loading);
    EXPECT_EQ(flow_->state().loadingText, "正在同步订阅...");
    // Pumping the loop without an answer shows that the flow really waits for the import and does
    // not move on by itself.
    settle();
    EXPECT_EQ(flow_->screen(), SplashScreen::loading);
    failWith(import_, "subscription fetch failed");
    // The import's exception is absorbed: the future finishes and the user still gets to home.
    EXPECT_TRUE(signedIn.isFinished());
    EXPECT_EQ(flow_->screen(), SplashScreen::home);

    flow_->logout();
    // There is no settle() before this check, so the screen must have changed by the time logout()
    // returns.
    EXPECT_EQ(flow_->screen(), SplashScreen::signIn);
}

TEST_F(SplashFlowTest, AnswersOfAnEarlierRunAreIgnored) {
    flow_->start();
    finish(session_);
    // The copy keeps the first run's promise alive and within reach; config_ itself gets a new one
    // when the second run asks for the configuration.
    auto staleConfig = config_;
    flow_->reload();
    finish(session_);
    // An empty configuration would bring up the error screen if the flow accepted it, so staying
    // on loading proves that the late answer was dropped.
    finish(staleConfig, std::optional<AppConfig>());  // the first run's answer comes late
    EXPECT_EQ(flow_->screen(), SplashScreen::loading);
}

}  // namespace
}  // namespace tessarin
