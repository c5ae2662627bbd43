#pragma once

#include "common/scheduler.h"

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

private:
    SystemActionPorts ports_;
    Scheduler& scheduler_;
};

}  // namespace tessarin
