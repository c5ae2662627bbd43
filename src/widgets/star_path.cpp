#include "widgets/star_path.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tessarin {
namespace {

struct Corner {
    QPointF at;
    double rounding;
};

double length(const QPointF& v) {
    return std::hypot(v.x(), v.y());
}

}  // namespace

QPainterPath roundedStarPath(const QRectF& bounds, const StarShape& shape) {
    QPainterPath path;
    const double points = std::max(2.0, shape.points);
    if (bounds.isEmpty()) return path;

    const double side = std::min(bounds.width(), bounds.height());
    const double sx = (side + (bounds.width() - side) * shape.squash) / 2;
    const double sy = (side + (bounds.height() - side) * shape.squash) / 2;
    const QPointF centre = bounds.center();
    const double step = std::numbers::pi / points;
    const double start = -std::numbers::pi / 2 + shape.rotation * std::numbers::pi / 180.0;
    auto nominal = [&](int i) {
        const double r = i % 2 == 0 ? 1.0 : shape.innerRadiusRatio;
        const double angle = start + i * step;
        return centre + QPointF(r * std::cos(angle) * sx, r * std::sin(angle) * sy);
    };
    auto rounding = [&](int i) {
        return std::clamp(i % 2 == 0 ? shape.pointRounding : shape.valleyRounding, 0.0, 1.0);
    };

    // Outer and inner corners alternate every pi/points. With a fractional
    // count the last corner grows out of the edge that closes the shape: it
    // starts on that edge (weight 0) and reaches its place (weight 1) when the
    // count of corners reaches the next whole number, so the outline changes
    // continuously with the count.
    const int last = static_cast<int>(std::ceil(points * 2.0 - 1e-9)) - 1;
    const double weight = std::clamp(points * 2.0 - last, 0.0, 1.0);
    std::vector<Corner> corners;
    for (int i = 0; i < last; ++i) corners.push_back({nominal(i), rounding(i)});
    const QPointF before = corners.back().at, first = corners.front().at;
    const double along = step / (2 * std::numbers::pi - (last - 1) * step);
    const QPointF onEdge = before + (first - before) * std::clamp(along, 0.0, 1.0);
    corners.push_back({onEdge + (nominal(last) - onEdge) * weight, rounding(last) * weight});
    const int n = static_cast<int>(corners.size());
    const double closingEdge = length(first - before);  // the edge the last corner grows out of

    // Each corner is cut back along both edges by half its rounding of the
    // edge and rounded through the corner with a quadratic curve. Edges that
    // touch the growing corner are measured as the closing edge blended with
    // their own length, so a new corner changes nothing at first.
    auto cut = [&](int i, bool towardNext) {
        const int j = (i + (towardNext ? 1 : n - 1)) % n;
        const QPointF direction = corners[j].at - corners[i].at;
        double edge = length(direction);
        if (edge <= 0) return corners[i].at;
        if (j == n - 1 && i != n - 1) edge = closingEdge + (edge - closingEdge) * weight;
        return corners[i].at + direction / length(direction) * (edge * corners[i].rounding / 2);
    };
    path.moveTo(cut(0, true));
    for (int k = 1; k <= n; ++k) {
        const int i = k % n;
        path.lineTo(cut(i, false));
        path.quadTo(corners[i].at, cut(i, true));
    }
    path.closeSubpath();
    return path;
}

}  // namespace tessarin
