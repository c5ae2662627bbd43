#pragma once

// The navigation the shell shows: the edition's items, those of the current
// layout, the position of the page shown, and the entries of the tools
// page's section for further pages. None keeps state; all are auto-dispose.

#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <vector>

namespace tessarin {

// Up to and including 600 is the narrow (mobile) navigation; wider, and a
// width that is not a number, the desktop one.
[[nodiscard]] NavigationItemMode navigationModeFor(double viewWidth);
// The items offered in `mode`, in their order.
[[nodiscard]] std::vector<NavigationItem> itemsForMode(const std::vector<NavigationItem>& items,
                                                       NavigationItemMode mode);
// The items offered under "more" that are not already on the wide rail, or
// all of those in the mobile view mode.
[[nodiscard]] std::vector<NavigationItem> moreToolsItems(const std::vector<NavigationItem>& items, ViewMode viewMode);

[[nodiscard]] NavigationItemsState computeNavigationItemsState(Ref& ref);
[[nodiscard]] NavigationItemsState computeCurrentNavigationItemsState(Ref& ref);
[[nodiscard]] NavigationState computeNavigationState(Ref& ref);
[[nodiscard]] MoreToolsSelectorState computeMoreToolsSelectorState(Ref& ref);

inline constexpr Derived<NavigationItemsState> navigationItemsStateProvider{
    "navigationItemsStateProvider", Lifetime::autoDispose, computeNavigationItemsState};
inline constexpr Derived<NavigationItemsState> currentNavigationItemsStateProvider{
    "currentNavigationItemsStateProvider", Lifetime::autoDispose, computeCurrentNavigationItemsState};
inline constexpr Derived<NavigationState> navigationStateProvider{"navigationStateProvider", Lifetime::autoDispose,
                                                                 computeNavigationState};
inline constexpr Derived<MoreToolsSelectorState> moreToolsSelectorStateProvider{
    "moreToolsSelectorStateProvider", Lifetime::autoDispose, computeMoreToolsSelectorState};

}  // namespace tessarin
