/*
 * Drives the starting, stopping and restarting of a core through the action objects, then checks
 * the providers' state and the calls a fake core has recorded. GoogleTest builds a new fixture for
 * each test, so every test begins with the core marked connected and with start-up not yet marked
 * finished. To look at a half-done action, a test holds a core call, moves time on with elapse or
 * pump, and then releases the call. Clearing the recorded calls splits a test into phases, so
 * later counts cover only what happened since.
 */
#include "providers/actions/setup_action.h"

#include "providers/actions_fixture.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/network_state.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class StartRoadTest : public test::ActionsTest {
protected:
    void SetUp() override {
        test::ActionsTest::SetUp();
        // Set after the base set-up, so a test changes the status only when it needs another one,
        // as the start on a disconnected core does.
        container->holder(coreStatusProvider).setState(CoreStatus::connected);
    }
    // The start-up sequence has finished on a connected core.
    void started() { container->holder(initProvider).setState(true); }
};

// The second start comes 200 ms after the first, before the configuration has been applied, and
// the two share one application. The listener is not merged in the same way: each start asks for
// it, hence two startListener calls against one setupConfig.
TEST_F(StartRoadTest, TwoStartsWithinTheWaitKeepTheFirstStartTimeAndApplyOnce) {
    started();
    finish(setup().updateStatus(true));
    const auto firstStart = setup().startTimeMs();
    ASSERT_TRUE(firstStart.has_value());
    // Zero and none are different answers: 0 means started just now, while none means not running.
    EXPECT_EQ(runTime(), 0);
    elapse(200ms);
    finish(setup().updateStatus(true));
    EXPECT_EQ(setup().startTimeMs(), firstStart);
    elapse(600ms);
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_EQ(core.count("startListener"), 2);
    // One tick: one sample a second.
    core.clearCalls();
    // Three seconds give three samples. Two starts that each left a tick behind would give six.
    elapse(3000ms);
    EXPECT_EQ(core.count("getTraffic"), 3);
    EXPECT_EQ(core.count("getTotalTraffic"), 3);
    EXPECT_GE(*runTime(), 3000);
}

// started() is deliberately not called. The start still finishes instead of waiting for start-up,
// and it is not remembered either: a second later nothing has reached the core and no tick is
// armed.
TEST_F(StartRoadTest, AStartBeforeTheEndOfStartUpDoesNothing) {
    finish(setup().updateStatus(true));
    elapse(1000ms);
    EXPECT_EQ(core.count("startListener"), 0);
    EXPECT_EQ(core.count("setupConfig"), 0);
    EXPECT_EQ(runTime(), std::nullopt);
    EXPECT_FALSE(setup().tickArmed());
}

TEST_F(StartRoadTest, AStartWhileDisconnectedRestartsTheCoreAndStarts) {
    started();
    core.setCompleted(false);
    container->holder(coreStatusProvider).setState(CoreStatus::disconnected);
    // Parks the start after the core is back but before its configuration is in place, so the
    // states between the two can be checked.
    core.hold("setupConfig");
    auto starting = setup().updateStatus(true);
    // Longer than the 300 ms that connecting takes at the least, so the restart has got as far as
    // the held call.
    elapse(400ms);
    // Restarted: a core known to be gone is not waited for.
    EXPECT_EQ(core.argumentsOf("shutdown"), std::vector<std::string>{"false"});
    EXPECT_EQ(core.count("preload"), 1);
    EXPECT_EQ(container->read(coreStatusProvider), CoreStatus::connected);
    ASSERT_EQ(core.heldCount("setupConfig"), 1u);
    // The run already counts as started while setupConfig is still pending; the start time does
    // not wait for the configuration.
    EXPECT_EQ(runTime(), 0);
    core.release("setupConfig");
    finish(starting);
    elapse(2000ms);
    EXPECT_GE(*runTime(), 2000);
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_FALSE(globalState().needsInitStatus);
}

// A stop clears the run time, the start time and both traffic states, but shuts down only the
// listener. The core process stays up, so shutdown must not be called.
TEST_F(StartRoadTest, StopResetsTheRunAndLeavesTheCoreRunning) {
    started();
    finish(setup().updateStatus(true));
    elapse(1000ms);
    // Both traffic states get non-empty values first; otherwise the checks after the stop would
    // pass even if nothing had been reset.
    container->holder(trafficsProvider).addTraffic(Traffic{1, 2});
    container->holder(totalTrafficProvider).setState(Traffic{3, 4});
    // Read after the start, so that the expected increase of one belongs to the stop alone.
    const auto ipChecks = checkIpNum();
    finish(setup().updateStatus(false));
    EXPECT_EQ(runTime(), std::nullopt);
    EXPECT_EQ(setup().startTimeMs(), std::nullopt);
    EXPECT_TRUE(container->read(trafficsProvider).list().empty());
    EXPECT_EQ(container->read(totalTrafficProvider), Traffic{});
    EXPECT_EQ(core.count("stopListener"), 1);
    EXPECT_EQ(core.count("resetTraffic"), 1);
    EXPECT_EQ(core.count("shutdown"), 0);
    EXPECT_EQ(checkIpNum(), ipChecks + 1);
    core.clearCalls();
    elapse(3000ms);
    EXPECT_EQ(core.count("getTraffic"), 0);  // no tick
}

