#pragma once

namespace tessarin {

struct SpringDescription {
    double mass = 1.0;
    double stiffness = 100.0;
    double damping = 10.0;
};

// The shared spring of the tab bar's thumb and other snappy motion.
inline constexpr SpringDescription kSnappySpring{1.0, 503.551, 44.8799};

// A damped spring moving from `start` toward `end` with an initial velocity,
// solved in closed form for the critically, under- and over-damped cases.
// Time in seconds.
class SpringSimulation {
public:
    SpringSimulation(SpringDescription spring, double start, double end, double velocity,
                     double positionTolerance = 1e-3, double velocityTolerance = 1e-3);

    [[nodiscard]] double x(double t) const { return end_ + offset(t); }
    [[nodiscard]] double dx(double t) const;
    // At rest: within tolerance of the end and nearly still.
    [[nodiscard]] bool isDone(double t) const;
    [[nodiscard]] double end() const { return end_; }

private:
    enum class Kind { critical, under, over };
    [[nodiscard]] double offset(double t) const;

    Kind kind_;
    double end_;
    double r1_ = 0, r2_ = 0, c1_ = 0, c2_ = 0, w_ = 0;
    double positionTolerance_, velocityTolerance_;
};

}  // namespace tessarin
