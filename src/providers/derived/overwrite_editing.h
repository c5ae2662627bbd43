#pragma once

// The state of one override sheet: the proxy group or the rule it edits.
// Neither has a first state of its own: the editor that opens a sheet puts
// it in a nested scope whose override gives the first state, and the rows
// change it only through update(). Neither writes anything; the sheet saves
// through the database holders when it closes.
//
//   auto* scope = new StateContainer(parent, {proxyGroupProvider.overrideWithValue(group)}, sheet);

#include "models/profile_config.h"
#include "providers/container/state_container.h"

namespace tessarin {

class ProxyGroupProvider final : public AutoDisposeNotifierMixin<ProxyGroup> {
public:
    // Fails: reached only outside a sheet's scope.
    ProxyGroup build() override;
    // The first state of a sheet that adds a group: id -1, no name, Selector.
    [[nodiscard]] static ProxyGroup newGroup();
};

class RuleProvider final : public AutoDisposeNotifierMixin<Rule> {
public:
    // Fails: reached only outside a sheet's scope.
    Rule build() override;
};

inline constexpr Provider<ProxyGroupProvider> proxyGroupProvider{"proxyGroupProvider", Lifetime::autoDispose};
inline constexpr Provider<RuleProvider> ruleProvider{"ruleProvider", Lifetime::autoDispose};

}  // namespace tessarin
