// The core listener against doubles of the application state, with time
// moved by hand.
#include "common/print.h"
#include "core/core_listener.h"

#include "core/app_state_fakes.h"
#include "support/test_support.h"

#include <QPromise>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// The listener runs against recorders: a fake state, callbacks that only note their arguments, and
// a ManualScheduler, so a debounce ends only when a test advances the clock. Tests either send
// events through the event manager or call the listener's handlers directly.
class CoreListenerTest : public ::testing::Test {
protected:
    CoreListenerTest() : debouncer(scheduler) {
        calls.getExternalProvider = [this](const std::string& name) {
            providerAsks.push_back(name);
            // Read at each lookup, not when the callback is built, so a test can switch to failing
            // lookups after the listener exists.
            if (providerFails) {
                return QtFuture::makeExceptionalFuture<std::optional<ExternalProvider>>(
                    std::make_exception_ptr(std::runtime_error("no such provider")));
            }
            ExternalProvider provider;
            provider.name = name;
            return QtFuture::makeReadyFuture(std::optional<ExternalProvider>(provider));
        };
        calls.shutdown = [this](bool isUser) {
            shutdowns.push_back(isUser);
            return QtFuture::makeReadyFuture(true);
        };
        calls.startLog = [this] { logSwitches.push_back("startLog"); };
        calls.stopLog = [this] { logSwitches.push_back("stopLog"); };
    }
    // Kept apart from the constructor because creating the listener already has effects: the
    // openLogs watch fires at once. It also lets a test destroy the listener and build a second
    // one on the same state.
    void create() { listener = std::make_unique<CoreListener>(events, state, calls, debouncer); }
    // Runs whatever has been posted to the event loop, so that the continuation of a provider
    // lookup is over before a test checks its outcome.
    void settle() { QCoreApplication::processEvents(); }
    std::vector<DiagnosticRecord> recordsOf(const std::string& category) const {
        std::vector<DiagnosticRecord> out;
        for (const auto& r : logs.records())
            if (r.category == category) out.push_back(r);
        return out;
    }

    test::LogCapture logs;
    ManualScheduler scheduler;
    Debouncer debouncer;
    CoreEventManager events;
    test::FakeAppState state;
    CoreListenerCalls calls;
    std::vector<std::string> providerAsks;
    bool providerFails = false;
    std::vector<bool> shutdowns;
    std::vector<std::string> logSwitches;
    // Declared last and so destroyed first, while the events, state and debouncer it was built on
    // are still alive.
    std::unique_ptr<CoreListener> listener;
};

