/*
 * Finds the sRGB colour for a hue, chroma and L*. Greys and the two ends of the tone scale are
 * answered at once. Otherwise findResultByJ iterates on CAM16 lightness J until the luminance Y
 * fits, and reports 0 when the colour lies outside sRGB. Then bisectToLimit ignores the chroma and
 * looks along the edge of the RGB cube, at the same Y, for the point with the wanted hue. Linear
 * channels and Y run from 0 to 100 throughout, and hues are in radians past the entry point.
 */
#include "common/color/hct_solver.h"

#include "common/color/cam16.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessarin::color {

namespace {

// Linear RGB to the adapted, discounted cone responses of the standard
// viewing conditions (scaled so a response of 1 is the white point), and back.
constexpr Mat3 kScaledDiscountFromLinrgb{{
    {0.001200833568784504, 0.002389694492170889, 0.0002795742885861124},
    {0.0005891086651375999, 0.0029785502573438758, 0.0003270666104008398},
    {0.00010146692491640572, 0.0005364214359186694, 0.0032979401770712076},
}};
constexpr Mat3 kLinrgbFromScaledDiscount{{
    {1373.2198709594231, -1100.4251190754821, -7.278681089101213},
    {-271.815969077903, 559.6580465940733, -32.46047482791194},
    {1.9622899599665666, -57.173814538844006, 308.7233197812385},
}};
// The weights add up to 1, so linear white at 100 per channel has Y 100.
constexpr Vec3 kYFromLinrgb{0.2126, 0.7152, 0.0722};

constexpr double kPi = std::numbers::pi;

// Linear values (0..100) where an sRGB channel rounds from one integer to the next.
const std::array<double, 255>& criticalPlanes() {
    // Filled once, on first use. Entry i is the border between channel values i and i + 1, which
    // is why there are 255 and not 256.
    static const std::array<double, 255> planes = [] {
        std::array<double, 255> p{};
        for (int i = 0; i < 255; ++i) {
            const double normalized = (i + 0.5) / 255.0;
            p[static_cast<std::size_t>(i)] = normalized <= 0.040449936
                                                 ? normalized / 12.92 * 100.0
                                                 : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
        }
        return p;
    }();
    return planes;
}

// The added turns keep fmod's argument positive for the small negative angles that atan2 and hue
// differences give; the result lies in 0..2 pi.
double sanitizeRadians(double angle) { return std::fmod(angle + kPi * 8, kPi * 2); }

// Delinearised component on 0..255, unrounded.
double trueDelinearized(double rgbComponent) {
    const double normalized = rgbComponent / 100.0;
    const double value =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return value * 255.0;
}

double chromaticAdaptation(double component) {
    // A negative base with a fractional exponent would give NaN, so the sign is taken off and put
    // back after.
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

// CAM16 hue in radians, -pi..pi, of a linear RGB colour.
double hueOf(const Vec3& linrgb) {
    const Vec3 scaled = matrixMultiply(linrgb, kScaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaled[0]);
    const double gA = chromaticAdaptation(scaled[1]);
    const double bA = chromaticAdaptation(scaled[2]);
    // atan2 needs just the ratio of a and b, so factors common to both can be left out.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// True when b comes before c going upward from a. In degrees, 350, 10, 20 gives 20 < 30, so the
// order holds across zero. Equal b and c give false.
bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }

// Divides by the distance between the ends, so they must differ; bisectToLimit skips an axis where
// they are equal.
double intercept(double source, double mid, double target) { return (mid - source) / (target - source); }

Vec3 lerpPoint(const Vec3& source, double t, const Vec3& target) {
    return {source[0] + (target[0] - source[0]) * t, source[1] + (target[1] - source[1]) * t,
            source[2] + (target[2] - source[2]) * t};
}

// Moves along the segment until one axis has the given coordinate; the other two follow in
// proportion.
Vec3 setCoordinate(const Vec3& source, double coordinate, const Vec3& target, std::size_t axis) {
    return lerpPoint(source, intercept(source[axis], coordinate, target[axis]), target);
}

bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }

// The n-th of the twelve edges' crossings of the plane of constant Y with
// the RGB cube, or {-1,-1,-1} when that edge misses it.
Vec3 nthVertex(double y, int n) {
    const double kR = kYFromLinrgb[0];
    const double kG = kYFromLinrgb[1];
    const double kB = kYFromLinrgb[2];
    // Edges 0 to 3 solve for red, 4 to 7 for green and 8 to 11 for blue, with the other two
    // channels fixed at 0 or 100. For Y 50 and n 6, blue is 100 and red is 0, so green is (50 -
    // 7.22) / 0.7152, about 59.8.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    const Vec3 none{-1.0, -1.0, -1.0};
    if (n < 4) {
        const double g = coordA, b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : none;
    }
    if (n < 8) {
        const double b = coordA, r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : none;
    }
    const double r = coordA, g = coordB;
    const double b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : none;
}

// The two vertices of the constant-Y polygon whose hues bracket the target.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
    Vec3 left{-1.0, -1.0, -1.0};
    Vec3 right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    // While both ends are the first vertex, the arc between them is empty and no vertex would test
    // as inside it. This flag lets the second vertex through to split the circle.
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        // A real vertex has red in 0..100, so a negative red is enough to spot a missed edge.
        if (mid[0] < 0) continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            // Keeps the part of the arc that holds the target. Vertices outside the arc are
            // skipped, so the ends finish as neighbours around the target hue.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}

Vec3 midpoint(const Vec3& a, const Vec3& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}; }

