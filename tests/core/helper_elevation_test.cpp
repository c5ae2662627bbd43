/*
 * Drives HelperElevation through status checks and installations without touching the system: a
 * recording service control supplies unit states and notes elevated runs, a ready future stands
 * for the ping, and a manual scheduler supplies the time. A test scripts the states, starts an
 * operation, then advances the clock by the 300 ms wait and the 1 s re-checks while the event loop
 * delivers continuations. The SystemServiceControl tests go one layer down and check the argument
 * lists and how command output becomes a unit state.
 */
#include "core/helper_elevation.h"
#include "platform/os_info.h"
#include "platform/recording_service_control.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using ServiceStatus = WindowsHelperServiceStatus;
using Elevated = RecordingServiceControl::Elevated;

// Pairs of systemd's LoadState and ActiveState. A unit counts as installed by the first value and
// as active by the second.
const ServiceUnitState kNotFound{"not-found", "inactive"};
const ServiceUnitState kStopped{"loaded", "inactive"};
const ServiceUnitState kActive{"loaded", "active"};

class HelperElevationTest : public ::testing::Test {
protected:
    RecordingServiceControl control;
    ManualScheduler scheduler;
    bool pingAnswer = true;
    // Declared last, so the control, scheduler and pingAnswer it is built on exist before it and
    // outlive it. The lambda reads pingAnswer at the time of the ping, so a test can change the
    // answer between calls.
    HelperElevation elevation{control, [this] { return QtFuture::makeReadyFuture(pingAnswer); }, scheduler,
                              "/app/tessarinHelperService", "/app/tessarinCore"};

    template <typename T>
    T settled(const QFuture<T>& future) {
        // One turn of the loop delivers queued continuations but lets no scheduler time pass. An
        // operation still waiting for the clock therefore fails the expectation and gives T{},
        // where result() would block for good.
        QCoreApplication::processEvents();
        EXPECT_TRUE(future.isFinished());
        return future.isFinished() ? future.result() : T{};
    }
    // Runs out the wait after the elevated run and every re-check.
    void runOutChecks() {
        scheduler.advance(300ms);
        // The re-checks fall at 0.3, 1.3, 2.3, 3.3 and 4.3 s; this loop ends at 5.3 s, one second
        // past the last of them.
        for (int i = 0; i < 5; ++i) scheduler.advance(1s);
    }
};

TEST_F(HelperElevationTest, ServiceStatusFromTheServiceManagerAndThePing) {
    struct Case {
        const char* name;
        std::optional<ServiceUnitState> state;
        bool ping;
        ServiceStatus expected;
    };
    // The ping decides only between running and presence for an active unit. Elsewhere it is true
    // on purpose, to show that a good ping cannot lift a stopped, failed or unknown unit to
    // running.
    const Case cases[] = {
        {"no service manager", std::nullopt, true, ServiceStatus::none},
        {"unknown unit", kNotFound, true, ServiceStatus::none},
        {"installed, stopped", kStopped, true, ServiceStatus::presence},
        {"active, pinned to our core", kActive, true, ServiceStatus::running},
        {"active, another core or no answer", kActive, false, ServiceStatus::presence},
        {"failed", ServiceUnitState{"loaded", "failed"}, true, ServiceStatus::presence},
    };
    for (const auto& c : cases) {
        control.states = {c.state};
        pingAnswer = c.ping;
        EXPECT_EQ(settled(elevation.checkService()), c.expected) << c.name;
    }
    EXPECT_EQ(control.unitQueries.back(), "tessarinHelperService.service");
}

TEST_F(HelperElevationTest, ElevatedNeedsNothingAndAsksNoStatus) {
    control.elevated = true;
    EXPECT_EQ(settled(elevation.authorizeCore()), AuthorizeCode::none);
    EXPECT_TRUE(control.unitQueries.empty());
    EXPECT_TRUE(control.elevatedRuns.empty());
}

TEST_F(HelperElevationTest, RunningHelperNeedsNothing) {
    control.states = {kActive};
    EXPECT_EQ(settled(elevation.authorizeCore()), AuthorizeCode::none);
    EXPECT_TRUE(control.elevatedRuns.empty());
}

TEST_F(HelperElevationTest, InstallsAnAbsentHelperAndReplacesAPresentOne) {
    struct Case {
        ServiceUnitState before;
        QStringList arguments;
    };
    // The state found before the install picks the arguments: a unit that is already loaded adds
    // --replace, an unknown one does not.
    const Case cases[] = {
        {kNotFound, {"--install", "--core", "/app/tessarinCore"}},
        {kStopped, {"--install", "--core", "/app/tessarinCore", "--replace"}},
    };
    for (const auto& c : cases) {
        control.states = {c.before};
        // Both rounds use the same control, so the list is emptied for the size check below to
        // count this round's run alone.
        control.elevatedRuns.clear();
        control.stateAfterInstall = kActive;
        auto code = elevation.authorizeCore();
        QCoreApplication::processEvents();
        ASSERT_EQ(control.elevatedRuns.size(), 1u);
        EXPECT_EQ(control.elevatedRuns[0], (Elevated{"/app/tessarinHelperService", c.arguments}));
        EXPECT_FALSE(code.isFinished()) << "waits 300 ms before the first re-check";
        scheduler.advance(300ms);
        EXPECT_EQ(settled(code), AuthorizeCode::success);
    }
}

TEST_F(HelperElevationTest, RefusedElevationFailsEvenThoughTheServiceRuns) {
    control.states = {kStopped};
    control.elevatedResult = false;
    // The service would look active at the first re-check, so the error can come only from the
    // refused elevated run.
    control.stateAfterInstall = kActive;
    auto code = elevation.authorizeCore();
    runOutChecks();
    EXPECT_EQ(settled(code), AuthorizeCode::error);
}

