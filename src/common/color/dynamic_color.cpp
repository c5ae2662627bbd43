/*
 * Resolves a role to one tone for a scheme. getTone starts from the role's wanted tone, measures
 * it against the background's own resolved tone, and takes foregroundTone's answer when the
 * contrast falls short. A paired role solves both partners and returns its own half, so the two
 * agree as long as they name the same pair and background. Backgrounds are resolved by recursion
 * and nothing is cached, so a chain of backgrounds must end in a role that has neither background
 * nor pair.
 */
#include "common/color/dynamic_color.h"

#include "common/color/contrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessarin::color {

namespace {

// Tones 50 to 59 are too light for light text and too dark for dark text.
constexpr double kAwkwardLow = 50.0;
constexpr double kAwkwardHigh = 60.0;

bool inAwkwardZone(double tone) { return kAwkwardLow <= tone && tone < kAwkwardHigh; }

double roundHalfUp(double x) { return std::floor(x + 0.5); }

}  // namespace

double ContrastCurve::get(double level) const {
    // Levels outside -1..1 are held at the end values. With {4.5, 7, 11, 21}, level -0.5 gives
    // 5.75 and level 0.75 gives 16.
    if (level <= -1.0) return low;
    if (level < 0.0) return lerp(low, normal, (level - -1.0) / 1.0);
    if (level < 0.5) return lerp(normal, medium, (level - 0.0) / 0.5);
    if (level < 1.0) return lerp(medium, high, (level - 0.5) / 0.5);
    return high;
}

// Rounding comes first, so 59.4 still prefers light text while 59.5 counts as 60 and prefers dark.
bool DynamicColor::tonePrefersLightForeground(double tone) { return roundHalfUp(tone) < kAwkwardHigh; }

double DynamicColor::foregroundTone(double bgTone, double ratio) {
    // These fall back to 100 and 0 when the ratio is out of reach, so the ratios are measured
    // again below.
    const double lighterTone = contrast::lighterUnsafe(bgTone, ratio);
    const double darkerTone = contrast::darkerUnsafe(bgTone, ratio);
    const double lighterRatio = contrast::ratioOfTones(lighterTone, bgTone);
    const double darkerRatio = contrast::ratioOfTones(darkerTone, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // Light text unless dark text clearly reaches more.
        const bool negligibleDifference =
            std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        // For ratio 7, tone 49 gets about 4.65 from white and 4.52 from black, so white wins
        // although both miss.
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighterTone
                                                                                             : darkerTone;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

double DynamicColor::getTone(const DynamicScheme& scheme) const {
    const bool decreasingContrast = scheme.contrastLevel < 0;

    if (toneDeltaPair) {
        // Two roles solved together: each reaches its contrast, then they are
        // pushed apart to the pair's distance, away from the background.
        const ToneDeltaPair pair = toneDeltaPair(scheme);
        // The background and both contrast curves are used unchecked here, so paired roles must
        // have them.
        const double bgTone = background(scheme).getTone(scheme);
        // Light schemes have light backgrounds, so there the lighter role is the nearer one; in
        // dark schemes it is the darker.
        const bool aIsNearer = pair.polarity == TonePolarity::nearer ||
                               (pair.polarity == TonePolarity::lighter && !scheme.isDark) ||
                               (pair.polarity == TonePolarity::darker && scheme.isDark);
        const DynamicColor& nearer = aIsNearer ? *pair.roleA : *pair.roleB;
        const DynamicColor& farther = aIsNearer ? *pair.roleB : *pair.roleA;
        // Compared by address: a copy of a role would be taken for the farther one.
        const bool amNearer = this == &nearer;
        const double delta = pair.delta;
        const double expansionDir = scheme.isDark ? 1 : -1;

        const double nContrast = nearer.contrastCurve->get(scheme.contrastLevel);
        const double fContrast = farther.contrastCurve->get(scheme.contrastLevel);
        const double nInitialTone = nearer.tone(scheme);
        double nTone = contrast::ratioOfTones(bgTone, nInitialTone) >= nContrast
                           ? nInitialTone
                           : foregroundTone(bgTone, nContrast);
        const double fInitialTone = farther.tone(scheme);
        double fTone = contrast::ratioOfTones(bgTone, fInitialTone) >= fContrast
                           ? fInitialTone
                           : foregroundTone(bgTone, fContrast);
        // Below standard contrast, tones that already pass are solved again too, so that contrast
        // really drops to the lower ratio.
        if (decreasingContrast) {
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }

        // In a light scheme with delta 10, tones 90 and 85 become 90 and 80. If the farther tone
        // hits 0 or 100, the nearer one gives way instead: 5 and 0 become 10 and 0.
        if ((fTone - nTone) * expansionDir < delta) {
            fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
            if ((fTone - nTone) * expansionDir < delta) nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
        }

        const auto moveOutOfAwkwardZone = [&] {
            if (expansionDir > 0) {
                nTone = kAwkwardHigh;
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = kAwkwardLow - 1;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        };
        if (inAwkwardZone(nTone)) {
            moveOutOfAwkwardZone();
        } else if (inAwkwardZone(fTone)) {
            // Roles that stay together cross the zone as a pair, so one does not end up on each
            // side of it.
            if (pair.stayTogether) moveOutOfAwkwardZone();
            else fTone = expansionDir > 0 ? kAwkwardHigh : kAwkwardLow - 1;
        }
        return amNearer ? nTone : fTone;
    }

    double answer = tone(scheme);
    // Returning here lets a role without a background leave its contrast curve empty.
    if (!background) return answer;

    const double bgTone = background(scheme).getTone(scheme);
    const double desiredRatio = contrastCurve->get(scheme.contrastLevel);
    if (contrast::ratioOfTones(bgTone, answer) < desiredRatio) answer = foregroundTone(bgTone, desiredRatio);
    if (decreasingContrast) answer = foregroundTone(bgTone, desiredRatio);
    if (isBackground && inAwkwardZone(answer))
        answer = contrast::ratioOfTones(kAwkwardLow - 1, bgTone) >= desiredRatio ? kAwkwardLow - 1 : kAwkwardHigh;

    if (!secondBackground) return answer;

    // Text that sits on either of two backgrounds must read on both.
    const double bgTone1 = background(scheme).getTone(scheme);
    const double bgTone2 = secondBackground(scheme).getTone(scheme);
    const double upper = std::max(bgTone1, bgTone2);
    const double lower = std::min(bgTone1, bgTone2);
    if (contrast::ratioOfTones(upper, answer) >= desiredRatio && contrast::ratioOfTones(lower, answer) >= desiredRatio)
        return answer;
    // Passing against the lighter background from above also passes against the darker one; the
    // dark option mirrors this.
    const double lightOption = contrast::lighter(upper, desiredRatio);
    const double darkOption = contrast::darker(lower, desiredRatio);
    std::vector<double> availables;
    if (lightOption != -1) availables.push_back(lightOption);
    if (darkOption != -1) availables.push_back(darkOption);
    if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2))
        return lightOption < 0 ? 100 : lightOption;
    if (availables.size() == 1) return availables.front();
    return darkOption < 0 ? 0 : darkOption;
}

}  // namespace tessarin::color
