/*
 * Keeps only a hue and a chroma and solves for a colour on each call, so a tone used repeatedly is
 * computed anew.
 */
#pragma once

#include "common/color/hct.h"

namespace tessarin::color {

// One hue and chroma at every tone from 0 to 100.
class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma) : hue_(hue), chroma_(chroma) {}

    [[nodiscard]] static TonalPalette fromHueAndChroma(double hue, double chroma) { return {hue, chroma}; }
    [[nodiscard]] static TonalPalette fromHct(const Hct& hct) { return {hct.hue(), hct.chroma()}; }
    [[nodiscard]] static TonalPalette fromArgb(Argb argb) { return fromHct(Hct::fromArgb(argb)); }

    [[nodiscard]] double hue() const { return hue_; }
    [[nodiscard]] double chroma() const { return chroma_; }
    [[nodiscard]] Argb tone(double tone) const { return Hct::from(hue_, chroma_, tone).toArgb(); }
    // Goes through ARGB and back, so the result describes the colour actually displayable, whose
    // chroma may be below the palette's.
    [[nodiscard]] Hct hct(double tone) const { return Hct::fromArgb(this->tone(tone)); }

private:
    double hue_ = 0, chroma_ = 0;
};

}  // namespace tessarin::color
