/*
 * Converts each derived proxy state to the manager's own value type and delivers it through
 * onState(), starting with the present one.
 */
#include "manager/proxy_state_feed.h"

#include "providers/derived/run_derived.h"

namespace tessarin {

ProxyManagerState proxyManagerStateOf(const ProxyState& state) {
    ProxyManagerState out;
    out.isStart = state.isStart;
    out.systemProxy = state.systemProxy;
    for (const std::string& pattern : state.bassDomain) out.bassDomain.push_back(QString::fromStdString(pattern));
    out.port = static_cast<int>(state.port);
    return out;
}

void followProxyState(StateContainer& container, ProxyManager& manager) {
    container.listen(
        &manager, proxyStateProvider,
        [&manager](const std::optional<ProxyState>&, const ProxyState& next) {
            // The previous value is not needed, as onState() compares with the last one it took.
            manager.onState(proxyManagerStateOf(next));
        },
        Fire::immediately);
}

}  // namespace tessarin
