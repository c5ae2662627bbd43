#pragma once

#include "widgets/navigator.h"

#include <QColor>
#include <QRectF>

#include <chrono>
#include <optional>
#include <vector>

class QPainter;

namespace tessarin {

// Horizontal shared axis: the incoming page slides in by a short distance on
// the standard curve and fades in after the outgoing one has faded out.
struct SharedAxisMotion {
    static constexpr double slideDistance = 30.0;
    // Part of the run in which the outgoing page fades out; the incoming one
    // fades in over the rest.
    static constexpr double fadeOutEnd = 0.3;
};

// Fade and scale of dialogs.
struct FadeScaleMotion {
    static constexpr std::chrono::milliseconds enter{150};
    static constexpr std::chrono::milliseconds exit{75};
    static constexpr double startScale = 0.8;
    static constexpr double fadeInEnd = 0.3;
    // Black at 38 %.
    static constexpr double barrierOpacity = 0.38;
};

// A full page on the narrow layout: over the whole window, 300 ms shared axis.
class CommonRoute : public Route {
    Q_OBJECT
public:
    explicit CommonRoute(QWidget* page);
    void paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                         const RouteMotion& motion) const override;
    void paintCovered(QPainter& painter, const QPixmap& page, const QRect& area,
                      const RouteMotion& motion) const override;
};

// A full page on the wide layouts: inside the page's area, a 200 ms fade.
class CommonDesktopRoute : public Route {
    Q_OBJECT
public:
    explicit CommonDesktopRoute(QWidget* page);
    [[nodiscard]] bool movesRouteBelow() const override { return false; }
};

// A dialog over a dismissible black barrier, blurring what lies behind
// while `filter` is on.
class DialogRoute : public Route {
    Q_OBJECT
public:
    DialogRoute(QWidget* dialog, bool filter);
    [[nodiscard]] QRect pageGeometry(const QRect& area) const override;
    void paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                         const RouteMotion& motion) const override;
};

// A shadow beside a page's edge as bands of interpolated colours.
struct EdgeShadowDecoration {
    std::optional<std::vector<QColor>> colors;  // none: no shadow

    bool operator==(const EdgeShadowDecoration&) const = default;
    [[nodiscard]] static EdgeShadowDecoration lerp(const EdgeShadowDecoration& a, const EdgeShadowDecoration& b,
                                                   double t);
    // One-pixel-wide rectangles over 5 % of the page's width, outside the
    // edge the page comes from.
    void paint(QPainter& painter, const QRectF& page, Qt::LayoutDirection direction) const;
};

// The page slide of nested paged sheets: the incoming page slides in over
// its full width with an edge shadow, the covered one a third of its width
// away; mirrored in right-to-left.
struct CommonPageTransition {
    [[nodiscard]] static EdgeShadowDecoration shadowAt(double primary);
    // Horizontal offsets (in pixels) of the page for these animation values.
    [[nodiscard]] static double offset(const RouteMotion& motion, double width);
    static void paint(QPainter& painter, const QPixmap& page, const QRect& area, const RouteMotion& motion);
};

}  // namespace tessarin
