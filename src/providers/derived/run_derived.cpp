/*
 * Computes the values the tray, system proxy, dashboard and proxy cards follow, each by watching
 * narrow selections of other providers through the Ref it is given. One chain runs from the
 * current profile id to the profile, its selected map, the group routes and finally the delay of a
 * card. Another takes the live groups, clears their selections, filters them by mode and hands
 * them to the tray. The two meet only in consumers, so the shown groups stay apart from what is
 * selected in them. Several selections are wrapped in Equal so that whole collections compare by
 * contents.
 */
#include "providers/derived/run_derived.h"

#include "common/text_ops.h"
#include "core/proxy_grouping.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace tessarin {

namespace {
// Reduces the run time to a bool inside the selection, so a run time that moves from one value to
// another still selects true and does not disturb the watchers.
bool started(Ref& ref) {
    return ref.watch(select(runTimeProvider, [](const std::optional<std::int64_t>& t) { return t.has_value(); }));
}
}  // namespace

bool computeIsStart(Ref& ref) {
    return started(ref);
}

bool computeSuspend(Ref& ref) {
    const auto ssid = ref.watch(currentSSIDProvider);
    const auto excluded = ref.watch(excludeSSIDsProvider);
    // A missing SSID gives false before it is dereferenced. Otherwise the entry must equal the
    // SSID as a whole; a partial match does not suspend.
    return ssid && std::find(excluded.begin(), excluded.end(), *ssid) != excluded.end();
}

ProxyState computeProxyState(Ref& ref) {
    const bool suspended = ref.watch(suspendProvider);
    const bool isStart = started(ref);
    // The two network fields are selected as one pair, so a change to another network setting
    // leaves the proxy state alone.
    const auto network = ref.watch(select(networkSettingProvider, [](const NetworkProps& n) {
        return Equal<std::pair<bool, std::vector<std::string>>>{{n.systemProxy, n.bypassDomain}};
    }));
    const auto port = ref.watch(select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mixedPort; }));
    // Suspension only switches off the first field. Started on an excluded SSID gives false there,
    // while the systemProxy setting, the bypass list and the port pass through unchanged.
    return ProxyState{isStart && !suspended, network.value.first, network.value.second, port};
}

TrayState computeTrayState(Ref& ref) {
    TrayState tray;
    tray.isStart = started(ref);
    tray.systemProxy = ref.watch(select(networkSettingProvider, [](const NetworkProps& n) { return n.systemProxy; }));
    // The tie assigns by position, so the tuple must keep the order mode, port, tun; the same
    // holds for the three application settings below.
    std::tie(tray.mode, tray.port, tray.tunEnable) = ref.watch(select(patchClashConfigProvider, [](const PatchClashConfig& p) {
        return std::make_tuple(p.mode, p.mixedPort, p.tun.enable);
    }));
    std::tie(tray.autoLaunch, tray.locale, tray.showTrayTitle) =
        ref.watch(select(appSettingProvider, [](const AppSettingProps& a) {
            return std::make_tuple(a.autoLaunch, a.locale, a.showTrayTitle);
        }));
    // These groups carry a blank `now`, so the tray has to take the chosen names from selectedMap,
    // filled below.
    tray.groups = ref.watch(currentGroupsStateProvider).value;
    tray.brightness = ref.watch(systemBrightnessProvider);
    tray.selectedMap = ref.watch(selectedMapProvider);
    return tray;
}

