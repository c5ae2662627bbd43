#pragma once

#include "common/color/color_math.h"

namespace tessarin::color {

// Finds the sRGB colour with the given CAM16 hue, chroma and L*: the exact
// colour when sRGB holds it, else the one of the same hue and L* with the
// most chroma sRGB can show.
[[nodiscard]] Argb solveHctToArgb(double hueDegrees, double chroma, double lstar);

}  // namespace tessarin::color
