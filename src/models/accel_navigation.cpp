/*
 * Builds the three entries afresh on each call through one local helper; they share both layout
 * modes, and home alone has keep set to false.
 */
#include "models/accel_navigation.h"

namespace tessarin {

std::vector<NavigationItem> AccelNavigation::getItems() {
    const auto item = [](const char* icon, PageLabel label, bool keep) {
        NavigationItem out;
        out.icon = icon;
        out.label = label;
        out.keep = keep;
        out.modes = {NavigationItemMode::mobile, NavigationItemMode::desktop};
        return out;
    };
    return {
        item("home", PageLabel::home, false),
        item("shopping_bag", PageLabel::plans, true),
        item("person", PageLabel::profile, true),
    };
}

}  // namespace tessarin