std::vector<Group> withSelectionsCleared(const std::vector<Group>& groups) {
    // Groups share their proxy table. Only its entries that carry a selection
    // (the groups among them) are copied, cleared, into a small overlay that
    // a map per table points to; the proxies and each group's places stay
    // shared with the live list rather than held or written twice.
    struct Cleared {
        std::shared_ptr<const ProxyMembers::Table> overlay;
        std::shared_ptr<const std::vector<std::uint32_t>> moved;  // table place -> overlay place + 1
    };
    // Keyed by table address, so groups with a common table share one overlay and that table is
    // scanned once. The addresses serve only during this call, while `groups` keeps the tables
    // alive.
    std::map<const ProxyMembers::Table*, Cleared> tables;
    std::vector<Group> cleared;
    cleared.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& group = groups[i];
        Group& copy = cleared.emplace_back();
        copy.type = group.type;
        // The group's own selection becomes an empty string, whereas the member entries in the
        // overlay get no `now` at all.
        copy.now = std::string();
        copy.hidden = group.hidden;
        copy.testUrl = group.testUrl;
        copy.icon = group.icon;
        copy.name = group.name;
        const ProxyMembers& all = group.all;
        // A group without members keeps its default `all`, and its table is not looked at.
        if (all.empty()) continue;
        Cleared& table = tables[all.table().get()];
        // The overlay pointer is set even when the overlay turns out empty, so a table without
        // selections is not scanned again for the next group.
        if (!table.overlay) {
            auto overlay = std::make_shared<ProxyMembers::Table>();
            auto moved = std::make_shared<std::vector<std::uint32_t>>(all.table()->size(), 0);
            for (std::size_t place = 0; place < all.table()->size(); ++place) {
                const Proxy& proxy = (*all.table())[place];
                if (!proxy.now) continue;
                // The size is read after the push, which makes it the overlay place plus one and
                // leaves 0 to mean "not moved". With a table of A, G1 (now A), B, G2 (now B), the
                // overlay is G1, G2 and `moved` is 0, 1, 0, 2.
                overlay->push_back(Proxy{proxy.name, proxy.type, std::nullopt});
                (*moved)[place] = std::uint32_t(overlay->size());
            }
            table.overlay = std::move(overlay);
            table.moved = std::move(moved);
        }
        // An empty overlay means no entry of the table carries a selection, so the members can be
        // shared exactly as they are.
        copy.all = table.overlay->empty() ? all : all.overlaid(table.overlay, table.moved);
    }
    return cleared;
}

std::vector<Group> groupsForMode(Mode mode, const std::vector<Group>& clearedGroups) {
    switch (mode) {
        case Mode::direct: return {};
        case Mode::global: return clearedGroups;
        case Mode::rule: break;
    }
    // Rule mode keeps the order of the groups that pass. From GLOBAL, Auto (hidden false) and Old
    // (hidden true) only Auto remains.
    std::vector<Group> shown;
    for (const auto& group : clearedGroups)
        if (group.hidden == false && group.name != "GLOBAL") shown.push_back(group);
    return shown;
}

GroupsState computeCurrentGroupsState(Ref& ref) {
    // The selections are cleared inside the groups selection below, not after it, so two lists
    // that differ only in what is selected can compare equal and choosing a proxy need not rebuild
    // the shown groups.
    const Mode mode = ref.watch(select(patchClashConfigProvider, [](const PatchClashConfig& p) { return p.mode; }));
    const auto groups = ref.watch(
        select(groupsProvider, [](const std::vector<Group>& g) { return GroupsState{withSelectionsCleared(g)}; }));
    // Every group shows: the cleared list itself, not a copy of it.
    if (mode == Mode::global) return groups;
    return GroupsState{groupsForMode(mode, groups.value)};
}

double computeContentWidth(Ref& ref) {
    return ref.watch(viewWidthProvider) - ref.watch(sideWidthProvider);
}

DashboardState computeDashboardState(Ref& ref) {
    const auto widgets = ref.watch(select(appSettingProvider, [](const AppSettingProps& a) {
        return Equal<std::vector<DashboardWidget>>{a.dashboardWidgets};
    }));
    return DashboardState{widgets.value, ref.watch(contentWidthProvider)};
}

VM3<bool, std::int64_t, bool> computeCheckIp(Ref& ref) {
    const bool init = ref.watch(initProvider);
    const std::int64_t num = ref.watch(checkIpNumProvider);
    // Selecting the bool instead of the widget list means that moving or adding other widgets does
    // not change this value; only the presence of networkDetection does.
    const bool detection = ref.watch(select(dashboardStateProvider, [](const DashboardState& d) {
        return std::find(d.dashboardWidgets.begin(), d.dashboardWidgets.end(), DashboardWidget::networkDetection) !=
               d.dashboardWidgets.end();
    }));
    return {init, num, detection};
}

