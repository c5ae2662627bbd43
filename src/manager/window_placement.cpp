/*
 * Works out where a window should open from its saved place and the displays present. A saved
 * place is kept if its top-left or bottom-right corner lies on a display; without one the window
 * is centred on the display under the cursor, or on the first. No value comes back when there are
 * no displays or the saved place is on none.
 */
#include "manager/window_placement.h"

#include <cmath>

namespace tessarin {

namespace {

// A display's rectangle starts at its visible area's corner and has the
// display's full size; a corner on its edge counts as on it.
bool liesOn(const DisplayArea& screen, double x, double y) {
    const QRectF rect(QPointF(screen.available.topLeft()), QSizeF(screen.geometry.size()));
    return x >= rect.left() && x <= rect.right() && y >= rect.top() && y <= rect.bottom();
}

}  // namespace

std::optional<QPoint> restoredPosition(const WindowProps& props, const std::vector<DisplayArea>& screens, QPoint cursor,
                                       QSize currentSize) {
    if (screens.empty()) return std::nullopt;
    const double left = props.left.value_or(0);
    const double top = props.top.value_or(0);
    // A missing coordinate counts as 0, so a window saved at exactly (0, 0) is centred too.
    if (left == 0 && top == 0) {
        const DisplayArea* target = &screens.front();
        for (const auto& screen : screens) {
            if (screen.geometry.contains(cursor)) {
                target = &screen;
                break;
            }
        }
        const QRect area = target->available;
        // An 800x600 window in a 1920x1040 area at (0, 0) goes to (560, 220).
        return QPoint(area.x() + (area.width() - currentSize.width()) / 2,
                      area.y() + (area.height() - currentSize.height()) / 2);
    }
    const double right = left + props.width;
    const double bottom = top + props.height;
    for (const auto& screen : screens) {
        if (liesOn(screen, left, top) || liesOn(screen, right, bottom)) {
            return QPoint(static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)));
        }
    }
    return std::nullopt;
}

}  // namespace tessarin
