#pragma once

// The actions behind the proxies page and the core's events: refreshing the
// groups from the core (directly for the apply and the core's start,
// debounced for everything else).

#include "models/core_payloads.h"
#include "providers/container/state_container.h"

#include <QFuture>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tessarin {

class ProxiesAction final : public Notifier<std::monostate> {
public:
    std::monostate build() override { return {}; }

    // Fetches the groups (up to three tries 200 ms apart while the core
    // answers none) and stores the last answer; an error stores an empty
    // list. Never fails.
    QFuture<void> updateGroups();
    // updateGroups 600 ms after the last request.
    void updateGroupsDebounce();
    // Remembers the current tab group in the current profile; nothing
    // without one or when it is already that group.
    void updateCurrentGroupName(const std::string& groupName);
};

inline constexpr Provider<ProxiesAction> proxiesActionProvider{"proxiesActionProvider", Lifetime::keepAlive};

}  // namespace tessarin
