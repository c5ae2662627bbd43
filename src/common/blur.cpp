#include "common/blur.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessarin {
namespace {

using Plane = std::vector<std::uint16_t>;

// Radii of three box filters whose summed variance is closest to sigma²
// (a box of width w = 2r + 1 adds (w² - 1) / 12).
std::array<int, 3> boxRadii(double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0);
    const int useLower = static_cast<int>(std::lround(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) radii[i] = ((i < useLower ? lower : upper) - 1) / 2;
    return radii;
}

// One box pass along a line of `n` pixels (4 channels of 8.8 fixed point),
// clamping at both ends.
void boxLine(const std::uint16_t* in, std::uint16_t* out, int n, int r) {
    const std::uint64_t scale = (1u << 16) / static_cast<std::uint32_t>(2 * r + 1);  // 1/width in 0.16 fixed point
    const std::uint64_t round = 1u << 15;
    std::uint32_t sum[4] = {0, 0, 0, 0};
    auto px = [&](int i) { return in + static_cast<std::ptrdiff_t>(std::clamp(i, 0, n - 1)) * 4; };
    for (int i = -r; i <= r; ++i) {
        const auto* p = px(i);
        for (int c = 0; c < 4; ++c) sum[c] += p[c];
    }
    for (int i = 0; i < n; ++i) {
        auto* o = out + static_cast<std::ptrdiff_t>(i) * 4;
        for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint16_t>((sum[c] * scale + round) >> 16);
        const auto* add = (i + r + 1 < n) ? in + static_cast<std::ptrdiff_t>(i + r + 1) * 4 : px(i + r + 1);
        const auto* sub = (i - r >= 0) ? in + static_cast<std::ptrdiff_t>(i - r) * 4 : px(i - r);
        for (int c = 0; c < 4; ++c) sum[c] = sum[c] + add[c] - sub[c];
    }
}

// Runs fn(begin, end) over [0, count) in blocks on the global thread pool.
template <typename Fn>
void forBlocks(int count, Fn fn) {
    constexpr int kBlock = 32;
    std::vector<int> starts;
    for (int i = 0; i < count; i += kBlock) starts.push_back(i);
    QtConcurrent::blockingMap(starts, [&](int begin) { fn(begin, std::min(count, begin + kBlock)); });
}

}  // namespace

QImage gaussianBlur(const QImage& image, double sigma) {
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull() || sigma <= 0.0) return source;
    const int w = source.width(), h = source.height();
    const auto radii = boxRadii(sigma);

    // Planar copy in 8.8 fixed point so that the six passes do not pile up
    // rounding, padded with the edge pixels so that the edges are clamped
    // once, as one Gaussian would, not once per pass.
    const int pad = radii[0] + radii[1] + radii[2];
    const int pw = w + 2 * pad, ph = h + 2 * pad;
    Plane a(static_cast<std::size_t>(pw) * ph * 4), b(a.size());
    forBlocks(ph, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(std::clamp(y - pad, 0, h - 1)));
            auto* p = &a[static_cast<std::size_t>(y) * pw * 4];
            for (int x = 0; x < pw; ++x, p += 4) {
                const QRgb pixel = line[std::clamp(x - pad, 0, w - 1)];
                p[0] = static_cast<std::uint16_t>(qAlpha(pixel) << 8);
                p[1] = static_cast<std::uint16_t>(qRed(pixel) << 8);
                p[2] = static_cast<std::uint16_t>(qGreen(pixel) << 8);
                p[3] = static_cast<std::uint16_t>(qBlue(pixel) << 8);
            }
        }
    });

    // Rows, then the transposed image's rows, so every pass reads memory in order.
    auto rowPasses = [&](int width, int height) {
        for (int r : radii) {
            forBlocks(height, [&](int begin, int end) {
                for (int y = begin; y < end; ++y) {
                    const std::size_t offset = static_cast<std::size_t>(y) * width * 4;
                    boxLine(&a[offset], &b[offset], width, r);
                }
            });
            std::swap(a, b);
        }
    };
    auto transpose = [&](int width, int height) {
        constexpr int kTile = 32;
        forBlocks(height, [&](int begin, int end) {
            for (int bx = 0; bx < width; bx += kTile)
                for (int y = begin; y < end; ++y)
                    for (int x = bx; x < std::min(bx + kTile, width); ++x) {
                        const auto* from = &a[(static_cast<std::size_t>(y) * width + x) * 4];
                        auto* to = &b[(static_cast<std::size_t>(x) * height + y) * 4];
                        std::copy(from, from + 4, to);
                    }
        });
        std::swap(a, b);
    };
    rowPasses(pw, ph);
    transpose(pw, ph);
    rowPasses(ph, pw);
    transpose(ph, pw);

    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    forBlocks(h, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
            const auto* p = &a[(static_cast<std::size_t>(y + pad) * pw + pad) * 4];
            for (int x = 0; x < w; ++x, p += 4) {
                auto channel = [](std::uint16_t v) { return std::min(255, (v + 128) >> 8); };
                const int alpha = channel(p[0]);
                line[x] = qRgba(std::min(channel(p[1]), alpha), std::min(channel(p[2]), alpha),
                                std::min(channel(p[3]), alpha), alpha);
            }
        }
    });
    return result;
}

}  // namespace tessarin
