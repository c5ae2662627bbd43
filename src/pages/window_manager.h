#pragma once

#include "common/scheduler.h"
#include "common/timing.h"
#include "manager/window_ext_manager.h"
#include "models/config.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tessarin {

class AppWindow;
class StateContainer;

// What the window's events set off; start-up fills them from the holders
// and actions, tests with recorders.
struct WindowEventActions {
    std::function<WindowProps()> readProps;              // windowSettingProvider
    std::function<void(const WindowProps&)> writeProps;  // its update
    std::function<void()> savePreferences;               // StoreAction.savePreferencesDebounce
    std::function<void()> pauseRender;
    std::function<void()> resumeRender;
    std::function<QFuture<void>()> handleBackOrExit;
    std::function<QFuture<void>()> handleExit;
    std::function<QFuture<void>(bool)> updateAutoLaunch;  // AutoLaunch.updateStatus
};

// Reacts to the main window's events for the whole run: stores the geometry
// once a move or resize has settled, pauses and resumes rendering with
// minimise, restore and focus, refuses the close in favour of back-or-exit,
// and syncs the autostart entry with its setting.
class WindowManager final : public QObject, public WindowExtListener {
    Q_OBJECT
public:
    // Qt reports every step of a move or resize; the geometry is stored once
    // no step came for this long.
    static constexpr std::chrono::milliseconds kGeometryQuiet{300};
    static constexpr std::chrono::milliseconds kAutoLaunchQuiet{600};

    WindowManager(AppWindow& window, WindowEventActions actions, Scheduler& scheduler, Debouncer& debouncer,
                  QObject* parent = nullptr);
    ~WindowManager() override;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Follows the autoLaunch setting, not firing for its present value.
    void followAutoLaunch(StateContainer& container);
    void onAutoLaunchChanged(bool previous, bool next);

    void onShouldTerminate() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void storePosition();
    void storeSize();
    void rearm(Scheduler::TimerId& timer, void (WindowManager::*store)());

    AppWindow& window_;
    QPointer<QWidget> widget_;
    WindowEventActions actions_;
    Scheduler& scheduler_;
    Debouncer& debouncer_;
    Scheduler::TimerId moveTimer_ = 0;
    Scheduler::TimerId resizeTimer_ = 0;
    bool minimized_ = false;
};

}  // namespace tessarin
