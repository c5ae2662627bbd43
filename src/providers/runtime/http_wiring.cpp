/*
 * Links run state to outgoing HTTP traffic and check triggers to address lookups. A change in a
 * watched provider recomputes the snapshot, and the listener pushes the result into the proxy rule
 * factory. On the other path, a trigger change reaches the network detection holder, which
 * debounces it before looking anything up.
 */
#include "providers/runtime/http_wiring.h"

#include "providers/derived/run_derived.h"
#include "providers/runtime/network_detection.h"
#include "providers/settings/settings_holders.h"

namespace tessarin {

ProxySnapshot computeProxySnapshot(Ref& ref) {
    ProxySnapshot snapshot;
    snapshot.started = ref.watch(isStartProvider);
    snapshot.suspended = ref.watch(suspendProvider);
    // Selecting the one field keeps other edits to the core settings from recomputing the
    // snapshot.
    snapshot.mixedPort = static_cast<int>(
        ref.watch(select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mixedPort; })));
    return snapshot;
}

ProxyRuleFactory& installHttpOverrides(StateContainer& container, QObject* owner) {
    ProxyRuleFactory& factory = ProxyRuleFactory::install();
    // Copied on the UI thread; the network threads only read the copy.
    container.listen(
        owner, proxySnapshotProvider,
        [&factory](const std::optional<ProxySnapshot>&, const ProxySnapshot& next) { factory.setSnapshot(next); },
        Fire::immediately);
    return factory;
}

IpCheckPort ipCheckPort(Request& request, IpCheckOptions options) {
    return [&request, options](const std::shared_ptr<CancelToken>& token) { return checkIp(request, token, options); };
}

Subscription followIpCheckRequests(StateContainer& container) {
    StateContainer* c = &container;
    return container.listen(checkIpProvider,
                            [c](const std::optional<VM3<bool, std::int64_t, bool>>&,
                                const VM3<bool, std::int64_t, bool>& next) {
                                const bool init = next.a;
                                const bool cardShown = next.c;
                                // The counter in `next` needs no test, since its change alone
                                // fires the listener: (true, 4, true) to (true, 5, true) starts a
                                // check.
                                if (init && cardShown) c->holder(networkDetectionProvider).startCheck();
                            });
}

}  // namespace tessarin
