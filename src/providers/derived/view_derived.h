#pragma once

// What the pages show, derived from the run state and the settings: the
// profile grid, the proxies page's group lists narrowed by its search text
// and its column count, the line under a proxy card, the brightness in
// force and the application's colour schemes. None keeps state; all are
// auto-dispose.

#include "common/color_scheme.h"
#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessarin {

// The shown groups whose members contain `query` (case-insensitively);
// groups left without members are dropped; an empty query changes nothing.
[[nodiscard]] std::vector<Group> filterGroups(const std::vector<Group>& groups, const std::string& query);
// Content width / 250 rounded up, at least 2; loose one less, tight one more.
[[nodiscard]] std::int64_t proxiesColumnsFor(double contentWidth, ProxiesLayout layout);
// Content width / 280 rounded down, at least 1.
[[nodiscard]] std::int64_t profileColumnsFor(double contentWidth);

[[nodiscard]] ProfilesState computeProfilesState(Ref& ref);
[[nodiscard]] GroupsState computeFilterGroupsState(Ref& ref, const std::string& query);
[[nodiscard]] ProxiesListState computeProxiesListState(Ref& ref);
[[nodiscard]] ProxiesTabState computeProxiesTabState(Ref& ref);
[[nodiscard]] VM2<std::vector<std::string>, std::optional<std::string>> computeProxiesTabControllerState(Ref& ref);
[[nodiscard]] std::int64_t computeProxiesColumns(Ref& ref);
[[nodiscard]] std::set<std::string> computeUnfoldSet(Ref& ref);
[[nodiscard]] std::string computeProxyDesc(Ref& ref, const Proxy& member);
[[nodiscard]] Brightness computeCurrentBrightness(Ref& ref);
[[nodiscard]] ColorScheme computeGenColorScheme(Ref& ref, const Brightness& brightness);
// The scheme the window wears: genColorSchemeProvider's for the brightness in
// force, with a black surface on dark when pure black is set.
[[nodiscard]] ColorScheme computeAppColorScheme(Ref& ref);

// Linux has no dynamic palette: without a primary colour the scheme is
// seeded from the accent colour.
inline constexpr std::int64_t kAccentColor = 0xFF03A9F4;

inline constexpr Derived<ProfilesState> profilesStateProvider{"profilesStateProvider", Lifetime::autoDispose,
                                                             computeProfilesState};
inline constexpr DerivedFamily<GroupsState, std::string> filterGroupsStateProvider{
    "filterGroupsStateProvider", Lifetime::autoDispose, computeFilterGroupsState};
inline constexpr Derived<ProxiesListState> proxiesListStateProvider{"proxiesListStateProvider",
                                                                   Lifetime::autoDispose, computeProxiesListState};
inline constexpr Derived<ProxiesTabState> proxiesTabStateProvider{"proxiesTabStateProvider", Lifetime::autoDispose,
                                                                 computeProxiesTabState};
inline constexpr Derived<VM2<std::vector<std::string>, std::optional<std::string>>>
    proxiesTabControllerStateProvider{"proxiesTabControllerStateProvider", Lifetime::autoDispose,
                                      computeProxiesTabControllerState};
inline constexpr Derived<std::int64_t> proxiesColumnsProvider{"proxiesColumnsProvider", Lifetime::autoDispose,
                                                             computeProxiesColumns};
inline constexpr Derived<std::set<std::string>> unfoldSetProvider{"unfoldSetProvider", Lifetime::autoDispose,
                                                                  computeUnfoldSet};
inline constexpr DerivedFamily<std::string, Proxy> proxyDescProvider{"proxyDescProvider", Lifetime::autoDispose,
                                                                    computeProxyDesc};
inline constexpr Derived<Brightness> currentBrightnessProvider{"currentBrightnessProvider", Lifetime::autoDispose,
                                                              computeCurrentBrightness};
inline constexpr DerivedFamily<ColorScheme, Brightness> genColorSchemeProvider{
    "genColorSchemeProvider", Lifetime::autoDispose, computeGenColorScheme};
inline constexpr Derived<ColorScheme> appColorSchemeProvider{"appColorSchemeProvider", Lifetime::autoDispose,
                                                             computeAppColorScheme};
inline constexpr Derived<double> overlayTopOffsetProvider{"overlayTopOffsetProvider", Lifetime::autoDispose,
                                                         [](Ref&) { return 96.0; }};

}  // namespace tessarin
