#include "widgets/superellipse.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

constexpr double kPi = 3.14159265358979323846;

double rad(double degrees) {
    return degrees * kPi / 180.0;
}

QPointF unit(const QPointF& p) {
    const double length = std::hypot(p.x(), p.y());
    return length > 0 ? p / length : QPointF();
}

double dot(const QPointF& a, const QPointF& b) {
    return a.x() * b.x() + a.y() * b.y();
}

// The lengths along each edge that make one corner; see cornerTo.
struct Corner {
    double r = 0;   // the circle's radius
    double p = 0;   // where the corner starts, from the vertex
    double a = 0, b = 0, c = 0, d = 0;
    double arc = 0;  // the chord of the circular part, per axis
    double sweep = 0;  // degrees of the circular part
};

Corner measure(double radius, double smoothing, double budget) {
    Corner k;
    k.r = std::min(radius, budget);
    double s = std::max(0.0, smoothing);
    // Too little room for the whole easing: ease less, down to a plain circle.
    if (k.r > 0 && (1 + s) * k.r > budget) s = std::max(0.0, budget / k.r - 1);
    k.p = std::min((1 + s) * k.r, budget);
    k.sweep = 90 * (1 - s);
    k.arc = std::sin(rad(k.sweep / 2)) * k.r * std::sqrt(2.0);
    const double alpha = (90 - k.sweep) / 2;
    const double p3p4 = k.r * std::tan(rad(alpha / 2));
    const double beta = 45 * s;
    k.c = p3p4 * std::cos(rad(beta));
    k.d = k.c * std::tan(rad(beta));
    k.b = (k.p - k.arc - k.c - k.d) / 3;
    k.a = 2 * k.b;
    return k;
}

// One corner at vertex `o`, arriving along `u` and leaving along `v` (unit
// vectors): a cubic easing into a circular arc and a cubic easing out, each
// joining the next with the same tangent.
void cornerTo(QPainterPath& path, const Corner& k, QPointF o, QPointF u, QPointF v) {
    const QPointF p1 = o - (k.arc + k.d) * u + k.d * v;
    const QPointF p2 = o - k.d * u + (k.arc + k.d) * v;
    path.cubicTo(o - (k.p - k.a) * u, o - (k.p - k.a - k.b) * u, p1);
    // The circular middle as one cubic: it spans at most a quarter turn.
    const QPointF centre = o - k.r * u + k.r * v;
    const double handle = 4.0 / 3.0 * std::tan(rad(k.sweep / 4)) * k.r;
    QPointF t1 = unit(QPointF(-(p1 - centre).y(), (p1 - centre).x()));
    if (dot(t1, p2 - p1) < 0) t1 = -t1;
    QPointF t2 = unit(QPointF(-(p2 - centre).y(), (p2 - centre).x()));
    if (dot(t2, p2 - p1) < 0) t2 = -t2;
    path.cubicTo(p1 + handle * t1, p2 - handle * t2, p2);
    path.cubicTo(o + (k.arc + k.d + k.c) * v, o + (k.arc + k.d + k.b + k.c) * v, o + k.p * v);
}

}  // namespace

QPainterPath roundedSuperellipse(const QRectF& rect, double radius, double smoothing) {
    QPainterPath path;
    const QRectF r = rect.normalized();
    const double budget = std::min(r.width(), r.height()) / 2;
    if (radius <= 0 || budget <= 0) {
        path.addRect(r);
        return path;
    }
    const Corner k = measure(radius, smoothing, budget);
    path.moveTo(r.left() + k.p, r.top());
    path.lineTo(r.right() - k.p, r.top());
    cornerTo(path, k, r.topRight(), {1, 0}, {0, 1});
    path.lineTo(r.right(), r.bottom() - k.p);
    cornerTo(path, k, r.bottomRight(), {0, 1}, {-1, 0});
    path.lineTo(r.left() + k.p, r.bottom());
    cornerTo(path, k, r.bottomLeft(), {-1, 0}, {0, -1});
    path.lineTo(r.left(), r.top() + k.p);
    cornerTo(path, k, r.topLeft(), {0, -1}, {1, 0});
    path.closeSubpath();
    return path;
}

}  // namespace tessarin
