#pragma once

#include "common/color/color_math.h"

namespace tessarin::color {

// Hue and chroma from CAM16, tone from L*: a colour space where tone alone
// decides contrast. Always holds an sRGB colour; asking for more chroma than
// sRGB has at that hue and tone gives the most it has.
class Hct {
public:
    [[nodiscard]] static Hct from(double hue, double chroma, double tone);
    [[nodiscard]] static Hct fromArgb(Argb argb);

    [[nodiscard]] double hue() const { return hue_; }
    [[nodiscard]] double chroma() const { return chroma_; }
    [[nodiscard]] double tone() const { return tone_; }
    [[nodiscard]] Argb toArgb() const { return argb_; }

    bool operator==(const Hct& other) const { return argb_ == other.argb_; }

private:
    explicit Hct(Argb argb);

    Argb argb_ = 0;
    double hue_ = 0, chroma_ = 0, tone_ = 0;
};

// The design colour with its hue turned toward the source's hue by half
// their difference, at most 15 degrees; chroma and tone stay.
[[nodiscard]] Argb harmonize(Argb designColor, Argb sourceColor);

}  // namespace tessarin::color
