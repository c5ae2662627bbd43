/*
 * Drives an AppStateManager by hand and counts the actions it sets off. A test changes a value
 * through its holder in the container, and the manager's watches answer either at once or, for the
 * Wi-Fi suspension, after a debounced wait that passes only when the test advances the scheduler.
 * Work put off to the next frame runs when the test calls frame(). What should count as the
 * initial state has to be set before start(), since values present then trigger nothing.
 */
#include "manager/app_state_manager.h"

#include "common/scheduler.h"
#include "common/timing.h"
#include "providers/app_services.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "support/fake_services.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class AppStateManagerTest : public ::testing::Test {
protected:
    // The excluded networks are fixed to "cafe", so in these tests joining "cafe" suspends and any
    // other name, such as "home", does not.
    AppStateManagerTest()
        : debouncer(scheduler),
          container({excludeSSIDsProvider.overrideWithValue({"cafe"})}) {}

    AppStateActions recorders() {
        AppStateActions a;
        // Each simple action just raises the counter of its name. The two listener actions go
        // through listener() because they must return a future.
        auto count = [this](const char* name) { return [this, name] { ++calls[name]; }; };
        a.startNetworkCheck = count("startCheck");
        a.savePreferences = count("savePreferences");
        a.updateGroups = count("updateGroups");
        a.checkPermissions = count("checkPermissions");
        a.resumeRender = count("resumeRender");
        a.tryCheckIp = count("tryCheckIp");
        a.updateBrightness = count("updateBrightness");
        a.startListener = [this] { return listener("startListener"); };
        a.stopListener = [this] { return listener("stopListener"); };
        return a;
    }
    // Counts the call before deciding on its outcome, so a failed attempt is counted too. The
    // failure travels inside the future and is not thrown at the caller.
    QFuture<bool> listener(const char* name) {
        ++calls[name];
        if (listenerFails) return QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::runtime_error("core is gone")));
        return QtFuture::makeReadyFuture(true);
    }
    void start() {
        manager = std::make_unique<AppStateManager>(container, recorders(), frames, debouncer);
        manager->start();
    }
    // Asking for a name that was never called adds it to the map with 0, so calls.empty() has to
    // be checked before the first count().
    int count(const char* name) { return calls[name]; }
    // The counter that asks for an IP check. The suspend action raises it once the listener call
    // has succeeded.
    std::int64_t checks() { return container.read(checkIpNumProvider); }
    void ssid(std::optional<std::string> value) { container.holder(currentSSIDProvider).setState(std::move(value)); }
    // Moves the clock and then runs the event loop, so that anything a due timer has queued there
    // is finished before the expectations.
    void advance(std::chrono::milliseconds by) {
        scheduler.advance(by);
        QCoreApplication::processEvents();
    }

    // The order of members matters: the scheduler is built before the debouncer that takes it, and
    // the manager is destroyed before the container, frames, debouncer and scheduler it was given.
    ManualScheduler scheduler;
    Debouncer debouncer;
    test::ManualFrameTasks frames;
    StateContainer container;
    std::unique_ptr<AppStateManager> manager;
    std::map<std::string, int> calls;
    bool listenerFails = false;
};

