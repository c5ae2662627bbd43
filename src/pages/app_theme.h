#pragma once

// The window's colours follow the theme settings: the brightness in force
// (theme mode over the desktop's brightness), the primary colour, the scheme
// variant and pure black. A change swaps the theme host's colours, which the
// palette, the stock-widget style and every painted widget follow; no page is
// rebuilt for it.

#include "common/color_scheme.h"

class QObject;

namespace tessarin {

class StateContainer;

// Puts `scheme` in force: the theme host, the global colour cache and a
// repaint of every widget. Nothing when it is already in force.
void applyColorScheme(const ColorScheme& scheme);

// Applies the container's scheme now and on every change until `owner` goes.
// Call it before anything that rebuilds on a brightness change listens, so
// the rebuilt views are made in the new colours.
void followAppTheme(StateContainer& container, QObject* owner);

}  // namespace tessarin
