#pragma once

#include "common/color/dynamic_scheme.h"

#include <functional>
#include <optional>
#include <string>

namespace tessarin::color {

// The contrast a role needs against its background at the reduced (-1),
// standard (0), medium (0.5) and high (1) contrast levels; linear between.
struct ContrastCurve {
    double low = 1, normal = 1, medium = 1, high = 1;
    [[nodiscard]] double get(double contrastLevel) const;
};

struct DynamicColor;

enum class TonePolarity { darker, lighter, nearer, farther };

// Two roles that must stay `delta` tones apart; `roleA` is nearer the
// background or lighter/darker as the polarity says.
struct ToneDeltaPair {
    const DynamicColor* roleA = nullptr;
    const DynamicColor* roleB = nullptr;
    double delta = 0;
    TonePolarity polarity = TonePolarity::nearer;
    bool stayTogether = false;
};

// A colour role: a palette and a wanted tone, moved as far as needed to
// keep its contrast with its background(s) and its distance to a paired role.
struct DynamicColor {
    using SchemeFn = std::function<double(const DynamicScheme&)>;
    using PaletteFn = std::function<const TonalPalette&(const DynamicScheme&)>;
    using RoleFn = std::function<const DynamicColor&(const DynamicScheme&)>;

    std::string name;
    PaletteFn palette;
    SchemeFn tone;
    bool isBackground = false;
    RoleFn background = {};        // empty: no contrast constraint
    RoleFn secondBackground = {};  // empty: one background
    std::optional<ContrastCurve> contrastCurve = {};
    std::function<ToneDeltaPair(const DynamicScheme&)> toneDeltaPair = {};  // empty: unpaired

    [[nodiscard]] double getTone(const DynamicScheme& scheme) const;
    [[nodiscard]] Argb getArgb(const DynamicScheme& scheme) const { return palette(scheme).tone(getTone(scheme)); }

    // The tone nearest reaching `ratio` against `bgTone`, on the side the background favours.
    [[nodiscard]] static double foregroundTone(double bgTone, double ratio);
    [[nodiscard]] static bool tonePrefersLightForeground(double tone);
};

}  // namespace tessarin::color
