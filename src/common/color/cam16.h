#pragma once

#include "common/color/color_math.h"

namespace tessarin::color {

// The CAM16 viewing conditions colour appearance depends on. The default is
// an sRGB display: D65 white, a background of L* 50, average surround.
struct ViewingConditions {
    double n = 0, aw = 0, nbb = 0, ncb = 0, c = 0, nc = 0;
    Vec3 rgbD{};
    double fl = 0, fLRoot = 0, z = 0;

    [[nodiscard]] static ViewingConditions make(const Vec3& whitePoint, double adaptingLuminance,
                                                double backgroundLstar, double surround, bool discountingIlluminant);
    [[nodiscard]] static const ViewingConditions& standard();
};

// A colour in the CAM16 appearance model: hue in degrees, chroma, lightness J
// and the other correlates.
struct Cam16 {
    double hue = 0, chroma = 0, j = 0, q = 0, m = 0, s = 0;
    double jstar = 0, astar = 0, bstar = 0;

    [[nodiscard]] static Cam16 fromArgb(Argb argb, const ViewingConditions& vc = ViewingConditions::standard());
};

}  // namespace tessarin::color
