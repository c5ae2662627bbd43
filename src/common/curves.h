#pragma once

#include <array>

namespace tessarin {

// An easing curve: maps linear time 0..1 to progress. Back curves leave
// 0..1 for part of the run; callers clamp where the value is an opacity.
class Curve {
public:
    // Linear.
    constexpr Curve() = default;
    // One cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1), (x2, y2).
    static constexpr Curve cubic(double x1, double y1, double x2, double y2) {
        Curve c;
        c.kind_ = Kind::cubic;
        c.p_ = {x1, y1, x2, y2, 0, 0, 0, 0, 0, 0};
        return c;
    }
    // Two cubic segments joined at (mx, my): (0,0) a1 a2 (mx,my), then b1 b2 (1,1).
    static constexpr Curve threePointCubic(double a1x, double a1y, double a2x, double a2y, double mx, double my,
                                           double b1x, double b1y, double b2x, double b2y) {
        Curve c;
        c.kind_ = Kind::threePoint;
        c.p_ = {a1x, a1y, a2x, a2y, mx, my, b1x, b1y, b2x, b2y};
        return c;
    }
    // The part of a run between begin and end mapped to 0..1 and eased.
    [[nodiscard]] double interval(double t, double begin, double end) const;
    [[nodiscard]] double transform(double t) const;
    // 1 - transform(1 - t).
    [[nodiscard]] double flipped(double t) const { return 1.0 - transform(1.0 - t); }

private:
    enum class Kind { linear, cubic, threePoint };
    Kind kind_ = Kind::linear;
    std::array<double, 10> p_{};
};

// The named curves of the shared motion.
namespace Curves {
inline constexpr Curve linear{};
inline constexpr Curve ease = Curve::cubic(0.25, 0.1, 0.25, 1.0);
inline constexpr Curve easeIn = Curve::cubic(0.42, 0.0, 1.0, 1.0);
inline constexpr Curve easeOut = Curve::cubic(0.0, 0.0, 0.58, 1.0);
inline constexpr Curve easeInOut = Curve::cubic(0.42, 0.0, 0.58, 1.0);
inline constexpr Curve easeOutBack = Curve::cubic(0.175, 0.885, 0.32, 1.275);
inline constexpr Curve easeInBack = Curve::cubic(0.6, -0.28, 0.735, 0.045);
inline constexpr Curve decelerate = Curve::cubic(0.0, 0.0, 0.2, 1.0);
// The Material standard easing ("fast out, slow in").
inline constexpr Curve standard = Curve::cubic(0.4, 0.0, 0.2, 1.0);
inline constexpr Curve standardDecelerate = Curve::cubic(0.0, 0.0, 0.0, 1.0);
inline constexpr Curve linearToEaseOut = Curve::cubic(0.35, 0.91, 0.33, 0.97);
inline constexpr Curve easeInToLinear = Curve::cubic(0.67, 0.03, 0.65, 0.09);
inline constexpr Curve fastEaseInToSlowEaseOut =
    Curve::threePointCubic(0.056, 0.024, 0.108, 0.3085, 0.198, 0.541, 0.3655, 1.0, 0.5465, 0.989);
}  // namespace Curves

}  // namespace tessarin
