/*
 * Works out where the items of a grid land while one is dragged: moveInOrder shifts the index
 * list, and skylinePlaces turns sizes into positions. The skyline is a left-to-right list of
 * points ending at the grid's width; nextOffset searches it for a place, and skylinePlaces then
 * raises the part the item covers.
 */
#include "widgets/super_grid_layout.h"

#include "widgets/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessarin {

namespace {

// Tries the height of each point as a level and joins neighbouring stretches that are free there
// until the run is w wide. With points (100, 50) and (300, 0) and w = 150, level 50 gives (0, 50);
// level 0 then restarts the run at 100 and gives (100, 0).
QPointF nextOffset(const std::vector<QPointF>& skyline, double gridWidth, double w) {
    QPointF best(0, std::numeric_limits<double>::infinity());
    for (const QPointF& candidate : skyline) {
        const double level = candidate.y();
        if (!(level <= best.y() - kGridEpsilon)) continue;
        double runStart = 0;
        double runWidth = 0;
        for (std::size_t j = 0; j < skyline.size() && runWidth < w; ++j) {
            if (runStart + w >= gridWidth + kGridEpsilon) break;
            if (skyline[j].y() >= level + kGridEpsilon) {
                runStart = skyline[j].x();
                runWidth = 0;
                continue;
            }
            runWidth = skyline[j].x() - runStart;
            if (runWidth > w - kGridEpsilon) best = QPointF(runStart, level);
        }
    }
    return best;
}

}  // namespace

// Order 0 1 2 3 with 3 moved from 3 to 1 gives 0 3 1 2; a position outside the list returns it
// unchanged.
std::vector<int> moveInOrder(const std::vector<int>& order, int dragged, int from, int to) {
    std::vector<int> next = order;
    const int n = static_cast<int>(order.size());
    if (from < 0 || to < 0 || from >= n || to >= n) return next;
    next[std::size_t(to)] = dragged;
    if (to < from)
        for (int q = to + 1; q <= from; ++q) next[std::size_t(q)] = order[std::size_t(q - 1)];
    else
        for (int q = from; q < to; ++q) next[std::size_t(q)] = order[std::size_t(q + 1)];
    return next;
}

std::vector<QPointF> skylinePlaces(double gridWidth, const std::vector<QSizeF>& sizes, double crossAxisSpacing,
                                   double mainAxisSpacing) {
    // Each point (x, y): the stretch ending at x (from the previous point's x) is free from height y.
    std::vector<QPointF> skyline{{gridWidth, 0}};
    std::vector<QPointF> places;
    places.reserve(sizes.size());
    for (const QSizeF& size : sizes) {
        const QPointF place = nextOffset(skyline, gridWidth, size.width());
        places.push_back(place);
        // An item without a place leaves the skyline as it was, so later items ignore it.
        if (!std::isfinite(place.y())) continue;
        const double left = place.x();
        // The spacing counts as covered but is cut at the grid's edge. A 100 × 50 item at (0, 0)
        // with spacings of 10 in a grid 300 wide leaves (110, 60), (300, 0).
        const double right = std::min(left + size.width() + crossAxisSpacing, gridWidth);
        const double bottom = place.y() + size.height() + mainAxisSpacing;
        std::vector<QPointF> next;
        next.reserve(skyline.size() + 2);
        for (const QPointF& p : skyline)
            if (p.x() <= left) next.push_back(p);
        if (left > 0 && (next.empty() || next.back().x() < left)) {
            // The stretch holding `left` keeps its height up to `left`.
            const auto it = std::find_if(skyline.begin(), skyline.end(), [&](const QPointF& p) { return p.x() >= left; });
            next.emplace_back(left, it->y());
        }
        next.emplace_back(right, bottom);
        for (const QPointF& p : skyline)
            if (p.x() > right) next.push_back(p);
        skyline = std::move(next);
    }
    return places;
}

}  // namespace tessarin
