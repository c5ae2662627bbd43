#pragma once

// The order in which the application comes up. Before the first frame, one
// guarded run: the native IPC library, the global state (container,
// settings, profiles, texts, the window with the single-instance lock), the
// remote configuration, the HTTP settings, the root. After the first frame,
// once: the start sequence, then the profile update timer and the link
// listener. Every step is handed in, so tests drive the order with fakes and
// a ManualScheduler.

#include "common/scheduler.h"

#include <QFuture>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tessarin {

class StateContainer;

// Before the first frame, in this order.
struct StartupSteps {
    std::function<void()> initNativeIpc;
    std::function<int()> systemVersion;
    // GlobalState.init: gives the run's state container.
    std::function<QFuture<StateContainer*>(int version)> initGlobalState;
    // The remote configuration, bounded by itself; never fails.
    std::function<QFuture<void>()> initAccel;
    std::function<void(StateContainer&)> installHttpOverrides;
    std::function<void(StateContainer&)> showRoot;
    // Instead of the root when a step failed.
    std::function<void(const std::string& error, const std::string& stackTrace)> showStartupError;
};

// The start sequence after the first frame.
struct InitAppSteps {
    std::function<void()> replaceFrameworkErrorHook;
    // Not awaited.
    std::function<void()> updateTray;
    std::function<void()> autoUpdateProfiles;
    std::function<void()> autoCheckUpdate;
    std::function<void()> updateAutoLaunch;
    std::function<bool()> silentLaunch;
    std::function<void()> showWindow;
    std::function<void()> hideWindow;
    // Awaited.
    std::function<QFuture<void>()> handleFailedPreference;
    std::function<QFuture<void>()> connectCore;
    std::function<QFuture<void>()> initCore;
    std::function<QFuture<void>()> initStatus;
    std::function<void()> setInit;
    // Not awaited.
    std::function<void()> checkPermissions;
    // After a core step failed: calls back once, when a later restart of the
    // core has connected it again.
    std::function<void(std::function<void()> recovered)> whenCoreRecovers;
    std::function<void(const std::string& text)> showNotice;
    // The global state is attached: from here the log writer's lines reach
    // the in-app log list.
    std::function<void()> attachLog;
};

struct FirstFrameSteps {
    std::function<bool()> navigatorMounted;
    // Ends the process with exit code 0.
    std::function<void()> endProcess;
    // One pass of the profile auto-update.
    std::function<QFuture<void>()> autoUpdateProfiles;
    std::function<void()> startLinkListener;
    std::function<void()> stopLinkListener;
};

class Startup final {
public:
    static constexpr std::chrono::seconds kProfileUpdateInterval{1200};

    explicit Startup(Scheduler& scheduler = uiScheduler());
    ~Startup();
    Startup(const Startup&) = delete;
    Startup& operator=(const Startup&) = delete;

    // The guarded run: true once the root is shown, false after the
    // start-up error screen took its place ("Startup"/"app_main" failed).
    QFuture<bool> run(StartupSteps steps);

    // The one first-frame callback: attach (the start sequence at most
    // once), then the profile timer and the link listener.
    QFuture<void> onFirstFrame(FirstFrameSteps frame, InitAppSteps init);
    // The start sequence unless it has run already.
    QFuture<void> attach(InitAppSteps steps);

    // Disposal: the link listener and the profile timer stop.
    void dispose();

    [[nodiscard]] bool attached() const;
    [[nodiscard]] bool profileTimerArmed() const;

private:
    struct State;
    static QCoro::Task<bool> guardedRun(StartupSteps steps, std::shared_ptr<State> state);
    void armProfileTimer();

    Scheduler& scheduler_;
    std::shared_ptr<State> state_;
};

}  // namespace tessarin
