/*
 * Sets up full-page and dialog routes and paints their transitions, along with the page slide of
 * nested sheets. The paint methods take a pixmap of the page and the run's progress, clamp the
 * progress to 0..1 and turn it into an offset, a scale or an opacity. CommonRoute paints both
 * sides of a page change, the arriving page and the covered one, with timing that must fit
 * together. CommonPageTransition works without a route object and draws an EdgeShadowDecoration
 * beside the moving page.
 */
#include "widgets/page_routes.h"

#include "widgets/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF())), static_cast<float>(mix(a.greenF(), b.greenF())),
                            static_cast<float>(mix(a.blueF(), b.blueF())),
                            static_cast<float>(mix(a.alphaF(), b.alphaF())));
}

// The clamp keeps the product inside the range that setAlphaF() accepts.
QColor scaledAlpha(QColor c, double by) {
    c.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * by, 0.0, 1.0)));
    return c;
}

// Multiplies horizontal offsets, so that a positive distance points right in left-to-right layouts
// and left in right-to-left ones.
double sign(Qt::LayoutDirection direction) {
    return direction == Qt::RightToLeft ? -1.0 : 1.0;
}

}  // namespace

// --- CommonRoute ------------------------------------------------------------------------

CommonRoute::CommonRoute(QWidget* page) : Route(page) {
    transitionDuration = reverseTransitionDuration = std::chrono::milliseconds(300);
}

void CommonRoute::paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                                  const RouteMotion& motion) const {
    const double dir = sign(motion.direction);
    const double t = std::clamp(motion.primary, 0.0, 1.0);
    // Starts to rise at fadeOutEnd, the point at which paintCovered() has brought the other page
    // to zero, so the two pages do not show through each other.
    const double fade = Curves::linear.interval(t, SharedAxisMotion::fadeOutEnd, 1.0);
    // With the curve at 0.5 the page is 15 pixels from its place, on the right in left-to-right
    // layouts.
    const double dx = dir * SharedAxisMotion::slideDistance * (1.0 - Curves::standard.transform(t));
    painter.setOpacity(fade);
    painter.drawPixmap(QPointF(area.left() + dx, area.top()), page);
}

void CommonRoute::paintCovered(QPainter& painter, const QPixmap& page, const QRect& area,
                               const RouteMotion& motion) const {
    // Slides away and fades out over the first part, leaving the surface.
    const double t = std::clamp(motion.secondary, 0.0, 1.0);
    const double dir = sign(motion.direction);
    // Filled before the opacity is lowered; otherwise the surface would fade along with the page.
    painter.fillRect(area, currentTheme().colors.surface);
    // At 0.15, half of the fade-out part, the page has opacity 0.5; from 0.3 on it is gone,
    // although its offset goes on changing.
    painter.setOpacity(1.0 - std::clamp(t / SharedAxisMotion::fadeOutEnd, 0.0, 1.0));
    const double dx = -dir * SharedAxisMotion::slideDistance * Curves::standard.transform(t);
    painter.drawPixmap(QPointF(area.left() + dx, area.top()), page);
}

// --- CommonDesktopRoute -----------------------------------------------------------------

CommonDesktopRoute::CommonDesktopRoute(QWidget* page) : Route(page) {
    transitionDuration = reverseTransitionDuration = std::chrono::milliseconds(200);
}

// --- DialogRoute ------------------------------------------------------------------------

DialogRoute::DialogRoute(QWidget* dialog, bool filter) : Route(dialog) {
    opaque = false;
    modal = true;
    barrierDismissible = true;
    barrierColor = QColor::fromRgbF(0, 0, 0, static_cast<float>(FadeScaleMotion::barrierOpacity));
    blurBehind = filter;
    focusesFirstField = true;
    elevation = overlayElevation(OverlayKind::dialog);
    shadowRadius = ShapeTokens::extraLarge;
    transitionDuration = FadeScaleMotion::enter;
    reverseTransitionDuration = FadeScaleMotion::exit;
}

// Centres the dialog at its preferred size, leaving 48 pixels in each direction, about 24 a side.
// In an area of 400 by 300, a hint of 500 by 200 becomes 352 by 200.
QRect DialogRoute::pageGeometry(const QRect& area) const {
    const QSize available = area.size() - QSize(48, 48);
    QSize size = page() ? page()->sizeHint() : QSize();
    // Covers a missing page as well as a widget that has no preferred size.
    if (!size.isValid()) size = QSize(280, 160);
    // An area smaller than the margins makes the available size negative; the lower bound keeps
    // the dialog at one pixel or more.
    size = size.boundedTo(available.expandedTo(QSize(1, 1)));
    QRect r(QPoint(), size);
    r.moveCenter(area.center());
    return r;
}

