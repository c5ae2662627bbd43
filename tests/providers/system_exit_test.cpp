/*
 * Follows the exit step by step with ports that stay open until the test finishes them. Steps log
 * their name when they start, so the shared log shows which ran together and which waited. The
 * order is system proxy and tray, window, core, pending settings, window again and the process
 * end. A timer on the manual clock ends the process when a step hangs, and either way the end has
 * to come once. After finishing a step or moving the clock, a test calls settle() so that
 * continuations run before it reads the log.
 */
#include "providers/actions/system_action.h"
#include "recording_peers.h"
#include "support/test_support.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// A step that waits for the test, recording when it starts.
struct PendingStep {
    std::string name;
    std::shared_ptr<std::vector<std::string>> log;
    std::shared_ptr<QPromise<void>> promise;

    std::function<QFuture<void>()> port() {
        // Captures the step's address, so the step must stay in place as long as the action can
        // call it.
        return [this] {
            log->push_back(name);
            // Made when the step starts, so the promise is null before that. finish() and fail()
            // need a started step; release() does not.
            promise = std::make_shared<QPromise<void>>();
            promise->start();
            return promise->future();
        };
    }
    void finish() { promise->finish(); }
    // Finishes the step if it started and is still open.
    void release() {
        if (promise && !promise->future().isFinished()) promise->finish();
    }
    void fail(const char* message) {
        // The exception goes in before finish(), which then completes the future as failed.
        promise->setException(std::make_exception_ptr(std::runtime_error(message)));
        promise->finish();
    }
};

struct ExitFixture {
    // Comes first because the window, the tray and the steps take it in their initializers.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    ManualScheduler clock;
    test::RecordingWindow window{log};
    test::RecordingTray tray{log};
    PendingStep proxy{"stop system proxy", log, {}};
    PendingStep core{"destroy core", log, {}};
    PendingStep flush{"save pending settings", log, {}};
    int ends = 0;
    bool backBlocked = false;
    bool minimizeOnExit = false;
    PendingStep save{"save settings", log, {}};

