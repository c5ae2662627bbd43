#pragma once

// How widgets that hand colours to Qt, or keep them, restyle in place when
// the theme changes.

#include "common/color_scheme.h"

#include <QColor>

#include <functional>

class QObject;

namespace tessarin {

// `color` as the same role of `to` (its alpha kept) when it is a role colour
// of `from`, else itself. Content roles are looked at first, so white in
// light is on-primary text rather than the lowest container.
[[nodiscard]] QColor restyledColor(const QColor& color, const ColorScheme& from, const ColorScheme& to);
// The same from the colours in force before the theme's last change to the
// ones in force now.
[[nodiscard]] QColor restyledColor(const QColor& color);

// Runs `apply` now and after every theme change while `context` lives: for
// widgets that hand colours to Qt (a palette, a style sheet) instead of
// reading them when they paint.
void followTheme(QObject* context, const std::function<void()>& apply);

}  // namespace tessarin
