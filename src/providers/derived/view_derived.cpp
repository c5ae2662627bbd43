/*
 * Shapes run state and settings into what the pages draw. The search text picks a filtered group
 * list that the list and tab states both use, along with a column count worked out from the
 * content width; the tab controller state then narrows the tab state to names. For colours, the
 * theme mode and system brightness settle one brightness, a scheme is generated for it, and the
 * pure black setting is applied last.
 */
#include "providers/derived/view_derived.h"

#include "common/colors.h"

#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <QColor>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tessarin {

namespace {
// The unsigned char parameter matters: std::tolower is undefined for negative values, which
// non-ASCII bytes are where char is signed. Folding goes byte by byte, so a letter spelled with
// several UTF-8 bytes is not folded.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
bool isGroupTypeName(const std::string& type) {
    return type == "Selector" || type == "URLTest" || type == "Fallback" || type == "LoadBalance" || type == "Relay";
}
}  // namespace

std::vector<Group> filterGroups(const std::vector<Group>& groups, const std::string& query) {
    if (query.empty()) return groups;
    const std::string needle = lowered(query);
    std::vector<Group> kept;
    for (const auto& group : groups) {
        std::vector<std::uint32_t> places;
        // Only member names are searched, not the group's own name. What is collected is the
        // member's place in the shared table, not its position i: with places 4, 7, 9 and matches
        // at the last two positions, the result is 7, 9.
        for (std::size_t i = 0; i < group.all.size(); ++i)
            if (lowered(group.all[i].name).find(needle) != std::string::npos) places.push_back(group.all.places()[i]);
        if (places.empty()) continue;
        Group narrowed = group;
        narrowed.all = group.all.withPlaces(std::move(places));
        kept.push_back(std::move(narrowed));
    }
    return kept;
}

std::int64_t proxiesColumnsFor(double contentWidth, ProxiesLayout layout) {
    // The minimum applies before the layout does, so loose can go down to one column. A width of
    // 900 gives 3.6, rounded up to 4: 3 loose, 4 standard, 5 tight. A width of 300 gives 2, and 1
    // when loose.
    const auto base = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(contentWidth / 250)));
    switch (layout) {
        case ProxiesLayout::loose: return base - 1;
        case ProxiesLayout::standard: return base;
        case ProxiesLayout::tight: return base + 1;
    }
    return base;
}

std::int64_t profileColumnsFor(double contentWidth) {
    // A width of 900 gives 3.2, so 3 columns; a width of 200 gives 0, which is raised to 1.
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(contentWidth / 280)));
}

ProfilesState computeProfilesState(Ref& ref) {
    ProfilesState state;
    state.currentProfileId = ref.watch(currentProfileIdProvider);
    state.profiles = ref.watch(profilesProvider);
    // The count is worked out inside the selection, so resizing from 850 to 1000, 3 columns both
    // times, does not rebuild the profile grid.
    state.columns = ref.watch(select(contentWidthProvider, [](const double& w) { return profileColumnsFor(w); }));
    return state;
}

GroupsState computeFilterGroupsState(Ref& ref, const std::string& query) {
    const GroupsState shown = ref.watch(currentGroupsStateProvider);
    if (query.empty()) return shown;
    return GroupsState{filterGroups(shown.value, query)};
}

ProxiesListState computeProxiesListState(Ref& ref) {
    const std::string query = ref.watch(queryProvider(QueryTag::proxies));
    ProxiesListState state;
    // The provider is keyed by the search text, so the list and tab states share one filtered
    // result for the same query.
    state.groups = ref.watch(filterGroupsStateProvider(query)).value;
    state.currentUnfoldSet = ref.watch(unfoldSetProvider);
    state.proxyCardType =
        ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.cardType; }));
    state.columns = ref.watch(proxiesColumnsProvider);
    return state;
}

ProxiesTabState computeProxiesTabState(Ref& ref) {
    const std::string query = ref.watch(queryProvider(QueryTag::proxies));
    ProxiesTabState state;
    state.groups = ref.watch(filterGroupsStateProvider(query)).value;
    state.currentGroupName = ref.watch(select(currentProfileProvider, [](const std::optional<Profile>& p) {
        return p ? p->currentGroupName : std::nullopt;
    }));
    state.proxyCardType =
        ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.cardType; }));
    state.columns = ref.watch(proxiesColumnsProvider);
    return state;
}

