#pragma once

// The state layer's side of the application's HTTP traffic: the proxy rule
// kept in line with the run state, and the public-address check that the
// network detection holder runs.

#include "common/net/request.h"
#include "core/ip_check.h"
#include "models/app_records.h"
#include "providers/container/state_container.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>

namespace tessarin {

// Started (a run is marked), suspended (an excluded Wi-Fi) and the mixed port.
[[nodiscard]] ProxySnapshot computeProxySnapshot(Ref& ref);
inline constexpr Derived<ProxySnapshot> proxySnapshotProvider{"proxySnapshotProvider", Lifetime::autoDispose,
                                                              computeProxySnapshot};

// Installs the process-wide proxy rule and hands it the current snapshot
// now and after every change, until `owner` is destroyed. Start-up calls it
// once, after the remote configuration was fetched; every client made
// afterwards follows it.
ProxyRuleFactory& installHttpOverrides(StateContainer& container, QObject* owner);

using IpCheckPort = std::function<QFuture<Result<IpInfo>>(const std::shared_ptr<CancelToken>& token)>;
// The lookup race over `request`'s default client, for AppServices::checkIp.
// Non-owning: the request outlives the container.
[[nodiscard]] IpCheckPort ipCheckPort(Request& request, IpCheckOptions options = {});

// Asks the network detection holder for a check whenever the check trigger
// (init, the check counter, the card on the dashboard) changes to a value
// with init set and the card shown; never for the value it starts with.
[[nodiscard]] Subscription followIpCheckRequests(StateContainer& container);

}  // namespace tessarin
