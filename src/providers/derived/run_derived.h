#pragma once

// What the running system follows, derived from the runtime and settings
// holders and the profile list: started and suspended, the system proxy,
// the tray, the groups the outbound mode shows, the live core settings, the
// selections, and the delay a proxy card shows. None keeps state; every one
// is auto-dispose and watches only the parts it names.

#include "models/app_records.h"
#include "models/core_messages.h"
#include "models/profile.h"
#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <optional>
#include <string>

namespace tessarin {

// A projected collection compared by its contents: a selection of a list
// told only when the list's contents change.
template <typename T>
struct Equal {
    T value;
    bool operator==(const Equal&) const = default;
};

// What following a selection through the groups needs: each group without
// its members, the selections, and an index over them. Equal when the groups
// and selections are, so re-sorting members tells nobody downstream.
class GroupRoutes {
public:
    GroupRoutes() : GroupRoutes(std::vector<Group>{}, {}) {}
    GroupRoutes(std::vector<Group> groups, std::map<std::string, std::string> selectedMap);
    [[nodiscard]] SelectedProxyState resolve(const std::string& name) const;
    bool operator==(const GroupRoutes& other) const;

private:
    struct Data;
    std::shared_ptr<const Data> data_;
};

// The key of a proxy card's delay.
struct DelayKey {
    std::string proxyName;
    std::optional<std::string> testUrl;
    TESSARIN_RECORD(DelayKey, TS_F(proxyName), TS_F(testUrl))
};

[[nodiscard]] bool computeIsStart(Ref& ref);
[[nodiscard]] bool computeSuspend(Ref& ref);
[[nodiscard]] ProxyState computeProxyState(Ref& ref);
[[nodiscard]] TrayState computeTrayState(Ref& ref);
[[nodiscard]] GroupsState computeCurrentGroupsState(Ref& ref);
[[nodiscard]] double computeContentWidth(Ref& ref);
[[nodiscard]] DashboardState computeDashboardState(Ref& ref);
[[nodiscard]] VM3<bool, std::int64_t, bool> computeCheckIp(Ref& ref);
[[nodiscard]] VM3<bool, std::int64_t, ProxiesSortType> computeNeedUpdateGroups(Ref& ref);
[[nodiscard]] UpdateParams computeUpdateParams(Ref& ref);
[[nodiscard]] std::optional<Profile> computeCurrentProfile(Ref& ref);
[[nodiscard]] std::optional<Profile> computeProfile(Ref& ref, const std::optional<std::int64_t>& id);
[[nodiscard]] std::map<std::string, std::string> computeSelectedMap(Ref& ref);
[[nodiscard]] std::string computeRealTestUrl(Ref& ref, const std::optional<std::string>& testUrl);
[[nodiscard]] GroupRoutes computeGroupRoutes(Ref& ref);
[[nodiscard]] SelectedProxyState computeRealSelected(Ref& ref, const std::string& name);
[[nodiscard]] std::optional<std::int64_t> computeDelay(Ref& ref, const DelayKey& key);
[[nodiscard]] std::optional<std::string> computeProxyName(Ref& ref, const std::string& groupName);
[[nodiscard]] std::optional<std::string> computeSelectedProxyName(Ref& ref, const std::string& groupName);
[[nodiscard]] HotKeyAction computeHotKeyAction(Ref& ref, const HotAction& action);

// The groups as shown: selections cleared, then filtered by the mode
// ("rule": only groups flagged visible, never GLOBAL; "global": all;
// "direct": none).
[[nodiscard]] std::vector<Group> groupsForMode(Mode mode, const std::vector<Group>& clearedGroups);
[[nodiscard]] std::vector<Group> withSelectionsCleared(const std::vector<Group>& groups);
// The core settings that change while the core runs.
[[nodiscard]] UpdateParams updateParamsOf(const PatchClashConfig& patch, RouteMode routeMode);

constexpr auto kAuto = Lifetime::autoDispose;
inline constexpr Derived<bool> isStartProvider{"isStartProvider", kAuto, computeIsStart};
inline constexpr Derived<bool> suspendProvider{"suspendProvider", kAuto, computeSuspend};
inline constexpr Derived<ProxyState> proxyStateProvider{"proxyStateProvider", kAuto, computeProxyState};
inline constexpr Derived<TrayState> trayStateProvider{"trayStateProvider", kAuto, computeTrayState};
inline constexpr Derived<GroupsState> currentGroupsStateProvider{"currentGroupsStateProvider", kAuto,
                                                                computeCurrentGroupsState};
inline constexpr Derived<double> contentWidthProvider{"contentWidthProvider", kAuto, computeContentWidth};
inline constexpr Derived<DashboardState> dashboardStateProvider{"dashboardStateProvider", kAuto,
                                                               computeDashboardState};
inline constexpr Derived<VM3<bool, std::int64_t, bool>> checkIpProvider{"checkIpProvider", kAuto, computeCheckIp};
inline constexpr Derived<VM3<bool, std::int64_t, ProxiesSortType>> needUpdateGroupsProvider{
    "needUpdateGroupsProvider", kAuto, computeNeedUpdateGroups};
inline constexpr Derived<UpdateParams> updateParamsProvider{"updateParamsProvider", kAuto, computeUpdateParams};
inline constexpr Derived<std::optional<Profile>> currentProfileProvider{"currentProfileProvider", kAuto,
                                                                        computeCurrentProfile};
inline constexpr DerivedFamily<std::optional<Profile>, std::optional<std::int64_t>> profileProvider{
    "profileProvider", kAuto, computeProfile};
inline constexpr Derived<std::map<std::string, std::string>> selectedMapProvider{"selectedMapProvider", kAuto,
                                                                                 computeSelectedMap};
inline constexpr DerivedFamily<std::string, std::optional<std::string>> realTestUrlProvider{
    "realTestUrlProvider", kAuto, computeRealTestUrl};
// Shared by every card, so a groups change is indexed once, not per card.
inline constexpr Derived<GroupRoutes> groupRoutesProvider{"groupRoutesProvider", kAuto, computeGroupRoutes};
inline constexpr DerivedFamily<SelectedProxyState, std::string> realSelectedProxyStateProvider{
    "realSelectedProxyStateProvider", kAuto, computeRealSelected};
inline constexpr DerivedFamily<std::optional<std::int64_t>, DelayKey> delayProvider{"delayProvider", kAuto,
                                                                                   computeDelay};
inline constexpr DerivedFamily<std::optional<std::string>, std::string> proxyNameProvider{"proxyNameProvider",
                                                                                         kAuto, computeProxyName};
inline constexpr DerivedFamily<std::optional<std::string>, std::string> selectedProxyNameProvider{
    "selectedProxyNameProvider", kAuto, computeSelectedProxyName};
inline constexpr DerivedFamily<HotKeyAction, HotAction> getHotKeyActionProvider{"getHotKeyActionProvider", kAuto,
                                                                                computeHotKeyAction};

}  // namespace tessarin
