#pragma once

#include <QPainterPath>
#include <QRectF>

namespace tessarin {

struct StarShape {
    double points = 5;           // may be fractional: the last point grows in from nothing
    double innerRadiusRatio = 0.4;
    double pointRounding = 0;    // 0..1 of the edges next to a point
    double valleyRounding = 0;   // 0..1 of the edges next to a valley
    double rotation = 0;         // degrees, clockwise
    double squash = 0;           // 0: a regular star in the largest square; 1: stretched to the box
};

// A star filling `bounds`, first point at the top.
[[nodiscard]] QPainterPath roundedStarPath(const QRectF& bounds, const StarShape& shape);

}  // namespace tessarin