// The restart comes 1500 ms into the run. Keeping the start time means the run time goes on from
// there: 1500 + 3000 gives at least 4500, where a reset would give about 3000.
TEST_F(StartRoadTest, ARestartWhileStartedLeavesOneTickAndKeepsTheStartTime) {
    started();
    finish(setup().updateStatus(true));
    elapse(1500ms);
    const auto firstStart = setup().startTimeMs();
    finish(coreAction().restartCore());
    EXPECT_EQ(core.argumentsOf("shutdown"), std::vector<std::string>{"true"});
    EXPECT_EQ(setup().startTimeMs(), firstStart);
    // One application from the start and one from the restart, since the restarted core has to be
    // given its configuration again.
    EXPECT_EQ(core.count("setupConfig"), 2);
    core.clearCalls();
    elapse(3000ms);
    // A second tick left over from before the restart would double this to six.
    EXPECT_EQ(core.count("getTraffic"), 3);
    EXPECT_GE(*runTime(), 4500);
}

TEST_F(StartRoadTest, ARestartWhileStoppedAppliesAndStaysStopped) {
    finish(coreAction().restartCore());
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_EQ(core.count("startListener"), 0);
    EXPECT_EQ(runTime(), std::nullopt);
}

// Holding shutdown keeps the first restart in progress while two more are asked for. They join it
// rather than queue up, but the start wanted by the second is carried over to the shared restart.
TEST_F(StartRoadTest, OneRestartAtATime) {
    core.hold("shutdown");
    auto first = coreAction().restartCore();
    auto second = coreAction().restartCore(true);
    auto third = coreAction().restartCore();
    pump();
    EXPECT_EQ(core.count("shutdown"), 1);
    core.release("shutdown");
    finish(first);
    finish(second);
    finish(third);
    // One core brought up; the start asked for meanwhile still happens, once.
    EXPECT_EQ(core.count("shutdown"), 1);
    EXPECT_EQ(core.count("preload"), 1);
    // started() is not called in this test, so a start asked for through a restart goes ahead
    // where a plain updateStatus(true) would be ignored.
    EXPECT_EQ(core.count("startListener"), 1);
    EXPECT_EQ(runTime(), 0);
    core.clearCalls();
    // A start asked for while one is already started is not repeated.
    core.hold("shutdown");
    auto again = coreAction().restartCore();
    auto startToo = coreAction().restartCore(true);
    core.release("shutdown");
    finish(again);
    finish(startToo);
    EXPECT_EQ(core.count("preload"), 1);
    // The shared restart applies the configuration once. Had the requested start been carried out
    // on top of it, there would be a second application.
    EXPECT_EQ(core.count("setupConfig"), 1);
}

