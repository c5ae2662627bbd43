// The start-up order with every step recorded: the guarded run before the
// first frame, the start sequence after it, the profile timer on a
// ManualScheduler, and the settings-store check.
#include "app/preference_check.h"
#include "app/startup.h"
#include "providers/actions/async_chain.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "support/test_support.h"

#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using Steps = std::vector<std::string>;

// A step the test finishes by hand.
struct Gate {
    // A promise finishes only once. A test that needs the step again assigns a fresh Gate to the
    // same member.
    QPromise<void> promise;
    bool started = false;
    // The code under test waits on the returned future until the test calls finish() or fail().
    QFuture<void> open() {
        started = true;
        promise.start();
        return promise.future();
    }
    void finish() { promise.finish(); }
    // The exception is stored first, and finish() then completes the future, so whoever waits on
    // it gets the error with this text.
    void fail(const std::string& why) {
        promise.setException(std::make_exception_ptr(std::runtime_error(why)));
        promise.finish();
    }
};

// Gives Startup steps that mostly just append their name to done, so a whole run can be compared
// as one list. startupSteps() serves the guarded run, initSteps() and frameSteps() the sequence
// after the first frame. The startup values are global and are therefore reset on both sides of
// each test.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { globalState().resetStartupValues(); }
    void TearDown() override { globalState().resetStartupValues(); }

    // failAt is compared with the recorded text, argument included, so it has to be
    // "initGlobalState:10" and not just the step's name. The empty default matches no step.
    StartupSteps startupSteps(std::string failAt = {}) {
        StartupSteps s;
        auto step = [this, failAt](const std::string& name) {
            // Recorded before the throw, so a failing step still shows up in done as the last one
            // entered.
            done.push_back(name);
            if (name == failAt) throw std::runtime_error(name + " broke");
        };
        s.initNativeIpc = [step] { step("initNativeIpc"); };
        s.systemVersion = [step] {
            step("systemVersion");
            return 10;
        };
        s.initGlobalState = [this, step](int version) {
            step("initGlobalState:" + std::to_string(version));
            return readyFuture(&container);
        };
        s.initAccel = [step] {
            step("initAccel");
            return readyVoid();
        };
        s.installHttpOverrides = [step](StateContainer&) { step("installHttpOverrides"); };
        s.showRoot = [step](StateContainer&) { step("showRoot"); };
        s.showStartupError = [this](const std::string& error, const std::string& trace) {
            done.push_back("error screen");
            shownError = error + " | " + trace;
        };
        return s;
    }

    InitAppSteps initSteps() {
        InitAppSteps s;
        auto note = [this](const char* name) { return [this, name] { done.push_back(name); }; };
        // The gate is held by reference to the fixture's member, so steps built earlier would also
        // see a Gate assigned later. The name is noted when the step is entered, not when its gate
        // finishes.
        auto gated = [this](const char* name, Gate& gate) {
            return [this, name, &gate] {
                done.push_back(name);
                return gate.open();
            };
        };
        s.replaceFrameworkErrorHook = note("replaceFrameworkErrorHook");
        s.updateTray = note("updateTray");
        s.autoUpdateProfiles = note("autoUpdateProfiles");
        s.autoCheckUpdate = note("autoCheckUpdate");
        s.updateAutoLaunch = note("updateAutoLaunch");
        // Read when the step runs, so a test may set silent after building the steps.
        s.silentLaunch = [this] { return silent; };
        s.showWindow = note("showWindow");
        s.hideWindow = note("hideWindow");
        s.handleFailedPreference = gated("handleFailedPreference", preference);
        s.connectCore = gated("connectCore", connect);
        s.initCore = gated("initCore", init);
        s.initStatus = gated("initStatus", status);
        s.setInit = [this] {
            done.push_back("setInit");
            ++inits;
        };
        s.checkPermissions = note("checkPermissions");
        // Only keeps the callback. The test calls it later to play a core that comes back.
        s.whenCoreRecovers = [this](std::function<void()> recovered) { this->recovered = std::move(recovered); };
        s.showNotice = [this](const std::string& text) { notices.push_back(text); };
        return s;
    }

    FirstFrameSteps frameSteps() {
        FirstFrameSteps f;
        f.navigatorMounted = [this] { return mounted; };
        f.endProcess = [this] { done.push_back("endProcess"); };
        f.autoUpdateProfiles = [this] {
            // The virtual time in whole seconds goes into the name, so a pass that starts at 1205
            // s is recorded as "profilePass@1205".
            done.push_back("profilePass@" + std::to_string(scheduler.nowMs() / 1000));
            // Each pass gets its own Gate, so pass stands for the latest one and earlier passes
            // stay finished.
            pass = std::make_shared<Gate>();
            return pass->open();
        };
        f.startLinkListener = [this] { done.push_back("startLinkListener"); };
        f.stopLinkListener = [this] { done.push_back("stopLinkListener"); };
        return f;
    }

    // Lets the whole core road finish.
    void finishCoreRoad() {
        // The gates are taken in the order the sequence opens them. Each wait is needed because a
        // step starts only after the one before it has finished. A failed ASSERT leaves this
        // helper but not the test that called it.
        for (Gate* gate : {&preference, &connect, &init, &status}) {
            ASSERT_TRUE(test::waitUntil([&] { return gate->started; })) << "a step never started";
            gate->finish();
        }
    }

    ManualScheduler scheduler;
    StateContainer container{std::vector<Override>{}};
    Steps done;
    std::string shownError;
    std::vector<std::string> notices;
    Gate preference, connect, init, status;
    std::shared_ptr<Gate> pass;
    std::function<void()> recovered;
    bool silent = false;
    bool mounted = true;
    int inits = 0;
};

