#pragma once

#include <array>
#include <cstdint>

// Colour-science helpers shared by the HCT and scheme code: sRGB transfer,
// CIE XYZ and L*a*b*, and a few angle and matrix utilities. Linear RGB
// components and Y are on a 0..100 scale, as the CAM16 code expects.
namespace tessarin::color {

using Argb = std::uint32_t;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

[[nodiscard]] constexpr Argb argbFromRgb(int r, int g, int b) {
    return 0xFF000000u | (static_cast<Argb>(r & 0xFF) << 16) | (static_cast<Argb>(g & 0xFF) << 8) |
           static_cast<Argb>(b & 0xFF);
}
[[nodiscard]] constexpr int redFromArgb(Argb argb) { return static_cast<int>((argb >> 16) & 0xFF); }
[[nodiscard]] constexpr int greenFromArgb(Argb argb) { return static_cast<int>((argb >> 8) & 0xFF); }
[[nodiscard]] constexpr int blueFromArgb(Argb argb) { return static_cast<int>(argb & 0xFF); }

// sRGB component 0..255 to linear 0..100, and back (rounded, clamped).
[[nodiscard]] double linearized(int rgbComponent);
[[nodiscard]] int delinearized(double rgbComponent);
[[nodiscard]] Argb argbFromLinrgb(const Vec3& linrgb);

[[nodiscard]] Vec3 xyzFromArgb(Argb argb);
[[nodiscard]] Vec3 labFromArgb(Argb argb);
[[nodiscard]] double lstarFromArgb(Argb argb);
// The grey with the given L*.
[[nodiscard]] Argb argbFromLstar(double lstar);
[[nodiscard]] double yFromLstar(double lstar);
[[nodiscard]] double lstarFromY(double y);

[[nodiscard]] double sanitizeDegrees(double degrees);
[[nodiscard]] int sanitizeDegrees(int degrees);
[[nodiscard]] double signum(double x);
[[nodiscard]] double lerp(double start, double stop, double amount);
[[nodiscard]] Vec3 matrixMultiply(const Vec3& row, const Mat3& matrix);

}  // namespace tessarin::color
