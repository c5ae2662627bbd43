/*
 * Builds the six palettes of a scheme from one source colour. make fills the error palette first,
 * then the variant's case sets the other five from the source's hue and chroma, either directly,
 * by a fixed turn of the hue, through the rotation tables, or through TemperatureCache. Brightness
 * and contrast level are just stored: they do not affect the palettes, but the roles read them
 * later.
 */
#include "common/color/dynamic_scheme.h"

#include "common/color/temperature.h"

#include <algorithm>
#include <array>

namespace tessarin::color {

namespace {

using HueTable = std::array<double, 9>;

// Rotates the source hue by the amount its hue band calls for.
double rotatedHue(const Hct& source, const HueTable& hues, const HueTable& rotations) {
    // rotations[i] belongs to the band from hues[i] to hues[i + 1]. A vibrant source at hue 50
    // lies between 41 and 61, so its secondary turns by 15 to 65.
    const double sourceHue = source.hue();
    for (std::size_t i = 0; i + 1 < hues.size(); ++i) {
        if (hues[i] < sourceHue && sourceHue < hues[i + 1]) return sanitizeDegrees(sourceHue + rotations[i]);
    }
    // A hue on a band edge keeps its hue.
    return sourceHue;
}

// The rotation tables are matched to this one by index, so a band added here needs an entry at the
// same place in both.
constexpr HueTable kVibrantHues{0, 41, 61, 101, 131, 181, 251, 301, 360};
constexpr HueTable kVibrantSecondaryRotations{18, 15, 10, 12, 15, 18, 15, 12, 12};
constexpr HueTable kVibrantTertiaryRotations{35, 30, 20, 25, 30, 35, 30, 25, 25};

// Hue 330 falls in the band from 321 to 360, where the tertiary turns by 120: 450 wraps to 90.
constexpr HueTable kExpressiveHues{0, 21, 51, 121, 151, 191, 271, 321, 360};
constexpr HueTable kExpressiveSecondaryRotations{45, 95, 45, 20, 45, 90, 45, 45, 45};
constexpr HueTable kExpressiveTertiaryRotations{120, 120, 20, 45, 20, 15, 20, 120, 120};

}  // namespace

DynamicScheme DynamicScheme::make(const Hct& source, DynamicSchemeVariant variant, bool isDark, double contrastLevel) {
    // The values are positional and must follow the order of the fields in the struct.
    DynamicScheme s{source, variant, isDark, contrastLevel, {}, {}, {}, {}, {}, {}};
    const double hue = source.hue();
    const double chroma = source.chroma();
    const auto palette = [](double h, double c) { return TonalPalette::fromHueAndChroma(h, c); };
    // Independent of source and variant, so errors stay coloured even in a monochrome scheme.
    s.errorPalette = palette(25.0, 84.0);

    // There is no default case: a new variant needs its own, or all its palettes but the error one
    // stay empty.
    switch (variant) {
    case DynamicSchemeVariant::tonalSpot:
        s.primaryPalette = palette(hue, 36.0);
        s.secondaryPalette = palette(hue, 16.0);
        s.tertiaryPalette = palette(sanitizeDegrees(hue + 60.0), 24.0);
        s.neutralPalette = palette(hue, 6.0);
        s.neutralVariantPalette = palette(hue, 8.0);
        break;
    case DynamicSchemeVariant::fidelity:
    case DynamicSchemeVariant::content: {
        // The source's own chroma; the tertiary is its complement (fidelity)
        // or its third analogue (content).
        s.primaryPalette = palette(hue, chroma);
        // The subtraction wins above chroma 64 and the halving below it: 80 gives 48, while 40
        // gives 20 rather than 8.
        s.secondaryPalette = palette(hue, std::max(chroma - 32.0, chroma * 0.5));
        const TemperatureCache temperatures(source);
        const Hct tertiary = variant == DynamicSchemeVariant::fidelity ? temperatures.complement()
                                                                       : temperatures.analogous(3, 6)[2];
        // The adjustment comes before the palette is built, so it carries into the whole palette
        // and not just one tone.
        s.tertiaryPalette = TonalPalette::fromArgb(fixIfDisliked(tertiary).toArgb());
        s.neutralPalette = palette(hue, chroma / 8.0);
        s.neutralVariantPalette = palette(hue, chroma / 8.0 + 4.0);
        break;
    }
    case DynamicSchemeVariant::monochrome:
        // Zero chroma makes greys, so the roles can differ in tone alone.
        s.primaryPalette = palette(hue, 0.0);
        s.secondaryPalette = palette(hue, 0.0);
        s.tertiaryPalette = palette(hue, 0.0);
        s.neutralPalette = palette(hue, 0.0);
        s.neutralVariantPalette = palette(hue, 0.0);
        break;
    case DynamicSchemeVariant::neutral:
        s.primaryPalette = palette(hue, 12.0);
        s.secondaryPalette = palette(hue, 8.0);
        s.tertiaryPalette = palette(hue, 16.0);
        s.neutralPalette = palette(hue, 2.0);
        s.neutralVariantPalette = palette(hue, 2.0);
        break;
    case DynamicSchemeVariant::vibrant:
        // More chroma than sRGB can show, which asks for the strongest colour available at a tone.
        s.primaryPalette = palette(hue, 200.0);
        s.secondaryPalette = palette(rotatedHue(source, kVibrantHues, kVibrantSecondaryRotations), 24.0);
        s.tertiaryPalette = palette(rotatedHue(source, kVibrantHues, kVibrantTertiaryRotations), 32.0);
        s.neutralPalette = palette(hue, 10.0);
        s.neutralVariantPalette = palette(hue, 12.0);
        break;
    case DynamicSchemeVariant::expressive:
        s.primaryPalette = palette(sanitizeDegrees(hue + 240.0), 40.0);
        s.secondaryPalette = palette(rotatedHue(source, kExpressiveHues, kExpressiveSecondaryRotations), 24.0);
        s.tertiaryPalette = palette(rotatedHue(source, kExpressiveHues, kExpressiveTertiaryRotations), 32.0);
        s.neutralPalette = palette(sanitizeDegrees(hue + 15.0), 8.0);
        s.neutralVariantPalette = palette(sanitizeDegrees(hue + 15.0), 12.0);
        break;
    case DynamicSchemeVariant::rainbow:
        s.primaryPalette = palette(hue, 48.0);
        s.secondaryPalette = palette(hue, 16.0);
        s.tertiaryPalette = palette(sanitizeDegrees(hue + 60.0), 24.0);
        s.neutralPalette = palette(hue, 0.0);
        s.neutralVariantPalette = palette(hue, 0.0);
        break;
    case DynamicSchemeVariant::fruitSalad:
        // The difference can be negative and must be wrapped: hue 30 gives -20, which becomes 340.
        s.primaryPalette = palette(sanitizeDegrees(hue - 50.0), 48.0);
        s.secondaryPalette = palette(sanitizeDegrees(hue - 50.0), 36.0);
        s.tertiaryPalette = palette(hue, 36.0);
        s.neutralPalette = palette(hue, 10.0);
        s.neutralVariantPalette = palette(hue, 16.0);
        break;
    }
    return s;
}

}  // namespace tessarin::color
