/*
 * Puts the window, its title bar and the managers around the home content. The constructor
 * installs the window and title bar, buildTray makes the tray manager, and the add methods hand
 * their parts to the ManagerChain. buildTray has to run before addPlatformManagers, and
 * addAppManagers ends by making the wrapped content the window's central widget.
 */
#include "app/app_shell.h"

#include "pages/app_env_manager.h"
#include "providers/global_state.h"

#include "common/print.h"
#include "platform/tray_platform.h"
#include "providers/actions/system_action_ports.h"

#include <QMainWindow>

namespace tessarin {

AppShell::AppShell(QMainWindow* host, QWidget* homeContent, const WindowProps& props, Render& render,
                   ShellPlatforms platforms, std::function<void()> backOrExit, Scheduler& noticeScheduler)
    : host_(host),
      render_(render),
      platforms_(platforms),
      backOrExit_(std::move(backOrExit)),
      window_(installWindow(host, props, render, platforms.window)),
      notices_(std::make_unique<StatusQueue>(noticeScheduler)) {
    // Needs window_ in place, and passes the member backOrExit_ because the parameter was moved
    // from above.
    header_ = installWindowHeader(homeContent, *window_, backOrExit_);
}

AppShell::~AppShell() {
    // Not wrapped yet (start-up failed before the chain): nothing owns it.
    if (header_ && !header_->parent()) delete header_.data();
}

std::function<void(const std::string&)> AppShell::noticePresenter() {
    // The guarded pointer lets the returned function outlive the shell: once the queue is
    // destroyed, a notice is dropped silently.
    return [queue = QPointer<StatusQueue>(notices_.get())](const std::string& text) {
        if (queue) queue->message(text);
    };
}

TrayManager& AppShell::buildTray(StateContainer& container, std::function<SystemAction&()> system) {
    tray_ = installTrayManager(platforms_.tray, trayActions(container, std::move(system), *window_, render_));
    return *tray_;
}

bool AppShell::trayAvailable() const {
    return tray_ && platforms_.tray.unavailableReason().isEmpty();
}

void AppShell::addHeader(ManagerChain& chain) {
    if (!header_) throw std::logic_error("the title bar is gone");
    chain.attach("WindowHeaderContainer", *header_.data());
}

void AppShell::addPlatformManagers(ManagerChain& chain, StateContainer& container, SystemAction& system,
                                   AutoLaunch& autoLaunch) {
    if (!host_) throw std::logic_error("the window is gone");
    chain.attach("HotKeyManager", *installHotKeyManager(platforms_.hotKeys, container,
                                                        hotKeyCommands(container, system), host_, backOrExit_));
    if (!tray_) throw std::logic_error("the tray comes before the system actions");
    // Ownership goes to the chain here, so the next step uses the reference it returns instead of
    // tray_.
    TrayManager& tray = chain.add("TrayManager", std::move(tray_));
    followTrayState(container, system, &tray);
    chain.add("WindowManager", std::unique_ptr<WindowManager>(installWindowManager(
                                   *window_, container, windowEventActions(container, system, autoLaunch, render_),
                                   nullptr)));
}

void AppShell::addAppManagers(ManagerChain& chain, StateContainer& container) {
    if (!host_ || !header_) throw std::logic_error("the window is gone");
    // Works from the inside out: the theme manager takes the title bar, the status manager the
    // theme manager, and env the status manager, so these steps can't be reordered.
    theme_ = installThemeManager(header_, container);
    chain.attach("ThemeManager", *theme_.data());
    auto* status = installStatusManager(theme_, *notices_);
    chain.attach("StatusManager", *status);
    auto* env = new AppEnvManager(status, globalState().isPreRelease);
    chain.attach("AppEnvManager", *env);
    // QMainWindow takes ownership of its central widget, so env needs no smart pointer.
    host_->setCentralWidget(env);
}

}  // namespace tessarin