void DialogRoute::paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                                  const RouteMotion& motion) const {
    const double t = std::clamp(motion.primary, 0.0, 1.0);
    // Closing only fades, without scaling, so it returns before the opening part.
    if (motion.primaryReverse) {
        painter.setOpacity(t);
        painter.drawPixmap(area.topLeft(), page);
        return;
    }
    const double scale = FadeScaleMotion::startScale + (1.0 - FadeScaleMotion::startScale) * Curves::decelerate.transform(t);
    painter.setOpacity(Curves::linear.interval(t, 0.0, FadeScaleMotion::fadeInEnd));
    painter.save();
    // Moves the centre to the origin, scales, and moves it back, so the dialog grows around its
    // middle. The centre comes from QRectF because QRect::center() rounds to whole pixels.
    painter.translate(QRectF(area).center());
    painter.scale(scale, scale);
    painter.translate(-QRectF(area).center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(area.topLeft(), page);
    painter.restore();
}

// --- EdgeShadowDecoration ---------------------------------------------------------------

EdgeShadowDecoration EdgeShadowDecoration::lerp(const EdgeShadowDecoration& a, const EdgeShadowDecoration& b,
                                                double t) {
    if (a == b) return a;
    if (!a.colors && !b.colors) return {};
    std::vector<QColor> out;
    if (!a.colors) {
        // A side without a shadow counts as the other side's colours at zero alpha, so only the
        // alpha changes: alpha 4 at t = 0.5 becomes 2.
        for (const auto& c : *b.colors) out.push_back(scaledAlpha(c, t));
    } else if (!b.colors) {
        for (const auto& c : *a.colors) out.push_back(scaledAlpha(c, 1.0 - t));
    } else {
        // The result has as many colours as b. Surplus colours of a are dropped, and places that a
        // lacks start from transparent black.
        for (std::size_t i = 0; i < b.colors->size(); ++i) {
            const QColor& from = i < a.colors->size() ? (*a.colors)[i] : Qt::transparent;
            out.push_back(lerpColor(from, (*b.colors)[i], t));
        }
    }
    return {std::move(out)};
}

// Draws columns outward from the page's leading edge. A page 400 wide gets a shadow of 20 pixels;
// two colours make one band of 20, three make two bands of 10.
void EdgeShadowDecoration::paint(QPainter& painter, const QRectF& page, Qt::LayoutDirection direction) const {
    if (!colors || colors->empty()) return;
    const auto& cs = *colors;
    const double shadowWidth = 0.05 * page.width();
    const double dir = direction == Qt::RightToLeft ? 1.0 : -1.0;
    const double start = direction == Qt::RightToLeft ? page.left() + page.width() : page.left();
    const double bandWidth = cs.size() > 1 ? shadowWidth / static_cast<double>(cs.size() - 1) : shadowWidth;
    std::size_t band = 0;
    for (int d = 0; d < shadowWidth; ++d) {
        // Moves on by one band at a time, which keeps pace with d while a band is at least one
        // pixel wide.
        if (static_cast<std::size_t>(std::floor(d / bandWidth)) != band) ++band;
        const QColor& from = cs[std::min(band, cs.size() - 1)];
        // The index stops at the last colour, so a single colour blends with itself and gives an
        // even shadow.
        const QColor& to = cs[std::min(band + 1, cs.size() - 1)];
        const QColor colour = lerpColor(from, to, std::fmod(d, bandWidth) / bandWidth);
        const double x = start + dir * d;
        painter.fillRect(QRectF(x - 1, page.top(), 1, page.height()), colour);
    }
}

// --- CommonPageTransition ---------------------------------------------------------------

EdgeShadowDecoration CommonPageTransition::shadowAt(double primary) {
    // The edge colour is a faint black that runs out to clear. Blending from an empty decoration
    // scales its alpha with the curve, so the shadow appears as the page arrives.
    const EdgeShadowDecoration end{std::vector<QColor>{QColor(0, 0, 0, 4), QColor(0, 0, 0, 0)}};
    return EdgeShadowDecoration::lerp({}, end, Curves::linearToEaseOut.transform(std::clamp(primary, 0.0, 1.0)));
}

// Adds the page's own slide to the shift caused by a page above it. For a width of 300 in
// left-to-right, a half-finished entry by curve value gives 150, and a page fully in place and
// fully covered gives -100.
double CommonPageTransition::offset(const RouteMotion& motion, double width) {
    const double p = std::clamp(motion.primary, 0.0, 1.0);
    const double s = std::clamp(motion.secondary, 0.0, 1.0);
    const double primary =
        motion.primaryReverse ? Curves::fastEaseInToSlowEaseOut.flipped(p) : Curves::fastEaseInToSlowEaseOut.transform(p);
    const double secondary =
        motion.secondaryReverse ? Curves::easeInToLinear.transform(s) : Curves::linearToEaseOut.transform(s);
    const double dx = (1.0 - primary) * width + (-1.0 / 3.0) * secondary * width;
    return sign(motion.direction) * dx;
}

void CommonPageTransition::paint(QPainter& painter, const QPixmap& page, const QRect& area,
                                 const RouteMotion& motion) {
    const double dx = offset(motion, area.width());
    const QRectF moved = QRectF(area).translated(dx, 0);
    // The shadow uses the moved rectangle, so it travels with the page, and it is painted first so
    // that the page lies over it.
    shadowAt(motion.primary).paint(painter, moved, motion.direction);
    painter.drawPixmap(moved.topLeft(), page);
}

}  // namespace tessarin
