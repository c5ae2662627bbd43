#include "common/curves.h"

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

double bezier(double a, double b, double m) {
    // Cubic with end points 0 and 1 and inner control values a, b.
    return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
}

// Solves x(m) = x for a cubic from (0,0) to (1,1); x is monotonic in m for
// control x values within 0..1, so bisection always converges.
double solveCubic(double x1, double y1, double x2, double y2, double x) {
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 64; ++i) {
        const double mid = (lo + hi) / 2;
        const double estimate = bezier(x1, x2, mid);
        if (std::abs(x - estimate) < 1e-9) return bezier(y1, y2, mid);
        if (estimate < x) lo = mid;
        else hi = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

// A general cubic segment from p0 to p3.
double segment(double p0, double p1, double p2, double p3, double m) {
    const double n = 1 - m;
    return n * n * n * p0 + 3 * n * n * m * p1 + 3 * n * m * m * p2 + m * m * m * p3;
}

double solveSegment(const double* x, const double* y, double target) {
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 64; ++i) {
        const double mid = (lo + hi) / 2;
        const double estimate = segment(x[0], x[1], x[2], x[3], mid);
        if (std::abs(target - estimate) < 1e-9) return segment(y[0], y[1], y[2], y[3], mid);
        if (estimate < target) lo = mid;
        else hi = mid;
    }
    const double m = (lo + hi) / 2;
    return segment(y[0], y[1], y[2], y[3], m);
}

}  // namespace

double Curve::transform(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0.0 || t == 1.0) return t;
    switch (kind_) {
    case Kind::linear: return t;
    case Kind::cubic: return solveCubic(p_[0], p_[1], p_[2], p_[3], t);
    case Kind::threePoint: {
        const double mx = p_[4], my = p_[5];
        if (t < mx) {
            const double xs[4] = {0, p_[0], p_[2], mx};
            const double ys[4] = {0, p_[1], p_[3], my};
            return solveSegment(xs, ys, t);
        }
        const double xs[4] = {mx, p_[6], p_[8], 1};
        const double ys[4] = {my, p_[7], p_[9], 1};
        return solveSegment(xs, ys, t);
    }
    }
    return t;
}

double Curve::interval(double t, double begin, double end) const {
    if (end <= begin) return t >= end ? 1.0 : 0.0;
    return transform(std::clamp((t - begin) / (end - begin), 0.0, 1.0));
}

}  // namespace tessarin
