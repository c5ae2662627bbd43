#pragma once

#include "models/view_state.h"
#include "platform/tray_platform.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace tessarin {

class AppLocalizations;

enum class TrayCommand { none, show, toggleStart, ruleMode, globalMode, directMode, tun, systemProxy, autoLaunch,
                         copyEnvVar, exit };

struct TrayMenuItem {
    TrayItemKind kind = TrayItemKind::separator;
    QString label;
    bool checked = false;
    TrayCommand command = TrayCommand::none;
    bool operator==(const TrayMenuItem&) const = default;
};

// The tray's menu for a state, top to bottom, labelled in the catalogue given.
[[nodiscard]] std::vector<TrayMenuItem> trayMenu(const TrayState& state, const AppLocalizations& texts);
[[nodiscard]] TrayIconKind trayIconOf(const TrayState& state);

// The line that points a POSIX shell's all_proxy at the local HTTP proxy.
[[nodiscard]] QString proxyEnvCommand(std::int64_t port);

// What the tray's items do; the state layer fills them.
struct TrayActions {
    std::function<void()> show;            // Window.show
    std::function<void()> updateStart;     // CommonAction.updateStart
    std::function<void(Mode)> changeMode;  // SetupAction.changeMode
    std::function<void()> updateTun;
    std::function<void()> updateSystemProxy;
    std::function<void()> updateAutoLaunch;
    std::function<void(const QString&)> copyText;  // to the clipboard
    std::function<void()> handleExit;
    std::function<void()> renderActive;  // Render.active, after every item
};

// Runs the item's action for the state the menu was built from, then lets
// rendering draw once; an empty action is skipped.
void runTrayCommand(TrayCommand command, const TrayState& state, const TrayActions& actions);

}  // namespace tessarin