VM3<bool, std::int64_t, ProxiesSortType> computeNeedUpdateGroups(Ref& ref) {
    // As a bool, this stays false when the user moves between two pages that are both not the
    // proxies page.
    const bool onProxies =
        ref.watch(select(currentPageLabelProvider, [](const PageLabel& p) { return p == PageLabel::proxies; }));
    const std::int64_t sortNum = ref.watch(sortNumProvider);
    const auto sortType =
        ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.sortType; }));
    return {onProxies, sortNum, sortType};
}

// Only the fields copied here take part in the comparison of update params, so a core setting left
// out of this list does not cause an update when it changes.
UpdateParams updateParamsOf(const PatchClashConfig& patch, RouteMode routeMode) {
    UpdateParams params;
    params.tun = patch.tun.getRealTun(routeMode);
    params.mixedPort = patch.mixedPort;
    params.allowLan = patch.allowLan;
    params.findProcessMode = patch.findProcessMode;
    params.mode = patch.mode;
    params.logLevel = patch.logLevel;
    params.ipv6 = patch.ipv6;
    params.tcpConcurrent = patch.tcpConcurrent;
    params.externalController = patch.externalController;
    params.unifiedDelay = patch.unifiedDelay;
    return params;
}

UpdateParams computeUpdateParams(Ref& ref) {
    const RouteMode routeMode =
        ref.watch(select(networkSettingProvider, [](const NetworkProps& n) { return n.routeMode; }));
    // The route mode is applied after the selection, so the selection sees
    // only the core settings' own part.
    const UpdateParams fromPatch = ref.watch(select(
        patchClashConfigProvider, [](const PatchClashConfig& p) { return updateParamsOf(p, RouteMode::config); }));
    UpdateParams params = fromPatch;
    // This second getRealTun call starts from a tun that already went through it with
    // RouteMode::config, so that mode has to preserve whatever the other route modes need as
    // input.
    params.tun = fromPatch.tun.getRealTun(routeMode);
    return params;
}

std::optional<Profile> computeProfile(Ref& ref, const std::optional<std::int64_t>& id) {
    // The id is captured by value because the selection has to run again when the profile list
    // changes, when the reference parameter may no longer exist.
    return ref.watch(select(profilesProvider, [id](const std::vector<Profile>& profiles) { return getProfile(profiles, id); }));
}

std::optional<Profile> computeCurrentProfile(Ref& ref) {
    const auto id = ref.watch(currentProfileIdProvider);
    // A direct call, not a watch of profileProvider, so the dependency on the profile list is
    // registered on the calling provider itself.
    return computeProfile(ref, id);
}

// Without a current profile the result is an empty map, so lookups by group name simply miss and
// callers need no separate case.
std::map<std::string, std::string> computeSelectedMap(Ref& ref) {
    return ref
        .watch(select(currentProfileProvider,
                      [](const std::optional<Profile>& p) {
                          return Equal<std::map<std::string, std::string>>{p ? p->selectedMap
                                                                              : std::map<std::string, std::string>{}};
                      }))
        .value;
}

std::string computeRealTestUrl(Ref& ref, const std::optional<std::string>& testUrl) {
    const auto settingsUrl =
        ref.watch(select(appSettingProvider, [](const AppSettingProps& a) { return a.testUrl; }));
    // The caller's URL is offered first and the application's setting second. The setting is
    // watched in both cases.
    return StringNullExt::takeFirstValid(testUrl, {settingsUrl});
}

// Members are initialised in declaration order, so `groups` must stay ahead of `index`, which is
// built from the member and not from the moved-from parameter. Copies of GroupRoutes share one
// Data, which keeps the index and the groups it was built over together.
struct GroupRoutes::Data {
    std::vector<Group> groups;
    std::map<std::string, std::string> selected;
    GroupIndex index;
    Data(std::vector<Group> g, std::map<std::string, std::string> s)
        : groups(std::move(g)), selected(std::move(s)), index(groups) {}
};

GroupRoutes::GroupRoutes(std::vector<Group> groups, std::map<std::string, std::string> selectedMap)
    : data_(std::make_shared<const Data>(std::move(groups), std::move(selectedMap))) {}

