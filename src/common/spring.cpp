/*
 * Solves the damped spring equation once in the constructor, measured from the end point, so
 * position and velocity at any time come from stored constants without stepping through earlier
 * frames.
 */
#include "common/spring.h"

#include <cmath>

namespace tessarin {

SpringSimulation::SpringSimulation(SpringDescription spring, double start, double end, double velocity,
                                   double positionTolerance, double velocityTolerance)
    : end_(end), positionTolerance_(positionTolerance), velocityTolerance_(velocityTolerance) {
    const double x0 = start - end;
    const double m = spring.mass, k = spring.stiffness, c = spring.damping;
    const double cmk = c * c - 4 * m * k;
    // Close to zero, the other branches would divide by almost nothing. Mass 1, stiffness 100 and
    // damping 10 give -300, under-damped with r1_ = -5; damping 20 gives 0, the critical case.
    if (std::abs(cmk) < 1e-9) {
        kind_ = Kind::critical;
        r1_ = -c / (2 * m);
        c1_ = x0;
        c2_ = velocity - r1_ * x0;
    } else if (cmk > 0) {
        kind_ = Kind::over;
        r1_ = (-c - std::sqrt(cmk)) / (2 * m);
        r2_ = (-c + std::sqrt(cmk)) / (2 * m);
        // Follows from c1_ + c2_ = x0 and r1_ * c1_ + r2_ * c2_ = velocity at time 0.
        c2_ = (velocity - r1_ * x0) / (r2_ - r1_);
        c1_ = x0 - c2_;
    } else {
        kind_ = Kind::under;
        w_ = std::sqrt(-cmk) / (2 * m);
        r1_ = -c / (2 * m);
        c1_ = x0;
        c2_ = (velocity - r1_ * x0) / w_;
    }
}

double SpringSimulation::offset(double t) const {
    switch (kind_) {
    case Kind::critical: return (c1_ + c2_ * t) * std::exp(r1_ * t);
    case Kind::over: return c1_ * std::exp(r1_ * t) + c2_ * std::exp(r2_ * t);
    case Kind::under: return std::exp(r1_ * t) * (c1_ * std::cos(w_ * t) + c2_ * std::sin(w_ * t));
    }
    return 0;
}

// The derivative of offset() case by case, so the two must change together.
double SpringSimulation::dx(double t) const {
    switch (kind_) {
    case Kind::critical: {
        const double e = std::exp(r1_ * t);
        return r1_ * (c1_ + c2_ * t) * e + c2_ * e;
    }
    case Kind::over: return c1_ * r1_ * std::exp(r1_ * t) + c2_ * r2_ * std::exp(r2_ * t);
    case Kind::under: {
        const double e = std::exp(r1_ * t);
        return e * ((c2_ * w_ + r1_ * c1_) * std::cos(w_ * t) + (r1_ * c2_ - c1_ * w_) * std::sin(w_ * t));
    }
    }
    return 0;
}

bool SpringSimulation::isDone(double t) const {
    // Both tests are needed: an under-damped spring crosses the end at speed and stands still at
    // turning points away from it.
    return std::abs(x(t) - end_) < positionTolerance_ && std::abs(dx(t)) < velocityTolerance_;
}

}  // namespace tessarin
