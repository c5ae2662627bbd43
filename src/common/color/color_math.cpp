/*
 * Converts between packed sRGB, linear RGB, XYZ and L*a*b*, with a few scalar and matrix helpers.
 * A colour goes from bytes through linearized and the matrix to XYZ, then through labF to L*, a*
 * and b*; on the way back yFromLstar feeds delinearized, which rounds to bytes. The functions keep
 * no state, so they can be called in any order.
 */
#include "common/color/color_math.h"

#include <algorithm>
#include <cmath>

namespace tessarin::color {

namespace {

// One row per output. Each row's sum times 100 matches the entry of kWhitePointD65 to within
// rounding, which is what gives white a* and b* of about 0.
constexpr Mat3 kSrgbToXyz{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};
constexpr Vec3 kWhitePointD65{95.047, 100.0, 108.883};

// This is (6/29)³, where the two branches of labF meet: kappa times it is 8, and (8 + 16) / 116 is
// again 6/29.
constexpr double kLabEpsilon = 216.0 / 24389.0;
constexpr double kLabKappa = 24389.0 / 27.0;

// pow(t, 1/3) rather than cbrt: the published values were made that way and
// the last bit can decide a rounded channel.
double labF(double t) { return t > kLabEpsilon ? std::pow(t, 1.0 / 3.0) : (kLabKappa * t + 16.0) / 116.0; }

double labInvf(double ft) {
    const double ft3 = ft * ft * ft;
    // Testing the cube against the same epsilon picks the branch that labF took.
    return ft3 > kLabEpsilon ? ft3 : (116.0 * ft - 16.0) / kLabKappa;
}

}  // namespace

double linearized(int rgbComponent) {
    const double normalized = rgbComponent / 255.0;
    // Components 0 to 10 fall on the straight segment, 11 and up on the power curve.
    if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// Out-of-range input is accepted: a negative value takes the straight branch, so pow never sees
// it, and the clamp turns it into 0.
int delinearized(double rgbComponent) {
    const double normalized = rgbComponent / 100.0;
    const double value =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Half away from zero matches round-half-up here: the value is clamped to 0..255 after.
    return std::clamp(static_cast<int>(std::floor(value * 255.0 + 0.5)), 0, 255);
}

Argb argbFromLinrgb(const Vec3& linrgb) {
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 xyzFromArgb(Argb argb) {
    const Vec3 lin{linearized(redFromArgb(argb)), linearized(greenFromArgb(argb)), linearized(blueFromArgb(argb))};
    return matrixMultiply(lin, kSrgbToXyz);
}

Vec3 labFromArgb(Argb argb) {
    const Vec3 xyz = xyzFromArgb(argb);
    const double fx = labF(xyz[0] / kWhitePointD65[0]);
    const double fy = labF(xyz[1] / kWhitePointD65[1]);
    const double fz = labF(xyz[2] / kWhitePointD65[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double lstarFromArgb(Argb argb) { return 116.0 * labF(xyzFromArgb(argb)[1] / 100.0) - 16.0; }

Argb argbFromLstar(double lstar) {
    // L* 50 has Y of about 18.42, which gives the component 119.
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }

double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

double sanitizeDegrees(double degrees) {
    // fmod keeps the sign of its input, hence the correction: -390 leaves -30, which becomes 330.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0) degrees += 360.0;
    return degrees;
}

int sanitizeDegrees(int degrees) {
    degrees %= 360;
    if (degrees < 0) degrees += 360;
    return degrees;
}

double signum(double x) { return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0); }

double lerp(double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; }

Vec3 matrixMultiply(const Vec3& row, const Mat3& m) {
    return {row[0] * m[0][0] + row[1] * m[0][1] + row[2] * m[0][2],
            row[0] * m[1][0] + row[1] * m[1][1] + row[2] * m[1][2],
            row[0] * m[2][0] + row[1] * m[2][1] + row[2] * m[2][2]};
}

}  // namespace tessarin::color
