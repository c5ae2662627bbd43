#pragma once

// One install function per window-and-desktop manager, each taking what it
// needs. The comment on each says where in the start-up chain it belongs
// (innermost first: the window header container, ..., HotKeyManager,
// TrayManager, WindowManager, ThemeManager, StatusManager, AppEnvManager).

#include "manager/hot_key_manager.h"
#include "manager/status_queue.h"
#include "manager/tray_menu.h"
#include "pages/app_window.h"
#include "pages/status_overlay.h"
#include "pages/theme_manager.h"
#include "pages/tray_manager.h"
#include "pages/window_header.h"
#include "pages/window_manager.h"

#include <functional>
#include <memory>

class QShortcut;

namespace tessarin {

class AutoLaunch;
class StateContainer;
class SystemAction;

// Window.init: while the global state is built, before the first frame and
// after the single-instance lock and the URL scheme's registration. The
// window is not shown; start-up shows it after the first frame unless the
// launch is silent. Throws when the window is gone.
[[nodiscard]] std::unique_ptr<AppWindow> installWindow(QWidget* window, const WindowProps& props, Render& render,
                                                       WindowPlatform& platform);

// The innermost wrapper of the home content: our title bar above it.
[[nodiscard]] WindowHeaderContainer* installWindowHeader(QWidget* homeContent, AppWindow& window,
                                                         std::function<void()> backOrExit);

// The window's events from the settings holders and the system actions.
[[nodiscard]] WindowEventActions windowEventActions(StateContainer& container, SystemAction& system,
                                                    AutoLaunch& autoLaunch, Render& render);
// Between TrayManager and ThemeManager in the chain; lives for the run
// (owned by `parent`) and follows the autoLaunch setting from now on.
WindowManager* installWindowManager(AppWindow& window, StateContainer& container, WindowEventActions actions,
                                    QObject* parent);

// The tray's items over the action holders, the system actions and the window.
// The tray is built before the system actions (they take it as their tray),
// so `system` is reached only when an item is chosen.
[[nodiscard]] TrayActions trayActions(StateContainer& container, std::function<SystemAction&()> system,
                                      AppWindow& window, Render& render);
// Between HotKeyManager and WindowManager; hand the result to the system
// actions as their tray (SystemActionPeers::tray), then have it follow the
// tray state (followTrayState). The first update runs after the first frame
// (SystemAction::updateTray).
[[nodiscard]] std::unique_ptr<TrayManager> installTrayManager(TrayPlatform& platform, TrayActions actions);

[[nodiscard]] HotKeyCommands hotKeyCommands(StateContainer& container, SystemAction& system);
// Between the proxy manager and TrayManager: the system-wide bindings and
// Ctrl+W on the window, which asks back-or-exit as the close button does.
HotKeyManager* installHotKeyManager(HotKeyPlatform& platform, StateContainer& container, HotKeyCommands commands,
                                    QWidget* window, std::function<void()> backOrExit);

// Ctrl+W on the window asks back-or-exit, as its close button does; only
// while the window has the keyboard focus.
QShortcut* installCloseShortcut(QWidget* window, std::function<void()> backOrExit);

// Just inside the status layer; wraps every page.
ThemeManager* installThemeManager(QWidget* child, StateContainer& container);

// The second-outermost wrapper: notices above every page and dialog. Hand
// `queue.message` to GlobalState's notice presenter.
StatusManager* installStatusManager(QWidget* child, StatusQueue& queue);

}  // namespace tessarin