TEST_F(StartupTest, TheGuardedRunKeepsItsOrderAndStopsAtTheFirstFailure) {
    // The 10 is the answer of the systemVersion step, so this entry also shows that the version is
    // handed on.
    const Steps full{"initNativeIpc", "systemVersion", "initGlobalState:10", "initAccel", "installHttpOverrides",
                     "showRoot"};
    struct Case {
        std::string failAt;
        Steps expected;
    };
    // A failure cuts the list after the failing step and adds the error screen. Breaking
    // initGlobalState:10, for instance, leaves three steps and the screen, and initAccel is not
    // entered.
    for (const Case& c : {Case{"", full},
                          Case{"initNativeIpc", {"initNativeIpc", "error screen"}},
                          Case{"initGlobalState:10", {"initNativeIpc", "systemVersion", "initGlobalState:10", "error screen"}},
                          Case{"installHttpOverrides",
                               {"initNativeIpc", "systemVersion", "initGlobalState:10", "initAccel",
                                "installHttpOverrides", "error screen"}}}) {
        done.clear();
        shownError.clear();
        test::LogCapture logs;
        Startup startup(scheduler);
        QFuture<bool> run = startup.run(startupSteps(c.failAt));
        ASSERT_TRUE(waitFor(run));
        EXPECT_EQ(done, c.expected) << c.failAt;
        // A broken step doesn't break the future: the run still completes, with false as its
        // result.
        EXPECT_EQ(run.result(), c.failAt.empty());
        bool failedEvent = false;
        for (const auto& r : logs.records())
            failedEvent |= r.category == "Startup" && r.event == "app_main" && r.stage == "failed";
        EXPECT_EQ(failedEvent, !c.failAt.empty()) << c.failAt;
        if (!c.failAt.empty()) {
            EXPECT_NE(shownError.find(c.failAt + " broke"), std::string::npos) << shownError;
            EXPECT_NE(shownError.find("while: "), std::string::npos) << shownError;
        }
    }
}

TEST_F(StartupTest, TheStartSequenceRunsInOrderOnceAndThenTheTimerAndLinks) {
    for (const bool silentLaunch : {false, true}) {
        done.clear();
        // isAttached is global, so without this reset the second round could find it still true
        // from the first.
        globalState().resetStartupValues();
        preference = {}, connect = {}, init = {}, status = {};
        silent = silentLaunch;
        Startup startup(scheduler);
        QFuture<void> first = startup.onFirstFrame(frameSteps(), initSteps());
        // A second attach while the first runs shares it.
        QFuture<void> again = startup.attach(initSteps());
        finishCoreRoad();
        ASSERT_TRUE(waitFor(first));
        ASSERT_TRUE(waitFor(again));
        // The plain autoUpdateProfiles entry is the start sequence's own step; a pass of the timer
        // would read "profilePass@" and a time. The link listener comes last, after setInit.
        const Steps expected{"replaceFrameworkErrorHook", "updateTray", "autoUpdateProfiles", "autoCheckUpdate",
                             "updateAutoLaunch", silentLaunch ? "hideWindow" : "showWindow",
                             "handleFailedPreference", "connectCore", "initCore", "initStatus", "setInit",
                             "checkPermissions", "startLinkListener"};
        // Had the second attach run a sequence of its own, its steps would appear here twice.
        EXPECT_EQ(done, expected);
        EXPECT_TRUE(startup.attached());
        EXPECT_TRUE(globalState().isAttached);
        EXPECT_TRUE(startup.profileTimerArmed());
        // Once attached, attach does nothing.
        done.clear();
        ASSERT_TRUE(waitFor(startup.attach(initSteps())));
        EXPECT_TRUE(done.empty());
        // done was cleared above, so stopping the link listener is the one step dispose() may add.
        startup.dispose();
        EXPECT_EQ(done, Steps{"stopLinkListener"});
        EXPECT_FALSE(startup.profileTimerArmed());
    }
}