TEST_F(CoreListenerTest, BurstOfDelaysStoresEachAndRefreshesGroupsOnce) {
    create();
    for (int i = 0; i < 10; ++i) {
        events.sendEvent(CoreEvent{CoreEventType::delay, Json{{"name", "p" + std::to_string(i)}, {"url", "u"},
                                                              {"value", 10 * i}}});
        // Each event is delivered before the clock moves, so the debounce restarts at 0, 100, and
        // so on up to 900 ms. The loop ends at 1000 ms, 100 ms after the last event.
        events.dispatchPending();
        scheduler.advance(100ms);
    }
    EXPECT_EQ(state.delays.size(), 10u);
    EXPECT_EQ(state.delays[9].name, "p9");
    scheduler.advance(4899ms);  // 4,999 ms after the last
    EXPECT_EQ(state.groupRefreshes, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(state.groupRefreshes, 1);
    // Two more debounce periods pass: the nine earlier events must not have left timers of their
    // own behind.
    scheduler.advance(10s);
    EXPECT_EQ(state.groupRefreshes, 1);
}

TEST_F(CoreListenerTest, CrashOnlyActsWhenConnected) {
    create();
    // Connecting: the two diagnostic lines and nothing else.
    events.sendEvent(CoreEvent{CoreEventType::crash, Json("core done")});
    events.dispatchPending();
    EXPECT_EQ(state.status, CoreStatus::connecting);
    EXPECT_TRUE(shutdowns.empty());
    const auto core = recordsOf("Core");
    ASSERT_EQ(core.size(), 2u);
    EXPECT_EQ(core[0].event, "core_crash");
    // The same crash is recorded twice, first under its event name and then as a readable line at
    // error level.
    EXPECT_EQ(core[1].message, "crash message=core done");
    EXPECT_EQ(core[1].level, DiagnosticLogLevel::error);

    // Connected, window minimised: disconnected and shut down, no notice.
    state.status = CoreStatus::connected;
    state.foreground = false;
    listener->onCrash("core done");
    EXPECT_EQ(state.status, CoreStatus::disconnected);
    EXPECT_TRUE(state.notices.empty());
    // The recorded value is isUser: a shutdown after a crash is not reported as the user's own.
    EXPECT_EQ(shutdowns, std::vector<bool>{false});

    // Connected in the foreground: the notice too.
    state.status = CoreStatus::connected;
    state.foreground = true;
    listener->onCrash("boom");
    // Exactly one entry, which also shows that the crash in the minimised window was not kept for
    // later.
    EXPECT_EQ(state.notices, std::vector<std::string>{"boom"});
    EXPECT_EQ(shutdowns.size(), 2u);
    // Crash texts go to notices; notifiers is the separate channel that error logs use.
    EXPECT_TRUE(state.notifiers.empty());
}

TEST_F(CoreListenerTest, OnlyErrorLogsAreShownAndRequestsAppended) {
    create();
    listener->onLog(Log{LogLevel::info, "quiet", ""});
    listener->onLog(Log{LogLevel::warning, "careful", ""});
    listener->onLog(Log{LogLevel::error, "broken", ""});
    EXPECT_EQ(state.notifiers, std::vector<std::string>{"broken"});
    TrackerInfo request;
    request.id = "c1";
    listener->onRequest(request);
    ASSERT_EQ(state.requests.size(), 1u);
    EXPECT_EQ(state.requests[0].id, "c1");
}

TEST_F(CoreListenerTest, LoadedProviderIsStoredThenGroupsRefreshAfterDebounce) {
    create();
    listener->onLoaded("subs");
    settle();
    EXPECT_EQ(providerAsks, std::vector<std::string>{"subs"});
    ASSERT_EQ(state.providers.size(), 1u);
    EXPECT_EQ(state.providers[0]->name, "subs");
    // The five seconds count from the stored provider, and the clock has not moved since: nothing
    // may happen at 4999 ms, and the refresh is due at 5000 ms.
    scheduler.advance(4999ms);
    EXPECT_EQ(state.groupRefreshes, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(state.groupRefreshes, 1);

    // A failed lookup reaches the error sink and schedules nothing.
    providerFails = true;
    listener->onLoaded("gone");
    settle();
    // Twice the debounce period, so a refresh wrongly scheduled by the failed lookup would have
    // run by now.
    scheduler.advance(10s);
    EXPECT_EQ(state.groupRefreshes, 1);
    EXPECT_EQ(state.providers.size(), 1u);
    bool reported = false;
    for (const auto& r : logs.records()) reported |= r.event == "zone_uncaught_error";
    EXPECT_TRUE(reported);
}

TEST_F(CoreListenerTest, WatchesDriveSetupSettingsAndLogStream) {
    create();
    // The openLogs watch fires at once with the current value.
    EXPECT_EQ(logSwitches, std::vector<std::string>{"stopLog"});
    state.setOpenLogs(true);
    EXPECT_EQ(logSwitches, (std::vector<std::string>{"stopLog", "startLog"}));

    // A new profile id: full set-up after the next frame.
    state.setProfileId(7);
    // Setting the id only queues a frame task; the set-up itself runs in drawFrame.
    EXPECT_EQ(state.fullSetups, 0);
    state.drawFrame();
    EXPECT_EQ(state.fullSetups, 1);
    // The id is already 7, so drawing another frame must not set up again.
    state.setProfileId(7);
    state.drawFrame();
    EXPECT_EQ(state.fullSetups, 1);
    // A frame that comes after the listener is gone runs nothing.
    state.setProfileId(8);
    ASSERT_EQ(state.frameTasks.size(), 1u);
    auto watch = std::move(state.profileWatch);
    listener.reset();
    // Runs the task queued for profile 8. The listener that queued it is destroyed, so the task
    // has to notice that and leave the count at 1.
    state.drawFrame();
    EXPECT_EQ(state.fullSetups, 1);
    create();

    // Settings: the first value, then only the mixed port changed.
    UpdateParams params;
    state.setParams(params);
    EXPECT_EQ(state.configUpdates, 1);
    // There is no earlier value on the first change, so the old side prints as empty or null. The
    // comparison with kDeveloperLines expects the line when that constant is true and its absence
    // when it is false.
    EXPECT_EQ(logs.containsLine("[GlobalModeDebug] updateParamsProvider changed: mode=->rule tun=null/null->false/"
                                "mixed mixedPort=null->7890"),
              kDeveloperLines);
    params.mixedPort = 7891;
    state.setParams(params);
    EXPECT_EQ(state.configUpdates, 2);
    EXPECT_EQ(logs.containsLine("updateParamsProvider changed: mode=rule->rule tun=false/mixed->false/mixed "
                                "mixedPort=7890->7891"),
              kDeveloperLines);
    const auto tun = recordsOf("TunSwitch");
    ASSERT_EQ(tun.size(), 2u);
    EXPECT_EQ(tun[1].message, "update params tun=false/mixed->false/mixed mode=rule->rule");
    // An equal value changes nothing, even when a watch tells it.
    state.paramsWatch(params, params);
    EXPECT_EQ(state.configUpdates, 2);
}

TEST_F(CoreListenerTest, RemovedListenerHearsNothing) {
    create();
    listener.reset();
    events.sendEvent(CoreEvent{CoreEventType::delay, Json{{"name", "p"}, {"url", "u"}, {"value", 1}}});
    events.dispatchPending();
    EXPECT_TRUE(state.delays.empty());
    // No timer may be left either: an event that still reached the listener would have armed the
    // five-second debounce.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace tessarin
