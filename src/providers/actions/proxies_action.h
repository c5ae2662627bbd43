#pragma once

// The actions behind the proxies page and the core's events: refreshing the
// groups from the core (directly for the apply and the core's start,
// debounced for everything else).

#include "models/core_payloads.h"
#include "models/ordered_map.h"
#include "providers/container/state_container.h"

#include <QFuture>

#include <map>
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

    // Records one measured delay (only when it changed).
    void setDelay(const Delay& delay);
    // Selects the proxy in the core (its answer is not looked at), then
    // closes or resets the connections by the setting and asks for a new
    // public-address check.
    QFuture<void> changeProxy(const std::string& groupName, const std::string& proxyName);
    // The last choice of every group picked within 600 ms of the last pick,
    // sent to the core together, then a debounced group refresh. A burst in
    // one group sends one change; picks in two groups both arrive.
    void changeProxyDebounce(const std::string& groupName, const std::string& proxyName);
    // Remembers the unfolded groups in the current profile (always written).
    void updateCurrentUnfoldSet(const OrderedSet<std::string>& unfoldSet);
    // Has the core refresh the provider: "" on success, else the core's
    // message. The provider's updating flag is false afterwards in every case.
    QFuture<std::string> updateProvider(const ExternalProvider& provider);

private:
    QFuture<void> sendPendingChanges();

    // Group name to the proxy last picked there, not yet sent.
    std::map<std::string, std::string> pendingChanges_;
};

inline constexpr Provider<ProxiesAction> proxiesActionProvider{"proxiesActionProvider", Lifetime::keepAlive};

}  // namespace tessarin
