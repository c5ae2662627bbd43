#pragma once

#include <QImage>

namespace tessarin {

// The backdrop blur behind sheets and barriers: a Gaussian of the given sigma
// in both directions with clamped edges, approximated by three box passes
// per direction whose variance matches sigma². Works on premultiplied ARGB;
// the result has the input's size and is ARGB32 premultiplied.
[[nodiscard]] QImage gaussianBlur(const QImage& image, double sigma);

// The process-wide backdrop filter (sigma 5) and the stronger one of floating headers (sigma 12).
inline constexpr double kCommonFilterSigma = 5.0;
inline constexpr double kFloatingHeaderSigma = 12.0;
[[nodiscard]] inline QImage commonFilter(const QImage& image) {
    return gaussianBlur(image, kCommonFilterSigma);
}

}  // namespace tessarin
