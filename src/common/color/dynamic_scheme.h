#pragma once

#include "common/color/hct.h"
#include "common/color/tonal_palette.h"
#include "enum/enums.h"

namespace tessarin::color {

// The palettes a variant derives from a source colour, with the brightness
// and contrast level the roles are resolved for.
struct DynamicScheme {
    Hct sourceColor;
    DynamicSchemeVariant variant = DynamicSchemeVariant::tonalSpot;
    bool isDark = false;
    // -1 (reduced) .. 0 (standard) .. 1 (high).
    double contrastLevel = 0.0;
    TonalPalette primaryPalette, secondaryPalette, tertiaryPalette;
    TonalPalette neutralPalette, neutralVariantPalette, errorPalette;

    [[nodiscard]] static DynamicScheme make(const Hct& source, DynamicSchemeVariant variant, bool isDark,
                                            double contrastLevel = 0.0);
};

}  // namespace tessarin::color
