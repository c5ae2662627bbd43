#pragma once

#include "common/scheduler.h"
#include "models/view_state.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace tessarin {

// The window as the system actions reach it.
class WindowPort {
public:
    virtual ~WindowPort() = default;
    // None when the window cannot tell.
    virtual QFuture<std::optional<bool>> isVisible() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Closes the window; completes once it is closed.
    virtual QFuture<void> close() = 0;
};

// The tray as the system actions reach it; the tray manager implements it.
class TrayPort {
public:
    virtual ~TrayPort() = default;
    // Redraws the icon, title and menu from the tray state.
    virtual QFuture<void> update(const TrayState& state) = 0;
    virtual QFuture<void> destroy() = 0;
};

// A boolean setting read and written through its holder; writing one field
// keeps every other field of the settings part.
struct SettingSwitch {
    std::function<bool()> read;
    std::function<void(bool)> write;
};

// What the system actions read and change. The state layer fills these from
// its holders (the core settings' tun.enable, NetworkProps.systemProxy,
// AppSettingProps.autoLaunch, LocalIp, trayState and the tray facade).
struct SystemActionPorts {
    SettingSwitch tun;
    SettingSwitch systemProxy;
    SettingSwitch autoLaunch;
    std::function<void(std::optional<QString>)> setLocalIp;
    std::function<QFuture<QString>()> readLocalIp;  // default: the machine's address
    // Gives the current tray state to the tray; empty without a tray.
    std::function<QFuture<void>()> updateTray;
    WindowPort* window = nullptr;  // null without a window

    // Shut-down; an empty step is skipped.
    std::function<QFuture<void>()> stopSystemProxy;
    std::function<QFuture<void>()> destroyTray;
    std::function<QFuture<void>()> destroyCore;
    // A settings save still waiting for its debounce.
    std::function<QFuture<void>()> flushSettings;
    // Ends the process with exit code 0 (the window is closed first).
    std::function<void()> endProcess;

    // Back or exit.
    std::function<bool()> backBlocked;
    std::function<bool()> minimizeOnExit;
    std::function<QFuture<void>()> saveSettings;
};

// The actions that touch the desktop: the switches the tray and hot keys
// flip (they only change settings; the managers do the work), the window's
// visibility, the tray and the local address after a network change.
class SystemAction {
public:
    SystemAction(SystemActionPorts ports, Scheduler& scheduler = uiScheduler());

    QFuture<void> updateTray();
    void updateTun();
    void updateSystemProxy();
    void updateAutoLaunch();
    QFuture<void> updateVisible();
    // The address is none for 300 ms, then the machine's current one.
    QFuture<void> updateLocalIp();

    // Stops the system proxy and the tray, closes the window, destroys the
    // core bridge, then ends the process. Every step is tried even when one
    // before it failed; the process ends 3 s after the start at the latest.
    // The first failure is passed on once the end has begun.
    QFuture<void> handleExit();
    // Nothing while a back block is held; hides the window after saving the
    // settings when the user minimizes on exit; otherwise handleExit.
    QFuture<void> handleBackOrExit();

    static constexpr std::chrono::milliseconds kExitFallback{3'000};

private:
    SystemActionPorts ports_;
    Scheduler& scheduler_;
};

}  // namespace tessarin
