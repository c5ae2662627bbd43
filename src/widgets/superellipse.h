#pragma once

// The corner shape of cards, chips and the segmented bar: a rounded
// rectangle whose corners ease out of the straight edges instead of meeting
// them with a sudden circle, so the curvature grows continuously.

#include <QPainterPath>
#include <QRectF>

namespace tessarin {

// How far the easing reaches past the circle, as a share of the radius.
inline constexpr double kCornerSmoothing = 0.6;

// `radius` is the radius of the circle at the middle of each corner; the
// corner starts (1 + smoothing) · radius from the vertex and gives up its
// easing when the sides are too short for that. A radius of half the short
// side or more makes a pill.
[[nodiscard]] QPainterPath roundedSuperellipse(const QRectF& rect, double radius,
                                               double smoothing = kCornerSmoothing);

}  // namespace tessarin
