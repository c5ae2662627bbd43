/*
 * Derives the navigation from the item list, the view width, the view mode, the page shown and the
 * locale. The full item list feeds two branches: one filters it by width and goes on into the
 * navigation state, the other picks the entries for the tools page. The plain functions do the
 * filtering, and the compute functions add the watching that reruns it.
 */
#include "providers/derived/navigation_derived.h"

#include "models/accel_navigation.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <algorithm>
#include <cmath>

namespace tessarin {

namespace {
bool offers(const NavigationItem& item, NavigationItemMode mode) {
    return std::find(item.modes.begin(), item.modes.end(), mode) != item.modes.end();
}
}  // namespace

NavigationItemMode navigationModeFor(double viewWidth) {
    // The limit itself is narrow: 600 gives mobile, 600.5 gives desktop.
    return !std::isnan(viewWidth) && viewWidth <= 600 ? NavigationItemMode::mobile : NavigationItemMode::desktop;
}

std::vector<NavigationItem> itemsForMode(const std::vector<NavigationItem>& items, NavigationItemMode mode) {
    std::vector<NavigationItem> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out),
                 [mode](const NavigationItem& item) { return offers(item, mode); });
    return out;
}

std::vector<NavigationItem> moreToolsItems(const std::vector<NavigationItem>& items, ViewMode viewMode) {
    std::vector<NavigationItem> out;
    for (const auto& item : items) {
        if (!offers(item, NavigationItemMode::more)) continue;
        // An item offered under both desktop and more is dropped here unless the view mode is
        // mobile; one offered under more but not desktop stays in every view mode.
        if (offers(item, NavigationItemMode::desktop) && viewMode != ViewMode::mobile) continue;
        out.push_back(item);
    }
    return out;
}

NavigationItemsState computeNavigationItemsState(Ref&) {
    return NavigationItemsState{AccelNavigation::getItems()};
}

NavigationItemsState computeCurrentNavigationItemsState(Ref& ref) {
    // Only the side of 600 matters, so a resize within one side rebuilds nothing.
    const auto mode = ref.watch(select(viewWidthProvider, navigationModeFor));
    return NavigationItemsState{itemsForMode(ref.watch(navigationItemsStateProvider).value, mode)};
}

NavigationState computeNavigationState(Ref& ref) {
    const PageLabel label = ref.watch(currentPageLabelProvider);
    // Already filtered for the current width, so the label is matched with the items of this
    // layout, not the full list.
    auto items = ref.watch(currentNavigationItemsStateProvider).value;
    const ViewMode viewMode = ref.watch(viewModeProvider);
    // Selecting the locale keeps changes to other settings from rebuilding the navigation.
    auto locale = ref.watch(select(appSettingProvider, [](const AppSettingProps& s) { return s.locale; }));
    return NavigationState::of(label, std::move(items), viewMode, std::move(locale));
}

MoreToolsSelectorState computeMoreToolsSelectorState(Ref& ref) {
    const ViewMode viewMode = ref.watch(viewModeProvider);
    // The filter runs inside the selection, so an item change that leaves these entries equal does
    // not rebuild the section. The view mode is watched outside it, as a new mode needs a new
    // filter.
    auto matching = ref.watch(select(navigationItemsStateProvider, [viewMode](const NavigationItemsState& s) {
        return Equal<std::vector<NavigationItem>>{moreToolsItems(s.value, viewMode)};
    }));
    return MoreToolsSelectorState{std::move(matching.value)};
}

}  // namespace tessarin