TEST_F(HelperElevationTest, NeverRunningFailsAfterFiveRechecks) {
    control.states = {kStopped};
    auto registered = elevation.registerService();
    QCoreApplication::processEvents();
    ASSERT_EQ(control.unitQueries.size(), 1u);
    scheduler.advance(300ms);
    // With the look at 300 ms this makes five re-checks, the last at 4.3 s. Together with the look
    // before the install that gives 1 + 5 = 6 queries.
    for (int i = 1; i < 5; ++i) scheduler.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(control.unitQueries.size(), 6u);  // the first look and five re-checks
    EXPECT_TRUE(registered.isFinished());
    EXPECT_FALSE(settled(registered));
    // Ten more seconds without a seventh query show that no re-check is left scheduled. The
    // installing flag must be down after a failure as well.
    scheduler.advance(10s);
    EXPECT_EQ(control.unitQueries.size(), 6u);
    EXPECT_FALSE(elevation.installing());
}

TEST_F(HelperElevationTest, StartsRunningDuringTheRechecks) {
    // One state per look, in order: one before the install, then three re-checks. Success on the
    // fourth look ends the checks, so the query count stays at 4.
    control.states = {kStopped, kStopped, kStopped, kActive};
    auto registered = elevation.registerService();
    scheduler.advance(300ms);  // second look: stopped
    scheduler.advance(1s);     // third: stopped
    QCoreApplication::processEvents();
    EXPECT_FALSE(registered.isFinished());
    scheduler.advance(1s);  // fourth: running
    EXPECT_TRUE(settled(registered));
    EXPECT_EQ(control.unitQueries.size(), 4u);
}

TEST_F(HelperElevationTest, OneInstallationAtATime) {
    control.states = {kNotFound};
    control.stateAfterInstall = kActive;
    auto first = elevation.registerService();
    // The second call arrives while the first is still installing. It shares that outcome and
    // starts no elevated run of its own, so the user is not asked twice.
    auto second = elevation.registerService();
    EXPECT_TRUE(elevation.installing());
    scheduler.advance(300ms);
    EXPECT_TRUE(settled(first));
    EXPECT_TRUE(settled(second));
    EXPECT_EQ(control.elevatedRuns.size(), 1u);
    EXPECT_FALSE(elevation.installing());
}

TEST(SystemServiceControl, ArgumentListsAndMissingTools) {
    auto runner = std::make_shared<RecordingCommandRunner>();
    // Any existing program stands in for the tools; the runner never runs them.
    const QString tool = QCoreApplication::applicationFilePath();
    // The answer is registered under "show" alone, though the real call carries more arguments.
    // Its two lines of key=value text are what unitState must turn into {"loaded", "active"}.
    runner->answer(tool, {"show"}, CommandResult{true, 0, "LoadState=loaded\nActiveState=active\n", {}});
    SystemServiceControl control(runner, tool, tool);
    auto state = control.unitState("tessarinHelperService.service");
    state.waitForFinished();
    EXPECT_EQ(state.result(), (ServiceUnitState{"loaded", "active"}));
    auto ran = control.runElevated("/app/tessarinHelperService", {"--install", "--core", "/app/tessarinCore"});
    ran.waitForFinished();
    EXPECT_TRUE(ran.result());
    // The first command was waited for before the second began, which fixes the order: index 0 is
    // the state query, index 1 the elevated run.
    const auto calls = runner->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].arguments,
              (QStringList{"show", "-p", "LoadState,ActiveState", "tessarinHelperService.service"}));
    // The elevation tool is the program that runs, so the helper's path moves into its arguments,
    // ahead of the helper's own.
    EXPECT_EQ(calls[1].arguments,
              (QStringList{"/app/tessarinHelperService", "--install", "--core", "/app/tessarinCore"}));

    // Without systemctl or pkexec: no state and no elevation, nothing run.
    test::LogCapture log;
    SystemServiceControl bare(runner, "/nonexistent/systemctl", "/nonexistent/pkexec");
    auto none = bare.unitState("x.service");
    auto refused = bare.runElevated("/app/tessarinHelperService", {});
    none.waitForFinished();
    refused.waitForFinished();
    EXPECT_EQ(none.result(), std::nullopt);
    EXPECT_FALSE(refused.result());
    EXPECT_EQ(runner->calls().size(), 2u);
    // The reasons are logged from the worker, so they reach the log through the UI loop.
    EXPECT_TRUE(test::waitUntil([&] { return log.lines().size() >= 2u; }));
}

TEST(SystemServiceControl, FailedShowMeansNoServiceManager) {
    auto runner = std::make_shared<RecordingCommandRunner>();
    const QString tool = QCoreApplication::applicationFilePath();
    // The command ran but exited with 1 and printed no properties, which must give no state at
    // all, not a state with empty fields.
    runner->answer(tool, {"show"}, CommandResult{true, 1, {}, "System has not been booted with systemd"});
    SystemServiceControl control(runner, tool, tool);
    auto state = control.unitState("tessarinHelperService.service");
    state.waitForFinished();
    EXPECT_EQ(state.result(), std::nullopt);
}

TEST(OsInfo, NamesTheRealSystem) {
    EXPECT_EQ(platformName(), "linux");
    // The version depends on the machine, so only a lower bound can be checked.
    EXPECT_GT(kernelMajorVersion(), 2);
}

}  // namespace
}  // namespace tessarin
