/*
 * Measures hue, chroma and tone from an sRGB colour, even one the solver has just found, so an Hct
 * reports what the colour has and not what was asked for.
 */
#include "common/color/hct.h"

#include "common/color/cam16.h"
#include "common/color/hct_solver.h"

#include <algorithm>
#include <cmath>

namespace tessarin::color {

Hct::Hct(Argb argb) : argb_(argb | 0xFF000000u) {
    const Cam16 cam = Cam16::fromArgb(argb_);
    hue_ = cam.hue;
    chroma_ = cam.chroma;
    tone_ = lstarFromArgb(argb_);
}

Hct Hct::from(double hue, double chroma, double tone) { return Hct(solveHctToArgb(hue, chroma, tone)); }

Hct Hct::fromArgb(Argb argb) { return Hct(argb); }

Argb harmonize(Argb designColor, Argb sourceColor) {
    const Hct from = Hct::fromArgb(designColor);
    const Hct to = Hct::fromArgb(sourceColor);
    // The shorter way round the circle: 350 and 20 are 330 apart, which gives 30.
    const double difference = 180.0 - std::abs(std::abs(from.hue() - to.hue()) - 180.0);
    const double rotation = std::min(difference * 0.5, 15.0);
    // From 350 to 20 the wrapped difference is 30, so the hue turns upward, by 15 to 5.
    const double direction = sanitizeDegrees(to.hue() - from.hue()) <= 180.0 ? 1.0 : -1.0;
    return Hct::from(sanitizeDegrees(from.hue() + rotation * direction), from.chroma(), from.tone()).toArgb();
}

}  // namespace tessarin::color