bool GroupRoutes::operator==(const GroupRoutes& other) const {
    // The shared pointer settles the comparison cheaply for copies. The index is left out because
    // it is derived from `groups`.
    return data_ == other.data_ || (data_->groups == other.data_->groups && data_->selected == other.data_->selected);
}

SelectedProxyState GroupRoutes::resolve(const std::string& name) const {
    return tessarin::computeRealSelectedProxyState(name, data_->index, data_->selected);
}

GroupRoutes computeGroupRoutes(Ref& ref) {
    // Members other than what a walk reads are dropped before comparing.
    auto heads = ref.watch(select(groupsProvider, [](const std::vector<Group>& groups) {
        std::vector<Group> out;
        out.reserve(groups.size());
        for (const auto& g : groups) {
            // `all` and `icon` stay at their defaults, so a new icon or a new member order
            // compares equal. `now` is kept, so a changed selection does rebuild the routes.
            Group head;
            head.type = g.type;
            head.now = g.now;
            head.hidden = g.hidden;
            head.testUrl = g.testUrl;
            head.name = g.name;
            out.push_back(std::move(head));
        }
        return Equal<std::vector<Group>>{std::move(out)};
    }));
    return GroupRoutes(std::move(heads.value), ref.watch(selectedMapProvider));
}

SelectedProxyState computeRealSelected(Ref& ref, const std::string& name) {
    // Each name selects from the one shared GroupRoutes, so after a change only the names whose
    // resolved state differs are told.
    return ref.watch(select(groupRoutesProvider, [name](const GroupRoutes& routes) { return routes.resolve(name); }));
}

// Resolves the card's name before looking up a delay, so a group card shows the delay of the proxy
// it leads to. If "Auto" resolves to "HK-1" and neither has a test URL, the cell watched is the
// one for the application's URL and "HK-1".
std::optional<std::int64_t> computeDelay(Ref& ref, const DelayKey& key) {
    const std::string cardUrl = ref.watch(realTestUrlProvider(key.testUrl));
    const SelectedProxyState resolved = ref.watch(realSelectedProxyStateProvider(key.proxyName));
    // The URL that came with the resolved proxy goes ahead of the card's own, and the cell and
    // shownDelay must both get this same URL.
    const std::string lookupUrl = StringNullExt::takeFirstValid(resolved.testUrl, {cardUrl});
    const auto measured = ref.watch(delayCellProvider(DelayCellKey{lookupUrl, resolved.proxyName}));
    // The services are read, not watched: a recompute comes from the cell, the URLs or the
    // resolution.
    return ref.read(servicesProvider)->shownDelay(measured, resolved.proxyName, lookupUrl);
}

std::optional<std::string> computeProxyName(Ref& ref, const std::string& groupName) {
    return ref.watch(select(selectedMapProvider, [groupName](const std::map<std::string, std::string>& selected) {
        auto it = selected.find(groupName);
        // An absent entry stays distinct from an entry holding an empty string.
        return it == selected.end() ? std::nullopt : std::optional<std::string>(it->second);
    }));
}

std::optional<std::string> computeSelectedProxyName(Ref& ref, const std::string& groupName) {
    const auto selected = ref.watch(proxyNameProvider(groupName));
    const auto group = ref.watch(select(groupsProvider, [groupName](const std::vector<Group>& groups) {
        // getGroup points into the list, so the group is copied out instead of letting the pointer
        // leave the selection.
        const Group* found = getGroup(groups, groupName);
        return found ? std::optional<Group>(*found) : std::nullopt;
    }));
    // An unknown group gives no name even if the selected map still has an entry for it.
    if (!group) return std::nullopt;
    return group->getCurrentSelectedName(selected.value_or(""));
}

HotKeyAction computeHotKeyAction(Ref& ref, const HotAction& action) {
    return ref.watch(select(hotKeyActionsProvider, [action](const std::vector<HotKeyAction>& actions) {
        // The first entry for the action wins. An action that is not configured still yields a
        // record naming it, with the other fields empty, so callers need not handle absence.
        for (const auto& configured : actions)
            if (configured.action == action) return configured;
        return HotKeyAction{action, std::nullopt, {}};
    }));
}

}  // namespace tessarin
