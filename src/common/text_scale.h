#pragma once

namespace tessarin {

// The text scale factor the current theme was built with (0.8 to 1.4). The
// theme manager sets it on every theme build; sizes scaled by NumExt::ap and
// NumExt::mAp read it at each call. Safe from any thread.
class TextScale final {
public:
    static constexpr double kMin = 0.8;
    static constexpr double kMax = 1.4;

    [[nodiscard]] static double current();
    // Stores the factor clamped to kMin..kMax.
    static void setCurrent(double factor);
    // The platform's factor, read once; Qt has no system text scale of its own,
    // so it is 1.0 unless start-up reports one first.
    [[nodiscard]] static double platformDefault();
    static void setPlatformDefault(double factor);
    // The user's scale when that setting is on, else the platform's; clamped.
    [[nodiscard]] static double resolve(bool userScaleOn, double userScale);
};

}  // namespace tessarin