    SystemAction action() {
        SystemActionPorts ports;
        ports.window = &window;
        ports.stopSystemProxy = proxy.port();
        ports.destroyTray = [this] { return tray.destroy(); };
        ports.destroyCore = core.port();
        ports.flushSettings = flush.port();
        ports.endProcess = [this] {
            log->push_back("end");
            ++ends;
        };
        ports.backBlocked = [this] { return backBlocked; };
        ports.minimizeOnExit = [this] { return minimizeOnExit; };
        ports.saveSettings = save.port();
        return SystemAction(std::move(ports), clock);
    }
    void settle() {
        // One continuation can queue the next, so a single round may not bring the exit to its
        // next halt.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Lets every step that is still open finish, so nothing outlives the fixture.
    void drain(const QFuture<void>& done) {
        // Releasing one step lets the next one start, which a later round can then release. Ten
        // rounds bound the loop if the exit never finishes.
        for (int round = 0; round < 10 && !done.isFinished(); ++round) {
            window.finishClose();
            if (tray.destroying && !tray.destroying->future().isFinished()) tray.finishDestroy();
            for (PendingStep* step : {&proxy, &core, &flush, &save}) step->release();
            settle();
        }
        EXPECT_TRUE(done.isFinished());
    }
};

TEST(SystemExit, StopsProxyAndTrayTogetherThenWindowCoreAndEndsOnce) {
    test::LogCapture logs;
    ExitFixture f;
    auto action = f.action();
    auto done = action.handleExit();
    f.settle();
    EXPECT_EQ(*f.log, (std::vector<std::string>{"stop system proxy", "destroy tray"})) << "both at once";

    f.tray.finishDestroy();
    f.settle();
    EXPECT_EQ(f.log->size(), 2u) << "waits for the system proxy too";
    f.proxy.finish();
    f.settle();
    // The core's step is still open, so nothing may follow it in the log yet.
    EXPECT_EQ(f.log->back(), "destroy core");
    f.core.finish();
    f.settle();
    f.flush.finish();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_EQ(*f.log, (std::vector<std::string>{"stop system proxy", "destroy tray", "close window", "destroy core",
                                                "save pending settings", "close window", "end"}));
    EXPECT_TRUE(logs.containsLine("exit"));

    // The fallback finds the process already ending.
    f.clock.advance(SystemAction::kExitFallback);
    f.settle();
    EXPECT_EQ(f.ends, 1);
}

TEST(SystemExit, AFailedStepStillRunsTheRestEndsAndIsPassedOn) {
    ExitFixture f;
    auto action = f.action();
    auto done = action.handleExit();
    f.settle();
    f.proxy.fail("no desktop proxy");
    f.tray.finishDestroy();
    f.settle();
    f.core.finish();
    f.settle();
    f.flush.finish();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_EQ(f.ends, 1);
    EXPECT_NE(std::find(f.log->begin(), f.log->end(), "destroy core"), f.log->end())
        << "a failed proxy stop must not leave the core running";
    // The remaining steps ran, yet the future still carries the proxy's error and rethrows it
    // here.
    EXPECT_THROW(done.waitForFinished(), std::runtime_error);
}

TEST(SystemExit, AHangingShutDownEndsTheProcessAfterThreeSeconds) {
    struct Case {
        const char* name;
        bool windowHangs;
    };
    for (const Case c : {Case{"core never destroyed", false}, Case{"window never closes", true}}) {
        ExitFixture f;
        f.window.closeHangs = c.windowHangs;
        auto action = f.action();
        auto done = action.handleExit();
        f.settle();
        f.tray.finishDestroy();
        f.proxy.finish();
        f.settle();
        // Stops one millisecond short of the limit, so the end can be tied to the limit itself.
        f.clock.advance(SystemAction::kExitFallback - 1ms);
        f.settle();
        EXPECT_EQ(f.ends, 0) << c.name;
        f.clock.advance(1ms);
        f.settle();
        EXPECT_EQ(f.ends, 1) << c.name;
        if (!c.windowHangs) {
            EXPECT_EQ(f.log->back(), "end");
        }
        // Finishing the hung steps lets the exit run on to its own end, which must not end the
        // process a second time.
        f.drain(done);
        EXPECT_EQ(f.ends, 1) << "ended once";
    }
}

TEST(SystemExit, BackOrExitFollowsTheBlockAndTheMinimizeSetting) {
    {
        ExitFixture f;
        f.backBlocked = true;
        // Set as well, to show that the block wins over the minimize setting.
        f.minimizeOnExit = true;
        auto action = f.action();
        EXPECT_TRUE(action.handleBackOrExit().isFinished());
        // Running out the limit shows that no fallback timer was started.
        f.clock.advance(SystemAction::kExitFallback);
        EXPECT_TRUE(f.log->empty()) << "a back block: nothing at all";
    }
    {
        ExitFixture f;
        f.minimizeOnExit = true;
        auto action = f.action();
        auto done = action.handleBackOrExit();
        f.settle();
        EXPECT_EQ(*f.log, std::vector<std::string>{"save settings"}) << "hidden only once saved";
        f.save.finish();
        ASSERT_TRUE(test::waitFor(done));
        EXPECT_EQ(*f.log, (std::vector<std::string>{"save settings", "hide"}));
        f.clock.advance(SystemAction::kExitFallback);
        EXPECT_EQ(f.ends, 0);
    }
    {
        ExitFixture f;
        auto action = f.action();
        auto done = action.handleBackOrExit();
        f.settle();
        EXPECT_EQ(*f.log, (std::vector<std::string>{"stop system proxy", "destroy tray"})) << "otherwise the exit";
        // No step is answered here, so the end can only come from the fallback.
        f.clock.advance(SystemAction::kExitFallback);
        f.settle();
        EXPECT_EQ(f.ends, 1);
        f.drain(done);
    }
}

}  // namespace
}  // namespace tessarin
