#pragma once

#include "common/color/hct.h"

#include <vector>

namespace tessarin::color {

// Warm and cool relations between colours of one chroma and tone: the
// complement and analogous colours used by the fidelity and content schemes.
class TemperatureCache {
public:
    explicit TemperatureCache(const Hct& input);

    // The colour on the other side of the warm-cool wheel, as far from the
    // coldest as the input is from the warmest.
    [[nodiscard]] Hct complement() const;
    // `count` colours spread over `divisions` equal temperature steps, the input in the middle.
    [[nodiscard]] std::vector<Hct> analogous(int count = 5, int divisions = 12) const;

    // 0 for the coldest colour of the input's chroma and tone, 1 for the warmest.
    [[nodiscard]] double inputRelativeTemperature() const;

    // Warmth of a colour: positive is warm, negative cool; about -0.5 to 1.
    [[nodiscard]] static double rawTemperature(const Hct& color);

private:
    // Relative temperature of the wheel's colour at an integral hue.
    [[nodiscard]] double relativeTemperature(std::size_t hueIndex) const;

    Hct input_;
    std::vector<Hct> byHue_;       // index = integral hue 0..360
    std::vector<double> tempByHue_;
    double inputTemp_ = 0;
    double coldestHue_ = 0, coldestTemp_ = 0;
    double warmestHue_ = 0, warmestTemp_ = 0;
};

// Dark yellow-greens read as bile: such colours are lifted to tone 70.
[[nodiscard]] bool isDisliked(const Hct& hct);
[[nodiscard]] Hct fixIfDisliked(const Hct& hct);

}  // namespace tessarin::color
