#pragma once

// The system actions over the state holders: the switches write their
// settings part, the tray gets the tray state, the local address goes to its
// holder, and the shut-down reaches the system proxy, the core and the
// settings save still pending. The window, the tray and the end of the
// process belong to their managers and are handed in.

#include "platform/proxy_platform.h"
#include "providers/actions/system_action.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"

#include <functional>

namespace tessarin {

struct SystemActionPeers {
    WindowPort* window = nullptr;  // null without a window
    TrayPort* tray = nullptr;      // null without a tray
    ProxyPlatform* proxy = nullptr;  // null: no system proxy on this desktop
    // Ends the process with exit code 0.
    std::function<void()> endProcess;
};

// Non-owning: the container and the peers outlive the actions.
[[nodiscard]] SystemActionPorts systemActionPorts(StateContainer& container, const SystemActionPeers& peers);

// Redraws the tray on every later change of the tray state (not for the
// present one: start-up draws it once itself), until `owner` is destroyed.
void followTrayState(StateContainer& container, SystemAction& action, QObject* owner);

// The application's exit as the holders reach it (AppServices::exit). The
// services are handed to the container before the system actions can be
// built over it, so the actions are attached afterwards.
class SystemActionExit final : public ApplicationExit {
public:
    void attach(SystemAction* action) { action_ = action; }
    // Fails while no actions are attached.
    void handleExit() override;

private:
    SystemAction* action_ = nullptr;
};

}  // namespace tessarin