VM2<std::vector<std::string>, std::optional<std::string>> computeProxiesTabControllerState(Ref& ref) {
    // Only names and the current group are selected, so a change of columns, card type or group
    // members leaves the controller state as it was.
    const auto names = ref.watch(select(proxiesTabStateProvider, [](const ProxiesTabState& s) {
        std::vector<std::string> out;
        for (const auto& g : s.groups) out.push_back(g.name);
        return Equal<std::pair<std::vector<std::string>, std::optional<std::string>>>{{out, s.currentGroupName}};
    }));
    return {names.value.first, names.value.second};
}

std::int64_t computeProxiesColumns(Ref& ref) {
    const double width = ref.watch(contentWidthProvider);
    const auto layout =
        ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps& p) { return p.layout; }));
    return proxiesColumnsFor(width, layout);
}

std::set<std::string> computeUnfoldSet(Ref& ref) {
    return ref
        .watch(select(currentProfileProvider,
                      [](const std::optional<Profile>& p) {
                          // Collecting into a set makes the comparison independent of order and
                          // repeats in the stored names.
                          std::set<std::string> names;
                          if (p)
                              for (const auto& name : p->unfoldSet) names.insert(name);
                          return Equal<std::set<std::string>>{names};
                      }))
        .value;
}

std::string computeProxyDesc(Ref& ref, const Proxy& member) {
    // Checked first so that a plain proxy returns without watching the groups at all.
    if (!isGroupTypeName(member.type)) return member.type;
    const bool isGroup = ref.watch(select(groupsProvider, [name = member.name](const std::vector<Group>& groups) {
        return getGroup(groups, name) != nullptr;
    }));
    // The type name alone is not enough: a member with a group type but no group of that name
    // shows just its type.
    if (!isGroup) return member.type;
    const std::string reached = ref.watch(realSelectedProxyStateProvider(member.name)).proxyName;
    // A Selector that leads to "HK-1" reads "Selector(HK-1)"; one that resolves to an empty name
    // reads "Selector(*)".
    return member.type + "(" + (reached.empty() ? std::string("*") : reached) + ")";
}

Brightness computeCurrentBrightness(Ref& ref) {
    const ThemeMode mode =
        ref.watch(select(themeSettingProvider, [](const ThemeProps& t) { return t.themeMode; }));
    // Watched before the mode is examined, so the dependency exists even while the theme fixes the
    // brightness.
    const Brightness system = ref.watch(systemBrightnessProvider);
    switch (mode) {
        case ThemeMode::dark: return Brightness::dark;
        case ThemeMode::light: return Brightness::light;
        case ThemeMode::system: break;
    }
    return system;
}

ColorScheme computeGenColorScheme(Ref& ref, const Brightness& brightness) {
    const auto [primary, variant] = ref.watch(select(themeSettingProvider, [](const ThemeProps& t) {
        return std::make_pair(t.primaryColor, t.schemeVariant);
    }));
    // The colour is held as a 64-bit number; the cast to 32 bits keeps the alpha, red, green and
    // blue bytes, and fromRgba takes the alpha from them too.
    const auto argb = static_cast<QRgb>(static_cast<std::uint32_t>(primary.value_or(kAccentColor)));
    return ColorScheme::fromSeed(QColor::fromRgba(argb), brightness, variant);
}

ColorScheme computeAppColorScheme(Ref& ref) {
    const Brightness brightness = ref.watch(currentBrightnessProvider);
    const ColorScheme scheme = ref.watch(genColorSchemeProvider(brightness));
    const bool pureBlack = ref.watch(select(themeSettingProvider, [](const ThemeProps& t) { return t.pureBlack; }));
    // The flag is true only in dark brightness, so the setting has no effect on a light scheme.
    // Applying it here keeps it out of the generated scheme, which need not be generated again
    // when it is toggled.
    return ColorSchemeExtension::toPureBlack(scheme, pureBlack && brightness == Brightness::dark);
}

}  // namespace tessarin
