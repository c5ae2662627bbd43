#pragma once

#include "models/config.h"
#include "platform/window_platform.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace tessarin {

// Where the window goes at start: centred on the display under the cursor
// (the first display when none holds it) while no position was stored or it
// is (0, 0); the stored position when its top-left or bottom-right corner
// lies on a display; none, so the window stays put, when neither does.
// `currentSize` is the size the window has before the stored size applies.
[[nodiscard]] std::optional<QPoint> restoredPosition(const WindowProps& props, const std::vector<DisplayArea>& screens,
                                                     QPoint cursor, QSize currentSize);

}  // namespace tessarin
