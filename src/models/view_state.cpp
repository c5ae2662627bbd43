/*
 * Builds the view-state records that need a computed or fixed value: the start-up state, the
 * navigation index and the message id.
 */
#include "models/view_state.h"

#include "common/utils.h"

namespace tessarin {

AppState AppState::initial(Brightness platformBrightness, std::int64_t osMajorVersion) {
    AppState state;
    state.brightness = platformBrightness;
    state.version = osMajorVersion;
    return state;
}

NavigationState NavigationState::of(PageLabel pageLabel, std::vector<NavigationItem> navigationItems,
                                    ViewMode viewMode, std::optional<std::string> locale) {
    std::int64_t currentIndex = 0;
    for (std::size_t i = 0; i < navigationItems.size(); ++i) {
        // There is no early exit, so a later match replaces an earlier one: a page at positions 0
        // and 2 gives 2.
        if (navigationItems[i].label == pageLabel) currentIndex = static_cast<std::int64_t>(i);
    }
    // Braces fill the members by position, so this order must follow the declaration.
    return NavigationState{pageLabel, std::move(navigationItems), viewMode, std::move(locale), currentIndex};
}

CommonMessage CommonMessage::create(std::string text, std::optional<MessageActionState> actionState) {
    return CommonMessage{utils::uuidV4(), std::move(text), messageDuration, std::move(actionState)};
}

}  // namespace tessarin
