/*
 * Measures the contrast ratio between two tones (L* values) and finds a lighter or darker tone
 * that reaches a wanted ratio. The search converts the tone to luminance Y, solves the ratio
 * equation there and converts back. lighter and darker return -1 when no tone fits; the Unsafe
 * variants then fall back to white or black, which may miss the ratio.
 */
#include "common/color/contrast.h"

#include "common/color/color_math.h"

#include <algorithm>
#include <cmath>

namespace tessarin::color::contrast {

namespace {

// The order of the arguments does not matter. Y 100 against Y 0 gives 105 / 5 = 21.
double ratioOfYs(double y1, double y2) {
    const double lighterY = std::max(y1, y2);
    const double darkerY = lighterY == y2 ? y1 : y2;
    return (lighterY + 5.0) / (darkerY + 5.0);
}

// Results within this of the asked ratio count as reaching it; the ±0.4 on
// tones below keeps rounding to sRGB from landing just short.
constexpr double kRatioTolerance = 0.04;
constexpr double kToneMargin = 0.4;

}  // namespace

double ratioOfTones(double toneA, double toneB) {
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

double lighter(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0) return -1.0;
    const double darkY = yFromLstar(tone);
    // The ratio equation solved for the lighter side: tone 0 at ratio 4.5 needs Y 17.5, about L*
    // 48.9, and returns about 49.3 with the margin.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > kRatioTolerance) return -1.0;
    const double value = lstarFromY(lightY) + kToneMargin;
    if (value < 0 || value > 100) return -1.0;
    return value;
}

double darker(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0) return -1.0;
    const double lightY = yFromLstar(tone);
    const double darkY = (lightY + 5.0) / ratio - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > kRatioTolerance) return -1.0;
    const double value = lstarFromY(darkY) - kToneMargin;
    // A ratio out of reach makes darkY negative and ends here: tone 50 at ratio 7 gives Y of about
    // -1.65.
    if (value < 0 || value > 100) return -1.0;
    return value;
}

double lighterUnsafe(double tone, double ratio) {
    const double safe = lighter(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

double darkerUnsafe(double tone, double ratio) {
    const double safe = darker(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

}  // namespace tessarin::color::contrast
