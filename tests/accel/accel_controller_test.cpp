// The service controller over the action holders and the core fake: the
// start's system-proxy rule, the update result's dialogs and download
// address and the runs.
#include "accel/module/accel_controller.h"

#include "accel/config/app_config_service.h"
#include "platform/recording_url_launcher.h"
#include "providers/actions_fixture.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Answers each update dialog with `answer` and records what was shown.
class FakeUpdateDialogs final : public UpdateDialogs {
public:
    // An empty optional stands for a dialog that was dismissed, as against true for accepted and
    // false for cancelled.
    std::optional<bool> answer;
    std::vector<UpdateCheckResult> updates;
    std::vector<bool> results;  // error or not

    QFuture<std::optional<bool>> showUpdate(const UpdateCheckResult& result) override {
        updates.push_back(result);
        return QtFuture::makeReadyFuture(answer);
    }
    QFuture<void> showResult(bool error) override {
        results.push_back(error);
        return readyVoid();
    }
};

class AccelControllerTest : public test::ActionsTest {
protected:
    // The base SetUp has to come first, as the holders written here are reached through the
    // fixture's container.
    void SetUp() override {
        test::ActionsTest::SetUp();
        container->holder(coreStatusProvider).setState(CoreStatus::connected);
        container->holder(initProvider).setState(true);
    }
    // Each call builds a new controller over the same container, dialogs and launcher, so a test
    // can use a fresh one for each step and still see the combined effect. The controller gets
    // pointers to the fixture's members, which therefore have to outlive it.
    AccelController controller() {
        AccelController::Deps deps;
        deps.container = container.get();
        deps.dialogs = &dialogs;
        deps.launcher = &launcher;
        deps.scheduler = &scheduler;
        // Only warnings are kept, so other log output cannot make a test see a refusal.
        deps.log = [this](LogLevel level, const std::string& text) {
            if (level == LogLevel::warning) warnings.push_back(text);
        };
        return AccelController(deps);
    }
    static UpdateCheckResult update(const std::string& url, bool force = false) {
        UpdateCheckResult r;
        r.hasUpdate = true;
        r.forceUpdate = force;
        r.latestVersion = "2.0.0";
        r.downloadUrl = url;
        return r;
    }

    FakeUpdateDialogs dialogs;
    RecordingUrlLauncher launcher;
    std::vector<std::string> warnings;
};

// The other network settings get explicit values so that the comparison of the whole NetworkProps
// also shows a start that rewrites one of them. The two states from SetUp are written again
// because start(settings) runs after it.
TEST_F(AccelControllerTest, StartSwitchesTheSystemProxyOnFirstAndStopLeavesTheSettingAlone) {
    settings.networkProps.systemProxy = false;
    settings.networkProps.bypassDomain = {"intranet.local"};
    settings.networkProps.routeMode = RouteMode::bypassPrivate;
    settings.networkProps.autoSetSystemDns = false;
    settings.networkProps.appendSystemDns = true;
    start(settings);
    container->holder(coreStatusProvider).setState(CoreStatus::connected);
    container->holder(initProvider).setState(true);
    // Holds the number of startListener calls at the moment the proxy first turns on. It stays
    // empty if that never happens, and an empty optional does not equal 0, so the check below
    // fails in that case as well.
    std::optional<int> listenersWhenSwitched;
    kept.push_back(container->listen(networkSettingProvider, [&](const auto&, const NetworkProps& next) {
        if (next.systemProxy && !listenersWhenSwitched) listenersWhenSwitched = core.count("startListener");
    }));

    finish(controller().updateStatus(true));
    NetworkProps expected = settings.networkProps;
    expected.systemProxy = true;
    EXPECT_EQ(container->read(networkSettingProvider), expected);
    EXPECT_EQ(listenersWhenSwitched, 0) << "the switch comes before the start";
    EXPECT_TRUE(setup().startTimeMs().has_value());

    // A stop changes nothing, even after the user turned the switch off again.
    NetworkProps off = expected;
    // The setting differs here from what the start wrote, so a stop that restored or rewrote it
    // would show.
    off.systemProxy = false;
    container->holder(networkSettingProvider).setState(off);
    finish(controller().updateStatus(false));
    EXPECT_EQ(container->read(networkSettingProvider), off);
    EXPECT_FALSE(setup().startTimeMs().has_value());
}

TEST_F(AccelControllerTest, ModeAndPageGoThroughTheirHolders) {
    auto c = controller();
    c.toPage(PageLabel::plans);
    EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::plans);
    c.changeMode(Mode::global);
    EXPECT_EQ(container->read(patchClashConfigProvider).mode, Mode::global);
}