TEST_F(AppStateManagerTest, WatchesFireForLaterChangesOnlyNeverForThePresentValue) {
    container.holder(initProvider).setState(true);  // a check would be due for this value
    start();
    EXPECT_TRUE(calls.empty());

    // Each row changes one input and says which actions that sets off.
    struct Row {
        const char* name;
        std::function<void()> change;
        std::map<std::string, int> expected;
    };
    // The rows run in sequence on one container, and each starts from what the last one left: the
    // third relies on init having been set to false by the second.
    const std::vector<Row> rows = {
        {"counter while init and detection shown", [&] { container.holder(checkIpNumProvider).add(); },
         {{"startCheck", 1}}},
        {"init falls", [&] { container.holder(initProvider).setState(false); }, {}},
        {"counter while not init", [&] { container.holder(checkIpNumProvider).add(); }, {}},
        {"detection item removed",
         [&] {
             // Setting init back to true may set off a check of its own. Clearing the counters
             // afterwards leaves just the effect of the new widget list, which saves the settings
             // but starts no check.
             container.holder(initProvider).setState(true);
             calls.clear();
             container.holder(appSettingProvider).update([](AppSettingProps p) {
                 p.dashboardWidgets = {DashboardWidget::trafficUsage};
                 return p;
             });
         },
         {{"savePreferences", 1}}},
        {"sort counter", [&] { container.holder(sortNumProvider).add(); }, {{"updateGroups", 1}}},
        {"proxies page", [&] { container.holder(currentPageLabelProvider).setState(PageLabel::proxies); },
         {{"updateGroups", 1}}},
        {"same page again", [&] { container.holder(currentPageLabelProvider).setState(PageLabel::proxies); }, {}},
        {"any setting", [&] {
             // Adds to the old value so that the setting really changes, since setting an equal
             // value, as in the row before, sets off nothing.
             container.holder(windowSettingProvider).update([](WindowProps w) {
                 w.left = w.left.value_or(0) + 10;
                 return w;
             });
         },
         {{"savePreferences", 1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        row.change();
        std::map<std::string, int> seen;
        for (const auto& [name, n] : calls)
            if (n) seen[name] = n;
        EXPECT_EQ(seen, row.expected);
    }
}

TEST_F(AppStateManagerTest, JoiningAndLeavingAnExcludedWifiWhileStartedStopsAndStartsTheListener) {
    // A run time of 0 already means started. Stopped is the absence of a value.
    container.holder(runTimeProvider).setState(0);
    start();
    ssid("cafe");
    // Pins the wait at 600 ms from both sides: nothing after 599, the stop one millisecond later.
    advance(599ms);
    EXPECT_EQ(count("stopListener"), 0);
    advance(1ms);
    EXPECT_EQ(count("stopListener"), 1);
    EXPECT_EQ(checks(), 1);

    ssid("home");
    advance(600ms);
    EXPECT_EQ(count("startListener"), 1);
    EXPECT_EQ(checks(), 2);
}

TEST_F(AppStateManagerTest, TheSuspendWaitKeepsTheValueOfTheChangeThatArmedIt) {
    container.holder(runTimeProvider).setState(0);
    start();
    ssid("cafe");  // suspended: a stop is armed
    advance(300ms);
    // The run time goes first, so the change of network finds the manager stopped. It arms no new
    // wait and does not cancel the one begun by "cafe".
    container.holder(runTimeProvider).setState(std::nullopt);  // stopped: the next change arms nothing
    ssid(std::nullopt);
    // Makes sure that the value has turned to false by now. Had the wait read it again at its end,
    // it would have started the listener instead.
    ASSERT_FALSE(container.read(suspendProvider));
    advance(300ms);
    EXPECT_EQ(count("stopListener"), 1) << "the armed value, not the one read at the end";
    EXPECT_EQ(count("startListener"), 0);

    // A burst keeps only its last change.
    container.holder(runTimeProvider).setState(0);
    // "home" comes 100 ms into the wait and begins it anew, so the action falls due at 700 ms. The
    // stop count stays at the 1 from above and just a start is added.
    ssid("cafe");
    advance(100ms);
    ssid("home");
    advance(600ms);
    EXPECT_EQ(count("stopListener"), 1);
    EXPECT_EQ(count("startListener"), 1);
}

TEST_F(AppStateManagerTest, WhileStoppedAnExcludedWifiDoesNothingNowOrAfterTheStart) {
    start();
    ssid("cafe");
    advance(600ms);
    container.holder(runTimeProvider).setState(0);
    advance(600ms);
    EXPECT_EQ(count("stopListener") + count("startListener"), 0);
    EXPECT_EQ(checks(), 0);
}

TEST_F(AppStateManagerTest, AFailingListenerCallEndsTheSuspendActionBeforeTheCheck) {
    container.holder(runTimeProvider).setState(0);
    // Each listener call from here on returns a failed future, so the stop is attempted but the IP
    // check that should follow it is not made.
    listenerFails = true;
    start();
    ssid("cafe");
    advance(600ms);
    EXPECT_EQ(count("stopListener"), 1);
    EXPECT_EQ(checks(), 0);
}

TEST_F(AppStateManagerTest, ResumingChecksPermissionsResumesRenderingAndChecksTheIpAfterTheNextFrame) {
    start();
    for (auto state : {AppLifecycleState::inactive, AppLifecycleState::hidden, AppLifecycleState::paused}) {
        manager->onLifecycleChanged(state);
    }
    EXPECT_TRUE(calls.empty()) << "only the resumed state acts";
    EXPECT_EQ(frames.pendingCount(), 0u);

    manager->onLifecycleChanged(AppLifecycleState::resumed);
    EXPECT_EQ(count("checkPermissions"), 1);
    EXPECT_EQ(count("resumeRender"), 1);
    // The IP check waits for the next frame, while the other two actions have already run.
    EXPECT_EQ(count("tryCheckIp"), 0);
    frames.frame();
    EXPECT_EQ(count("tryCheckIp"), 1);

    // Queues a second check and then destroys the manager before the frame comes. The task must
    // notice this, so the count stays at 1.
    manager->onLifecycleChanged(AppLifecycleState::resumed);
    manager.reset();
    frames.frame();  // the manager is gone: nothing runs
    EXPECT_EQ(count("tryCheckIp"), 1);

    EXPECT_EQ(lifecycleStateOf(Qt::ApplicationActive), AppLifecycleState::resumed);
    EXPECT_EQ(lifecycleStateOf(Qt::ApplicationSuspended), AppLifecycleState::paused);
    EXPECT_EQ(toString(AppLifecycleState::resumed), "AppLifecycleState.resumed");
}

// Tells changes when the test says so, while the context lives.
class ChangingBrightness final : public PlatformBrightness {
public:
    QFuture<Brightness> currentBrightness() override { return QtFuture::makeReadyFuture(Brightness::dark); }
    void watchChanges(QObject* context, std::function<void()> onChange) override {
        context_ = context;
        onChange_ = std::move(onChange);
    }
    void change() {
        // The context becomes null when its object is destroyed, and from then on the stored
        // callback is no longer called.
        if (context_) onChange_();
    }

private:
    QPointer<QObject> context_;
    std::function<void()> onChange_;
};

TEST_F(AppStateManagerTest, ABrightnessChangeUpdatesTheThemeBrightness) {
    ChangingBrightness brightness;
    start();
    // The manager has to pass a context that ends with it, which is what keeps the change after
    // reset() from being counted.
    manager->followBrightness(brightness);
    brightness.change();
    brightness.change();
    EXPECT_EQ(count("updateBrightness"), 2);
    manager.reset();
    brightness.change();
    EXPECT_EQ(count("updateBrightness"), 2);
}

}  // namespace
}  // namespace tessarin
