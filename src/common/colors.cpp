/*
 * Derives darker or blended shades of a colour; blendDarken is a lerp whose target, white or
 * black, is opaque.
 */
#include "common/colors.h"

#include <algorithm>

namespace tessarin {

QColor ColorExtension::darken(const QColor& c) {
    const QColor hsl = c.toHsl();
    const float lightness = std::clamp(hsl.lightnessF() - 0.05f, 0.0f, 1.0f);
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF()).toRgb();
}

QColor ColorExtension::blendDarken(const QColor& c, bool darkScheme, double t) {
    return lerp(c, darkScheme ? QColor(255, 255, 255) : QColor(0, 0, 0), t);
}

QColor ColorExtension::lerp(const QColor& a, const QColor& b, double t) {
    // The cast drops the fraction, so 0 to 255 at t = 0.5 gives 127; the clamp matters when t
    // leaves 0..1.
    const auto mix = [t](int x, int y) { return std::clamp(static_cast<int>(x + (y - x) * t), 0, 255); };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

}  // namespace tessarin
