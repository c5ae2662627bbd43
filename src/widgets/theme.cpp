/*
 * Builds themes from a seed colour, holds the one in force, and derives overlay colours, contrast
 * and shadows for painting. ThemeHost is the shared centre: setTheme() keeps the outgoing colours,
 * stores the new theme and then emits changed. Listeners can then pass a stored colour to
 * restyledColor(), which finds its role in the old scheme and returns the same role from the new
 * one. Shadows are rendered to images, and the application's thread reuses the latest few. The
 * host's theme and the kept colours have no lock.
 */
#include "widgets/theme.h"
#include "widgets/theme_follow.h"

#include "common/colors.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <deque>

namespace tessarin {

// The product's seed colour until the user picks one.
static const QColor kDefaultSeed(0x6750A4);

Theme Theme::build(const QColor& seed, Brightness brightness, DynamicSchemeVariant variant) {
    Theme theme;
    theme.colors = ColorScheme::fromSeed(seed, brightness, variant);
    return theme;
}

const Theme& Theme::standardLight() {
    static const Theme theme = build(kDefaultSeed, Brightness::light);
    return theme;
}

// An opaque content colour at 0.08 over a transparent or invalid container comes back as that
// colour at alpha 0.08, for the painter to blend. Over any other container the two are mixed here,
// and the container's own alpha is put back so the layer does not change how much shows through.
QColor stateLayer(const QColor& container, const QColor& content, double opacity) {
    QColor layer = content;
    layer.setAlphaF(static_cast<float>(content.alphaF() * opacity));
    if (!container.isValid() || container.alpha() == 0) return layer;
    QColor mixed = ColorExtension::lerp(container, content, opacity);
    mixed.setAlpha(container.alpha());
    return mixed;
}

QColor overlaySurface(const ColorScheme& c, OverlayKind kind) {
    const bool dark = c.brightness == Brightness::dark;
    switch (kind) {
    case OverlayKind::sheet: return dark ? c.surfaceContainerHigh : c.surfaceContainerLow;
    case OverlayKind::menu: return dark ? c.surfaceContainerHighest : c.surfaceContainer;
    case OverlayKind::dialog: return dark ? c.surfaceContainerHighest : c.surfaceContainerHigh;
    case OverlayKind::notice: return c.inverseSurface;
    }
    // Reached only by a value outside the four kinds, since each case returns.
    return c.surface;
}

double overlayElevation(OverlayKind kind) {
    switch (kind) {
    case OverlayKind::sheet: return ElevationTokens::level1;
    case OverlayKind::menu: return ElevationTokens::level2;
    case OverlayKind::dialog: return ElevationTokens::level3;
    case OverlayKind::notice: return ElevationTokens::level3;
    }
    return ElevationTokens::level0;
}

// The WCAG contrast ratio, from 1 for equal luminance to 21: black and white give (1 + 0.05) / (0
// + 0.05). The order of the arguments does not matter, and alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

// Rings of falling alpha approximate a blur of elevation * blurPerDp. They
// build up on a transparent image first: faint layers drawn one by one
// straight onto a dark surface would each round away to nothing. `shape` is
// placed in the image whose top left is returned in `at`.
QImage elevationShadowLayer(const QPainterPath& shape, double elevation, QPoint& at) {
    const double blur = elevation * ElevationTokens::shadowBlurPerDp;
    const double offset = elevation * ElevationTokens::shadowOffsetPerDp;
    const int steps = std::max(2, static_cast<int>(std::ceil(blur)));
    // Room for the widest ring on every side, plus a pixel for its antialiased edge.
    const QRectF bounds = shape.boundingRect().translated(0, offset).adjusted(-blur - 1, -blur - 1, blur + 1, blur + 1);
    const QRect box = bounds.toAlignedRect();
    QImage layer(box.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.translate(-box.topLeft());
        const QPainterPath moved = shape.translated(0, offset);
        // From the widest ring inwards, each united with the shape itself. A stroke lies half
        // outside its path, hence the factor 2: with a blur of 6 and 6 steps the rings reach 6, 5,
        // 4, 3, 2 and 1 pixels out. The shape's inside collects all six layers and the outer edge
        // just one, which makes the fall-off.
        for (int i = steps; i >= 1; --i) {
            QPainterPathStroker stroker;
            stroker.setWidth(2 * blur * i / steps);
            stroker.setJoinStyle(Qt::RoundJoin);
            // The integer division gives 0 once there are more steps than shadowAlpha, and the
            // shadow would vanish; 1 is the faintest visible layer.
            p.setBrush(QColor(0, 0, 0, std::max(1, ElevationTokens::shadowAlpha / steps)));
            p.drawPath(stroker.createStroke(moved).united(moved));
        }
    }
    at = box.topLeft();
    return layer;
}

// The last few layers, by shape (moved to its whole-pixel origin) and
// elevation: a dialog's route repaints its shadow with every frame of what it
// shows, and the rings' path operations cost milliseconds each time.
struct KeptShadow {
    QPainterPath shape;
    double elevation = 0;
    QImage layer;
    // Relative to the shape's whole-pixel origin, not to the painter.
    QPoint at;
};
constexpr std::size_t kKeptShadows = 4;

}  // namespace