// An initial start goes ahead without started(). It fails in two ways, by an error text returned
// from setupConfig or by an exception from getConfig, and both must undo the start completely and
// show the user exactly one notice.
TEST_F(StartRoadTest, AnInitialStartWhoseSetUpFailsIsNoStart) {
    struct Case {
        const char* name;
        std::function<void(test::FakeCoreOperations&)> script;
        std::string notice;
    };
    const std::vector<Case> cases{
        {"refused", [](test::FakeCoreOperations& c) { c.answer("setupConfig", std::string("bad rule")); },
         "bad rule"},
        {"generation failed", [](test::FakeCoreOperations& c) { c.fail("getConfig", "unreadable profile"); },
         "unreadable profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so notices and calls left by the first would otherwise be
        // counted in the second.
        notices.clear();
        core.clearCalls();
        c.script(core);
        finish(setup().updateStatus(true, true));
        elapse(2000ms);
        EXPECT_EQ(runTime(), std::nullopt);
        EXPECT_FALSE(setup().tickArmed());
        EXPECT_EQ(setup().startTimeMs(), std::nullopt);
        EXPECT_EQ(core.count("getTraffic"), c.notice == "bad rule" ? 1 : 0);  // only the start's own sample
        EXPECT_EQ(core.count("stopListener"), 1);
        EXPECT_EQ(notices, std::vector<std::string>{c.notice});
    }
}

// needsInitStatus is cleared by a start, not by applying the configuration. The first call applies
// without starting and leaves it set, so the second call, now with autoRun on, still runs and
// starts. The third finds it cleared and only logs that it was cancelled.
TEST_F(StartRoadTest, InitStatusRunsOnceAndAppliesWithoutStartingWhenNotSetToRun) {
    finish(setup().initStatus());
    EXPECT_EQ(core.count("setupConfig"), 1);
    EXPECT_EQ(runTime(), std::nullopt);
    EXPECT_TRUE(globalState().needsInitStatus);

    container->holder(appSettingProvider).update([](AppSettingProps a) {
        a.autoRun = true;
        return a;
    });
    finish(setup().initStatus());
    EXPECT_FALSE(globalState().needsInitStatus);
    EXPECT_EQ(runTime(), 0);
    core.clearCalls();
    test::LogCapture logs;
    finish(setup().initStatus());
    EXPECT_EQ(core.count("setupConfig"), 0);
    const auto lines = logs.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[APP] init status cancel"), lines.end());
}

// --- the tick's samples -----------------------------------------------------------------------

TEST_F(StartRoadTest, ATickSkipsItsSampleWhileThePreviousIsInFlight) {
    started();
    container->holder(appSettingProvider).update([](AppSettingProps a) {
        a.onlyStatisticsProxy = true;
        return a;
    });
    finish(setup().updateStatus(true));
    elapse(600ms);
    // Drops the sample taken by the start itself, so that the counts below belong to the tick.
    core.clearCalls();
    core.hold("getTraffic");
    elapse(3000ms);
    EXPECT_EQ(core.count("getTraffic"), 1);
    core.release("getTraffic");
    // Lets the released sample complete, so the next tick no longer finds one in flight.
    pump();
    elapse(1000ms);
    EXPECT_EQ(core.count("getTraffic"), 2);
    EXPECT_EQ(core.argumentsOf("getTraffic"), (std::vector<std::string>{"true", "true"}));
    EXPECT_EQ(core.argumentsOf("getTotalTraffic"), (std::vector<std::string>{"true", "true"}));
}

TEST_F(StartRoadTest, UpdateRunTimeWhileStoppedIsNone) {
    // A leftover value is planted so that the result shows it being cleared, not merely never set.
    container->holder(runTimeProvider).setState(std::int64_t{5});
    common().updateRunTime();
    EXPECT_EQ(runTime(), std::nullopt);
}

TEST_F(StartRoadTest, TheUpdateCheckRunsOnlyWhenSwitchedOn) {
    container->holder(appSettingProvider).update([](AppSettingProps a) {
        a.autoCheckUpdate = false;
        return a;
    });
    finish(common().autoCheckUpdate());
    EXPECT_EQ(updateChecks, 0);
    container->holder(appSettingProvider).update([](AppSettingProps a) {
        a.autoCheckUpdate = true;
        return a;
    });
    finish(common().autoCheckUpdate());
    EXPECT_EQ(updateChecks, 1);
}

// --- the core ---------------------------------------------------------------------------------

TEST_F(StartRoadTest, ConnectingTakesAtLeast300Milliseconds) {
    auto connecting = coreAction().connectCore();
    pump();
    EXPECT_EQ(container->read(coreStatusProvider), CoreStatus::connecting);
    elapse(299ms);
    EXPECT_FALSE(connecting.isFinished());
    elapse(1ms);
    EXPECT_TRUE(connecting.isFinished());
    EXPECT_EQ(container->read(coreStatusProvider), CoreStatus::connected);

    core.fail("preload", "core binary missing");
    auto failing = coreAction().connectCore();
    elapse(300ms);
    // Asserted first, because waitForFinished would block on an unfinished future. On a finished
    // one it rethrows the stored exception.
    ASSERT_TRUE(failing.isFinished());
    EXPECT_THROW(failing.waitForFinished(), std::exception);
    EXPECT_EQ(container->read(coreStatusProvider), CoreStatus::connecting);
}

TEST_F(StartRoadTest, AnInitialisedCoreOnlyHasItsGroupsFetched) {
    core.answer("isInit", true);
    finish(coreAction().initCore());
    EXPECT_EQ(core.count("init"), 0);
    EXPECT_EQ(core.count("getProxiesGroups"), 1);
    EXPECT_EQ(container->read(groupsProvider).size(), 1u);

    // The version state is what init receives, passed on here as "10".
    container->holder(versionProvider).setState(10);
    core.answer("isInit", false);
    finish(coreAction().initCore());
    EXPECT_EQ(core.argumentsOf("init"), std::vector<std::string>{"10"});
}

TEST_F(StartRoadTest, GroupsAreRetriedWhileTheCoreAnswersNone) {
    // Each scripted answer serves one call. The first two calls get no groups and the third falls
    // back to the fake's usual single group, with waits between the tries adding up to 400 ms.
    core.answer("getProxiesGroups", std::vector<Group>{});
    core.answer("getProxiesGroups", std::vector<Group>{});
    auto updating = proxies().updateGroups();
    pump();
    elapse(399ms);
    EXPECT_FALSE(updating.isFinished());
    elapse(1ms);
    EXPECT_TRUE(updating.isFinished());
    EXPECT_EQ(core.count("getProxiesGroups"), 3);
    ASSERT_EQ(container->read(groupsProvider).size(), 1u);

    core.fail("getProxiesGroups", "core gone");
    finish(proxies().updateGroups());
    // A failed fetch empties the stored groups; the one fetched before is not kept.
    EXPECT_TRUE(container->read(groupsProvider).empty());
}

TEST_F(StartRoadTest, TheToggleStartsAndStops) {
    started();
    common().updateStart();
    elapse(600ms);
    EXPECT_EQ(runTime().has_value(), true);
    common().updateStart();
    pump();
    EXPECT_EQ(runTime(), std::nullopt);
}

}  // namespace
}  // namespace tessarin
