#pragma once

// The window around the home content and the desktop managers that join the
// manager chain: the title bar (innermost), then hot keys, tray and window
// events, then the theme and the notices (outermost widgets). The window is
// prepared while the global state is built; the tray exists before the
// system actions, which take it as their tray.

#include "app/manager_chain.h"
#include "pages/shell_install.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QMainWindow;

namespace tessarin {

class AutoLaunch;
class HotKeyPlatform;
class Render;
class Scheduler;
class StateContainer;
class SystemAction;
class TrayPlatform;
class WindowPlatform;

struct ShellPlatforms {
    WindowPlatform& window;
    TrayPlatform& tray;
    HotKeyPlatform& hotKeys;
};

class AppShell final {
public:
    // Frameless, placed and sized from `props`, the home content under our
    // title bar; not shown. `backOrExit` is what the close button, Ctrl+W
    // and the window's close ask.
    AppShell(QMainWindow* host, QWidget* homeContent, const WindowProps& props, Render& render,
             ShellPlatforms platforms, std::function<void()> backOrExit, Scheduler& noticeScheduler);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    [[nodiscard]] AppWindow& window() { return *window_; }
    [[nodiscard]] QMainWindow* host() const { return host_; }
    [[nodiscard]] StatusQueue& notices() { return *notices_; }
    // What GlobalState shows its notices with.
    [[nodiscard]] std::function<void(const std::string&)> noticePresenter();

    // Before the system actions; they reach it through SystemActionPeers::tray.
    TrayManager& buildTray(StateContainer& container, std::function<SystemAction&()> system);
    // Whether the desktop shows the tray, so a hidden window can come back.
    [[nodiscard]] bool trayAvailable() const;

    // The innermost entry: the title bar's container.
    void addHeader(ManagerChain& chain);
    // Hot keys, tray, window events, in this order.
    void addPlatformManagers(ManagerChain& chain, StateContainer& container, SystemAction& system,
                             AutoLaunch& autoLaunch);
    // Theme, then notices; the notice layer becomes the window's content.
    void addAppManagers(ManagerChain& chain, StateContainer& container);

private:
    QPointer<QMainWindow> host_;
    Render& render_;
    ShellPlatforms platforms_;
    std::function<void()> backOrExit_;
    std::unique_ptr<AppWindow> window_;
    QPointer<WindowHeaderContainer> header_;
    std::unique_ptr<StatusQueue> notices_;
    std::unique_ptr<TrayManager> tray_;
    QPointer<ThemeManager> theme_;
};

}  // namespace tessarin