void paintElevationShadow(QPainter& painter, const QPainterPath& shape, double elevation) {
    if (elevation <= 0 || shape.isEmpty()) return;
    // The kept layers are a plain static without a lock, so other threads render their own each
    // time. An application object must exist by now.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QPoint at;
        const QImage layer = elevationShadowLayer(shape, elevation, at);
        painter.drawImage(at, layer);
        return;
    }
    static std::deque<KeptShadow> kept;
    const QRectF bounds = shape.boundingRect();
    // Floor, not truncation, so negative positions work alike: -0.5 gives -1. The fraction stays
    // in the local shape: one at 10.25 and one at 13.25 both become 0.25 and share a layer, while
    // one at 10.5 needs its own.
    const QPoint whole(static_cast<int>(std::floor(bounds.left())), static_cast<int>(std::floor(bounds.top())));
    const QPainterPath local = shape.translated(-whole);
    auto found = std::find_if(kept.begin(), kept.end(), [&](const KeptShadow& k) {
        return k.elevation == elevation && k.shape == local;
    });
    if (found == kept.end()) {
        KeptShadow made{local, elevation, {}, {}};
        made.layer = elevationShadowLayer(local, elevation, made.at);
        // The newest goes in front and the one made longest ago drops out; a hit does not move an
        // entry forward. Inserting invalidates the iterator, so it is set again.
        kept.push_front(std::move(made));
        if (kept.size() > kKeptShadows) kept.pop_back();
        found = kept.begin();
    }
    painter.drawImage(found->at + whole, found->layer);
}

ThemeHost& ThemeHost::instance() {
    // Never deleted, so the reference stays valid for objects that are torn down late at exit.
    static ThemeHost* host = new ThemeHost();
    return *host;
}

const Theme& ThemeHost::theme() const {
    // Built at the first read when no theme has been set; this emits no signal.
    if (!theme_) theme_ = Theme::build(kDefaultSeed, Brightness::light);
    return *theme_;
}

namespace {

// The colours in force before the last change; none before the first.
std::optional<ColorScheme>& previousColorsSlot() {
    static std::optional<ColorScheme> colors;
    return colors;
}

const ColorScheme& previousColors() {
    const auto& previous = previousColorsSlot();
    // Before any change both schemes are the current one, so restyling returns the colour it was
    // given.
    return previous ? *previous : currentTheme().colors;
}

}  // namespace

void ThemeHost::setTheme(Theme theme) {
    // Must come before the move below, which empties the argument, and before the signal, whose
    // listeners read these colours. With no earlier theme, the new colours stand for the old.
    previousColorsSlot() = theme_ ? theme_->colors : theme.colors;
    theme_ = std::move(theme);
    set_ = true;
    emit changed();
}

namespace {
// The order decides ties: when two roles share a colour in the old scheme, the earlier one here
// wins.
constexpr QColor ColorScheme::*kRoles[] = {
    &ColorScheme::onSurface, &ColorScheme::onSurfaceVariant, &ColorScheme::onPrimary,
    &ColorScheme::onPrimaryContainer, &ColorScheme::onSecondary, &ColorScheme::onSecondaryContainer,
    &ColorScheme::onTertiary, &ColorScheme::onTertiaryContainer, &ColorScheme::onError,
    &ColorScheme::onErrorContainer, &ColorScheme::onInverseSurface, &ColorScheme::primary,
    &ColorScheme::primaryContainer, &ColorScheme::secondary, &ColorScheme::secondaryContainer,
    &ColorScheme::tertiary, &ColorScheme::tertiaryContainer, &ColorScheme::error,
    &ColorScheme::errorContainer, &ColorScheme::surface, &ColorScheme::surfaceVariant,
    &ColorScheme::surfaceDim, &ColorScheme::surfaceBright, &ColorScheme::surfaceContainerLowest,
    &ColorScheme::surfaceContainerLow, &ColorScheme::surfaceContainer, &ColorScheme::surfaceContainerHigh,
    &ColorScheme::surfaceContainerHighest, &ColorScheme::inverseSurface, &ColorScheme::inversePrimary,
    &ColorScheme::outline, &ColorScheme::outlineVariant,
};
}  // namespace

QColor restyledColor(const QColor& color, const ColorScheme& from, const ColorScheme& to) {
    for (const auto role : kRoles) {
        // Alpha is left out of the match and carried over, so the old primary at alpha 20 becomes
        // the new primary at alpha 20. A colour that matches no role is returned as it is.
        if ((from.*role).rgb() != color.rgb()) continue;
        QColor out = to.*role;
        out.setAlpha(color.alpha());
        return out;
    }
    return color;
}

// Meant for one use per colour and change: a colour already restyled could match another role of
// the old scheme and be moved again.
QColor restyledColor(const QColor& color) {
    return restyledColor(color, previousColors(), currentTheme().colors);
}

// Applies once now and again at each change until the context is destroyed. The function is copied
// into the connection, so whatever it captures by reference must live as long as the context.
void followTheme(QObject* context, const std::function<void()>& apply) {
    apply();
    QObject::connect(&ThemeHost::instance(), &ThemeHost::changed, context, apply);
}

}  // namespace tessarin