TEST_F(StartupTest, AFailingCoreIsToldAndTheRunGoesOnUntilARestartBringsInit) {
    struct Case {
        Gate* failing;
        const char* name;
    };
    for (const Case& c : {Case{&connect, "connectCore"}, Case{&init, "initCore"}, Case{&status, "initStatus"}}) {
        done.clear();
        notices.clear();
        // Cleared so that the check below can't be met by the callback of the round before.
        recovered = nullptr;
        inits = 0;
        preference = {}, connect = {}, init = {}, status = {};
        Startup startup(scheduler);
        QFuture<void> first = startup.onFirstFrame(frameSteps(), initSteps());
        for (Gate* gate : {&preference, &connect, &init, &status}) {
            ASSERT_TRUE(test::waitUntil([&] { return gate->started; })) << c.name;
            // The gates after the failing one are left unfinished, and the run must still complete
            // without them.
            if (gate == c.failing) {
                gate->fail(std::string(c.name) + " refused");
                break;
            }
            gate->finish();
        }
        ASSERT_TRUE(waitFor(first));
        EXPECT_EQ(inits, 0) << c.name;
        ASSERT_EQ(notices.size(), 1u) << c.name;
        EXPECT_NE(notices.front().find("refused"), std::string::npos);
        // A core that fails doesn't hold back the rest: the timer is armed and the links are
        // followed, and only setInit is put off.
        EXPECT_TRUE(startup.profileTimerArmed()) << c.name;
        EXPECT_EQ(done.back(), "startLinkListener") << c.name;
        ASSERT_TRUE(recovered) << c.name;
        // Calls the callback kept by whenCoreRecovers, which makes up for the missing setInit and
        // takes inits from 0 to 1.
        recovered();  // a later restart connected the core
        EXPECT_EQ(inits, 1) << c.name;
    }
}

// With no navigator mounted, not even the first step of the start sequence may run, so endProcess
// stands alone in done.
TEST_F(StartupTest, WithoutANavigatorTheFirstFrameEndsTheProcess) {
    mounted = false;
    Startup startup(scheduler);
    ASSERT_TRUE(waitFor(startup.onFirstFrame(frameSteps(), initSteps())));
    EXPECT_EQ(done, Steps{"endProcess"});
    EXPECT_FALSE(startup.attached());
    EXPECT_FALSE(startup.profileTimerArmed());
}

TEST_F(StartupTest, TheProfileTimerCountsFromTheEndOfEachPass) {
    Startup startup(scheduler);
    QFuture<void> first = startup.onFirstFrame(frameSteps(), initSteps());
    scheduler.advance(5s);  // the start sequence takes its time
    finishCoreRoad();
    ASSERT_TRUE(waitFor(first));
    done.clear();

    scheduler.advance(1199s);
    EXPECT_TRUE(done.empty());
    scheduler.advance(1s);
    // The timer is armed when the start sequence ends, at 5 s, and fires 1200 s later, at 1205.
    ASSERT_EQ(done, Steps{"profilePass@1205"});
    // The pass takes 60 s; nothing overlaps it.
    scheduler.advance(60s);
    EXPECT_EQ(done.size(), 1u);
    pass->finish();
    // The timer must be armed again before the clock moves. Otherwise the advance would pass
    // without it and the next pass would come later than expected. Here the pass ends at 1265, and
    // 1265 + 1200 gives 2465.
    ASSERT_TRUE(test::waitUntil([&] { return startup.profileTimerArmed(); }));
    scheduler.advance(1199s);
    EXPECT_EQ(done.size(), 1u);
    scheduler.advance(1s);
    EXPECT_EQ(done.back(), "profilePass@2465");  // 1260 s after the previous start
    // A failing pass re-arms too.
    pass->fail("offline");
    ASSERT_TRUE(test::waitUntil([&] { return startup.profileTimerArmed(); }));
    startup.dispose();
    // dispose() has to take back the timer just armed, leaving nothing in the scheduler.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// Walks through the outcomes of the check with ports that answer at once. A store that opened
// brings no question and no exit. One that failed to open always ends in an exit, and the file is
// deleted only when the answer is true.
TEST(PreferenceCheck, ACorruptStoreAsksThenExitsDeletingOnlyOnConfirm) {
    struct Case {
        bool opened;
        // An empty answer means the question ended without a choice. It counts like false: exit,
        // but keep the file.
        std::optional<bool> answer;
        bool asked;
        bool deleted;
        bool exited;
    };
    for (const Case& c : {Case{true, std::nullopt, false, false, false}, Case{false, true, true, true, true},
                          Case{false, false, true, false, true}, Case{false, std::nullopt, true, false, true}}) {
        QTemporaryDir home;
        const QString store = home.filePath("shared_preferences.json");
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is broken in every case, even where isInit reports success, so that case
        // shows that the check goes by isInit and leaves the file alone.
        file.write("{broken");
        file.close();
        bool asked = false, exited = false;
        std::string message;
        PreferenceCheckPorts ports;
        ports.isInit = [&] { return readyFuture(c.opened); };
        ports.ask = [&](const std::string& text) {
            asked = true;
            message = text;
            return readyFuture(c.answer);
        };
        ports.storePath = store;
        ports.handleExit = [&] { exited = true; };
        ASSERT_TRUE(waitFor(handleFailedPreference(ports)));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(!QFile::exists(store), c.deleted);
        EXPECT_EQ(exited, c.exited);
        if (asked) {
            EXPECT_FALSE(message.empty());
        }
    }
}

}  // namespace
}  // namespace tessarin
