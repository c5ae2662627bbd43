#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace tessarin {

// Screen readers see each segment of a CommonTabBar as a button of a
// mutually exclusive group, checked when its value is the current one, whose
// press reports that value. Installed once at start-up (and by tests).
void installTabBarAccessibility();

}  // namespace tessarin
