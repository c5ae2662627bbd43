#pragma once

#include <QColor>

namespace tessarin {

struct ColorExtension {
    // Fixed opacities on the 0..255 scale; the names carry percentages.
    [[nodiscard]] static QColor opacity0(QColor c) { return withAlpha(c, 0); }
    [[nodiscard]] static QColor opacity10(QColor c) { return withAlpha(c, 15); }
    [[nodiscard]] static QColor opacity15(QColor c) { return withAlpha(c, 38); }
    [[nodiscard]] static QColor opacity30(QColor c) { return withAlpha(c, 77); }
    [[nodiscard]] static QColor opacity38(QColor c) { return withAlpha(c, 97); }
    [[nodiscard]] static QColor opacity50(QColor c) { return withAlpha(c, 128); }
    [[nodiscard]] static QColor opacity60(QColor c) { return withAlpha(c, 153); }
    [[nodiscard]] static QColor opacity80(QColor c) { return withAlpha(c, 204); }

    // Lightness (HSL) lowered by 0.05, clamped.
    [[nodiscard]] static QColor darken(const QColor& c);
    // Mixed toward white by t on a dark scheme, toward black otherwise.
    [[nodiscard]] static QColor blendDarken(const QColor& c, bool darkScheme, double t);
    // Linear mix of every channel, alpha included.
    [[nodiscard]] static QColor lerp(const QColor& a, const QColor& b, double t);

private:
    static QColor withAlpha(QColor c, int alpha) {
        c.setAlpha(alpha);
        return c;
    }
};

struct ColorSchemeExtension {
    // The pure-black variant of a scheme: black surface, and a surface
    // container one step darker than it was (than the surface when the scheme
    // has none, i.e. an invalid colour). Any scheme type with QColor members
    // `surface` and `surfaceContainer` fits.
    template <typename Scheme>
    [[nodiscard]] static Scheme toPureBlack(Scheme scheme, bool pureBlack) {
        if (!pureBlack) return scheme;
        const QColor container = scheme.surfaceContainer.isValid() ? scheme.surfaceContainer : scheme.surface;
        scheme.surface = QColor(0, 0, 0);
        scheme.surfaceContainer = ColorExtension::darken(container);
        return scheme;
    }
};

}  // namespace tessarin
