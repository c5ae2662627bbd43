#pragma once

#include <QPointF>
#include <QSizeF>

#include <vector>

namespace tessarin {

// The order after the dragged item (item index `dragged`, now at position
// `from`) moves to position `to`; the items between shift one step toward
// the place it left.
std::vector<int> moveInOrder(const std::vector<int>& order, int dragged, int from, int to);

// Places measured sizes, in order, the way Grid places items, in pixels:
// lowest level first, leftmost on a level. The preview is not bounded by the
// grid's present height, so an order needing more height never overlaps.
// An item that fits nowhere gets (0, +inf).
std::vector<QPointF> skylinePlaces(double gridWidth, const std::vector<QSizeF>& sizes, double crossAxisSpacing,
                                   double mainAxisSpacing);

}  // namespace tessarin