// Plane k lies at k + 0.5 on the 0..255 scale: 127.3 is between plane 126 at 126.5 and plane 127
// at 127.5.
int criticalPlaneBelow(double x) { return static_cast<int>(std::floor(x - 0.5)); }
int criticalPlaneAbove(double x) { return static_cast<int>(std::ceil(x - 0.5)); }

// Narrows the bracketing segment along each axis down to neighbouring
// critical planes: below that, every point rounds to the same sRGB colour.
Vec3 bisectToLimit(double y, double targetHue) {
    const auto segment = bisectToSegment(y, targetHue);
    Vec3 left = segment[0];
    double leftHue = hueOf(left);
    Vec3 right = segment[1];
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Cutting on one axis moves the ends on all three, so this is tested afresh for each axis.
        if (left[axis] == right[axis]) continue;
        int lPlane = -1;
        int rPlane = 255;
        // Both ends are rounded outward so that the planes enclose the segment, whichever way it
        // runs along this axis.
        if (left[axis] < right[axis]) {
            lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
            rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
        } else {
            lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
            rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
        }
        // Eight halvings are enough to take the widest span, -1 to 255, down to 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1) break;
            // The ends may be -1 or 255, outside the table, but with a gap of at least 2 the
            // middle lies strictly between them, so it is a valid index.
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const double midPlaneCoordinate = criticalPlanes()[static_cast<std::size_t>(mPlane)];
            const Vec3 mid = setCoordinate(left, midPlaneCoordinate, right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return midpoint(left, right);
}

double inverseChromaticAdaptation(double adapted) {
    const double adaptedAbs = std::abs(adapted);
    // An adapted value beyond 400 has no inverse and would make the base negative; it is held at 0
    // to keep pow from giving NaN.
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// Newton's method on J for the exact colour; 0 when it falls outside sRGB.
Argb findResultByJ(double hueRadians, double chroma, double y) {
    // The starting guess grows with the square root of Y: 25 gives 55 and 100 gives 110.
    double j = std::sqrt(y) * 11.0;
    const ViewingConditions& vc = ViewingConditions::standard();
    // These terms depend on the hue and viewing conditions and not on J, so they stay outside the
    // loop.
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jNormalized = j / 100.0;
        // Zero J would divide by zero here, so it is treated as having no colour.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        // a and b both scale with gamma, so the hue stays fixed while J changes.
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled{inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA),
                          inverseChromaticAdaptation(bA)};
        const Vec3 linrgb = matrixMultiply(scaled, kLinrgbFromScaledDiscount);
        // 0 marks failure to solveHctToArgb, which works because a found colour is expected to be
        // nonzero.
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0) return 0;
        const double fnj = kYFromLinrgb[0] * linrgb[0] + kYFromLinrgb[1] * linrgb[1] + kYFromLinrgb[2] * linrgb[2];
        if (fnj <= 0) return 0;
        // The fifth round is accepted even if Y is still off by more than the tolerance.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            // The small margin keeps colours on the sRGB edge from being refused for rounding
            // error.
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01) return 0;
            return argbFromLinrgb(linrgb);
        }
        // fn(j) grows about like j squared, so 2 * fn(j) / j stands in for its slope.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

}  // namespace

Argb solveHctToArgb(double hueDegrees, double chroma, double lstar) {
    // Hue means nothing without chroma, and black and white have no room for any, so L* alone
    // decides.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return argbFromLstar(lstar);
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180 * kPi;
    const double y = yFromLstar(lstar);
    const Argb exact = findResultByJ(hueRadians, chroma, y);
    // The exact colour must be tried first, because the search below always goes to the edge of
    // the cube, whatever chroma was asked for.
    if (exact != 0) return exact;
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

}  // namespace tessarin::color