TEST_F(AccelControllerTest, AnUpdateOpensItsAddressOnlyWhenChosenAndSafe) {
    struct Case {
        const char* name;
        std::string url;
        std::optional<bool> answer;
        bool opened;
        bool warned;
    };
    const std::vector<Case> cases{
        {"https chosen", "https://dl.example.com/app.exe", true, true, false},
        {"loopback http chosen", "http://127.0.0.1:8080/app.exe", true, true, false},
        {"plain http elsewhere", "http://dl.example.com/app.exe", true, false, true},
        {"a local file", "file:///etc/passwd", true, false, true},
        {"a script", "javascript:alert(1)", true, false, true},
        {"cancelled", "https://dl.example.com/app.exe", false, false, false},
        {"dismissed", "https://dl.example.com/app.exe", std::nullopt, false, false},
        {"no address", "", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the answer along with the records, so it has to come before the answer is set.
        // The object keeps its address, which is what the controllers hold.
        dialogs = {};
        launcher.opened.clear();
        warnings.clear();
        dialogs.answer = c.answer;
        // Error handling is on, yet no result dialog may follow, because the update dialog takes
        // its place.
        finish(controller().checkUpdateResultHandle(update(c.url), true));
        ASSERT_EQ(dialogs.updates.size(), 1u);
        EXPECT_EQ(dialogs.updates[0].downloadUrl, c.url);
        EXPECT_TRUE(dialogs.results.empty()) << "an update shows no result dialog";
        EXPECT_EQ(launcher.opened.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(launcher.opened[0], QUrl(QString::fromStdString(c.url)));
        }
        EXPECT_EQ(!warnings.empty(), c.warned);
    }
}

// The recorded bool is the dialog's error flag: false for being up to date, true for a missing
// configuration. With handleError off, both cases show nothing.
TEST_F(AccelControllerTest, WithoutAnUpdateTheResultDialogShowsOnlyWhenErrorsAreHandled) {
    UpdateCheckResult current;
    current.latestVersion = "1.0.0";
    struct Case {
        const char* name;
        std::optional<UpdateCheckResult> result;
        bool handleError;
        std::vector<bool> shown;
    };
    const std::vector<Case> cases{
        {"up to date, handled", current, true, {false}},
        {"up to date, automatic", current, false, {}},
        {"no configuration, handled", std::nullopt, true, {true}},
        {"no configuration, automatic", std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs = {};
        finish(controller().checkUpdateResultHandle(c.result, c.handleError));
        EXPECT_TRUE(dialogs.updates.empty());
        EXPECT_EQ(dialogs.results, c.shown);
        EXPECT_TRUE(launcher.opened.empty());
    }
}

TEST_F(AccelControllerTest, TheLoadingRunHoldsTheProxiesFlagAndAFailureGivesNone) {
    auto c = controller();
    // A promise that is started but not finished keeps the run in progress, so the loading flag
    // can be read in the middle of it.
    QPromise<int> held;
    held.start();
    auto running = c.safeRun<int>([&] { return held.future(); }, true);
    pump();
    EXPECT_TRUE(container->read(loadingProvider(LoadingTag::proxies)));
    held.addResult(7);
    held.finish();
    EXPECT_EQ(finish(running), 7);
    // The flag is read again only after another 1100 ms on the fixture's clock, so the test does
    // not require it to fall at the moment the result arrives.
    elapse(1100ms);
    EXPECT_FALSE(container->read(loadingProvider(LoadingTag::proxies)));

    // The exception does not reach the caller: the run gives an empty optional, and its text
    // appears in exactly one notice.
    auto failed = c.safeRun<int>(
        [] { return failedFuture<int>(std::make_exception_ptr(std::runtime_error("panel unreachable"))); }, false,
        true, std::string("Sync"));
    EXPECT_EQ(finish(failed), std::nullopt);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("panel unreachable"), std::string::npos);
}

// The check falls back to the held configuration when the fresh fetch
// fails; with none held, the button's check reports the error.
TEST_F(AccelControllerTest, TheCheckComparesTheHeldConfigurationOrReportsItsAbsence) {
    // Nothing is expected to listen on this address, so the fetch fails and the outcome depends on
    // the held configuration alone.
    AppConfigService::setConfigUrls({"http://127.0.0.1:9/closed"});
    AppConfig config;
    config.version.windows = "9.0.0";
    config.download = "https://dl.example.com/app.exe";
    // With an argument this installs a held configuration; the call without one further down
    // removes it.
    AppConfigService::resetForTest(config);
    finish(controller().checkForUpdate("1.0.0"));
    ASSERT_EQ(dialogs.updates.size(), 1u);
    EXPECT_EQ(dialogs.updates[0].latestVersion, "9.0.0");

    dialogs = {};
    AppConfigService::resetForTest();
    // The records are not cleared between this check and the next, so the single true at the end
    // shows that the first added nothing and the second added one error.
    finish(controller().checkForUpdate("1.0.0"));
    EXPECT_TRUE(dialogs.results.empty()) << "the automatic check says nothing";
    finish(controller().checkForUpdate("1.0.0", true));
    EXPECT_EQ(dialogs.results, std::vector<bool>{true});
}

// The call itself stands outside EXPECT_THROW, so the error has to arrive through the future.
// waitForFinished then rethrows it as std::logic_error.
TEST_F(AccelControllerTest, SyncWithoutTheServiceFailsClearly) {
    auto sync = controller().updateProfileWithLatestUrl(Profile{});
    EXPECT_TRUE(test::waitFor(sync));
    EXPECT_THROW(sync.waitForFinished(), std::logic_error);
}

}  // namespace
}  // namespace tessarin
