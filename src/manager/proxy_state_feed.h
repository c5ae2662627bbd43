#pragma once

// The system proxy manager fed from the derived proxy state.

#include "manager/proxy_manager.h"
#include "models/view_state.h"
#include "providers/container/state_container.h"

namespace tessarin {

[[nodiscard]] ProxyManagerState proxyManagerStateOf(const ProxyState& state);

// Hands `manager` the current proxy state now and every new one after it,
// for as long as the manager lives.
void followProxyState(StateContainer& container, ProxyManager& manager);

}  // namespace tessarin
