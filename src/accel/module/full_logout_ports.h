#pragma once

// The logout clean-up on the application's state: the setup action's stop,
// the core of its services, the profile list and the run-time holders.

#include "accel/module/full_logout.h"

namespace tessarin {

class StateContainer;

// The container outlives the clean-up built on these.
[[nodiscard]] FullLogout::Ports applicationLogoutPorts(StateContainer& container);

}  // namespace tessarin
