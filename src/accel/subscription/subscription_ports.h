#pragma once

// The subscription service on the application's state: the profile list
// and actions of the container, the core and profile files of its services,
// the panel client and the settings store.

#include "accel/subscription/subscription_service.h"

namespace tessarin {

class StateContainer;

// The container and the request outlive the service built on these.
[[nodiscard]] SubscriptionService::Ports applicationSubscriptionPorts(StateContainer& container, Request& request);

// Forgets the import's profile, so the next import creates a new one (logout).
QFuture<bool> forgetSubscriptionProfile();

}  // namespace tessarin
