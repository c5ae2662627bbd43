/*
 * Builds the window, tray, hot-key, theme and status managers and connects them to the
 * application's state. The functions returning action tables turn each command into a lambda over
 * the StateContainer, SystemAction, AppWindow or Render, and the matching installer moves the
 * table into its manager. Most lambdas capture by reference, so those objects must outlive the
 * managers that hold them. AppWindow and TrayManager come back as unique_ptr, the others as plain
 * pointers.
 */
#include "pages/shell_install.h"

#include "common/error_sink.h"

#include "providers/actions/common_action.h"
#include "providers/actions/setup_action.h"
#include "providers/actions/store_action.h"
#include "providers/actions/system_action.h"
#include "providers/actions/system_action_ports.h"
#include "providers/actions/theme_action.h"
#include "providers/container/state_container.h"
#include "providers/settings/settings_holders.h"
#include "platform/autostart_platform.h"
#include "platform/clipboard.h"

#include <QShortcut>

namespace tessarin {

std::unique_ptr<AppWindow> installWindow(QWidget* window, const WindowProps& props, Render& render,
                                         WindowPlatform& platform) {
    auto facade = std::make_unique<AppWindow>(window, render, platform);
    // The window is initialised before it is handed out, so callers receive an AppWindow that
    // already has its properties.
    facade->init(props);
    return facade;
}

WindowHeaderContainer* installWindowHeader(QWidget* homeContent, AppWindow& window, std::function<void()> backOrExit) {
    return new WindowHeaderContainer(homeContent, new WindowHeader(window, std::move(backOrExit)));
}

WindowEventActions windowEventActions(StateContainer& container, SystemAction& system, AutoLaunch& autoLaunch,
                                      Render& render) {
    WindowEventActions actions;
    // The setting is read at each call, so the window manager gets the value of that moment and
    // not the one from when the table was built.
    actions.readProps = [&container] { return container.read(windowSettingProvider); };
    actions.writeProps = [&container](const WindowProps& props) {
        // The current value passed in is ignored: props replaces the whole setting, so a caller
        // changing one field must start from what readProps gives.
        container.holder(windowSettingProvider).update([&](const WindowProps&) { return props; });
    };
    actions.savePreferences = [&container] { container.holder(storeActionProvider).savePreferencesDebounce(); };
    actions.pauseRender = [&render] { render.pause(); };
    actions.resumeRender = [&render] { render.resume(); };
    actions.handleBackOrExit = [&system] { return system.handleBackOrExit(); };
    actions.handleExit = [&system] { return system.handleExit(); };
    actions.updateAutoLaunch = [&autoLaunch](bool on) { return autoLaunch.updateStatus(on); };
    return actions;
}

WindowManager* installWindowManager(AppWindow& window, StateContainer& container, WindowEventActions actions,
                                    QObject* parent) {
    auto* manager = new WindowManager(window, std::move(actions), uiScheduler(), debouncer(), parent);
    // Following starts once the manager holds its actions, since a change in the setting is
    // answered through them.
    manager->followAutoLaunch(container);
    return manager;
}

// Takes a function that yields the SystemAction, unlike windowEventActions, which takes the
// object. Each lambda keeps a copy and calls it when the command runs, so the SystemAction need
// not be available while the table is built.
TrayActions trayActions(StateContainer& container, std::function<SystemAction&()> system, AppWindow& window,
                        Render& render) {
    TrayActions actions;
    actions.show = [&window] { window.show(); };
    actions.updateStart = [&container] { container.holder(commonActionProvider).updateStart(); };
    actions.changeMode = [&container](Mode mode) { container.holder(setupActionProvider).changeMode(mode); };
    actions.updateTun = [system] { system().updateTun(); };
    actions.updateSystemProxy = [system] { system().updateSystemProxy(); };
    actions.updateAutoLaunch = [system] { system().updateAutoLaunch(); };
    actions.copyText = [](const QString& text) { systemClipboard().setText(text); };
    // The result of handleExit is dropped on purpose; a tray command has nobody to report it to.
    actions.handleExit = [system] { (void)system().handleExit(); };
    actions.renderActive = [&render] { render.active(); };
    return actions;
}

std::unique_ptr<TrayManager> installTrayManager(TrayPlatform& platform, TrayActions actions) {
    return std::make_unique<TrayManager>(platform, std::move(actions));
}

HotKeyCommands hotKeyCommands(StateContainer& container, SystemAction& system) {
    // The commands are filled in by position: start, visibility, mode, system proxy, tun. The
    // order must match the fields of HotKeyCommands, or a key would run another command.
    return {[&container] { container.holder(commonActionProvider).updateStart(); },
            [&system] { (void)system.updateVisible(); },
            [&container] { container.holder(commonActionProvider).updateMode(); },
            [&system] { system.updateSystemProxy(); }, [&system] { system.updateTun(); }};
}

HotKeyManager* installHotKeyManager(HotKeyPlatform& platform, StateContainer& container, HotKeyCommands commands,
                                    QWidget* window, std::function<void()> backOrExit) {
    auto* manager = new HotKeyManager(platform, std::move(commands), window);
    manager->start(container);
    // The close shortcut is a Qt shortcut of the window and does not go through the
    // HotKeyPlatform.
    installCloseShortcut(window, std::move(backOrExit));
    return manager;
}

QShortcut* installCloseShortcut(QWidget* window, std::function<void()> backOrExit) {
    // The window is the shortcut's parent and deletes it, so callers must not. On macOS, Qt maps
    // CTRL to the Command key.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), window);
    // The shortcut fires only while its window is the active one, whichever child has the focus.
    shortcut->setContext(Qt::WindowShortcut);
    // Naming the window as context ends the connection when the window is destroyed.
    QObject::connect(shortcut, &QShortcut::activated, window, [backOrExit = std::move(backOrExit)] {
        // With an empty backOrExit the keys are still taken by the shortcut, but nothing happens.
        if (backOrExit) guarded("CloseWindowIntent", backOrExit);
    });
    return shortcut;
}

ThemeManager* installThemeManager(QWidget* child, StateContainer& container) {
    // The size callback is given at construction, before the theme settings are followed, and
    // passes each reported size to the theme action's holder. It refers to the container, which
    // must outlive the manager.
    auto* manager = new ThemeManager(child, [&container](const Size& size) {
        container.holder(themeActionProvider).updateViewSize(size);
    });
    manager->followThemeSettings(container);
    return manager;
}

StatusManager* installStatusManager(QWidget* child, StatusQueue& queue) {
    return new StatusManager(child, queue);
}

}  // namespace tessarin
