#include "common/blur.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace tessarin {
namespace {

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

#if defined(__SSE2__) || defined(_M_X64)
// The four channels of a pixel as one vector: sums, scaling and packing in
// a handful of instructions instead of four of each.
struct PixelSum {
    __m128i sum = _mm_setzero_si128();
    static __m128i load(const std::uint16_t* p) {
        return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    }
    void add(const std::uint16_t* p) { sum = _mm_add_epi32(sum, load(p)); }
    void slide(const std::uint16_t* in, const std::uint16_t* out) {
        sum = _mm_sub_epi32(_mm_add_epi32(sum, load(in)), load(out));
    }
    void store(std::uint16_t* o, __m128 inverse) const {
        const __m128 scaled = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), inverse), _mm_set1_ps(0.5f));
        // Values fit 0..65535: shift into the signed range to pack with saturation, then back.
        const __m128i value = _mm_sub_epi32(_mm_cvttps_epi32(scaled), _mm_set1_epi32(32768));
        const __m128i packed = _mm_xor_si128(_mm_packs_epi32(value, value), _mm_set1_epi16(static_cast<short>(0x8000)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
    }
};
#else
struct PixelSum {
    std::uint32_t sum[4] = {0, 0, 0, 0};
    void add(const std::uint16_t* p) {
        for (int c = 0; c < 4; ++c) sum[c] += p[c];
    }
    void slide(const std::uint16_t* in, const std::uint16_t* out) {
        for (int c = 0; c < 4; ++c) sum[c] = sum[c] + in[c] - out[c];
    }
    void store(std::uint16_t* o, float inverse) const {
        for (int c = 0; c < 4; ++c) o[c] = static_cast<std::uint16_t>(static_cast<float>(sum[c]) * inverse + 0.5f);
    }
};
#endif

// One box pass along a row of `n` pixels (4 channels of 8.8 fixed point),
// clamping at both ends. The middle of the row, where no clamping is needed,
// runs without branches.
void boxRow(const std::uint16_t* in, std::uint16_t* out, int n, int r) {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 inverse = _mm_set1_ps(1.0f / static_cast<float>(2 * r + 1));
#else
    const float inverse = 1.0f / static_cast<float>(2 * r + 1);
#endif
    PixelSum sum;
    auto at = [&](int i) { return in + static_cast<std::ptrdiff_t>(std::clamp(i, 0, n - 1)) * 4; };
    for (int i = -r; i <= r; ++i) sum.add(at(i));
    const int left = std::min(n, r);              // before this, i - r < 0
    const int right = std::max(left, n - r - 1);  // before this, i + r + 1 < n
    int i = 0;
    for (; i < left; ++i) {
        sum.store(out + static_cast<std::ptrdiff_t>(i) * 4, inverse);
        sum.slide(at(i + r + 1), at(i - r));
    }
    for (; i < right; ++i) {
        sum.store(out + static_cast<std::ptrdiff_t>(i) * 4, inverse);
        sum.slide(in + static_cast<std::ptrdiff_t>(i + r + 1) * 4, in + static_cast<std::ptrdiff_t>(i - r) * 4);
    }
    for (; i < n; ++i) {
        sum.store(out + static_cast<std::ptrdiff_t>(i) * 4, inverse);
        sum.slide(at(i + r + 1), at(i - r));
    }
}

// One box pass down the columns [begin, end) (in channel units) of a plane
// `stride` channels wide and `rows` high, as running sums over whole rows so
// that memory is read in order and the inner loop vectorizes.
void boxColumns(const std::uint16_t* in, std::uint16_t* out, int stride, int rows, int begin, int end, int r,
                std::vector<std::int32_t>& sum) {
    // Signed sums (they fit easily) convert to float in one vector instruction.
    const float inverse = 1.0f / static_cast<float>(2 * r + 1);
    const int width = end - begin;
    sum.assign(width, 0);
    auto row = [&](int y) { return in + static_cast<std::ptrdiff_t>(std::clamp(y, 0, rows - 1)) * stride + begin; };
    for (int y = -r; y <= r; ++y) {
        const auto* p = row(y);
        for (int k = 0; k < width; ++k) sum[k] += p[k];
    }
    for (int y = 0; y < rows; ++y) {
        auto* __restrict o = out + static_cast<std::ptrdiff_t>(y) * stride + begin;
        const auto* __restrict add = row(y + r + 1);
        const auto* __restrict sub = row(y - r);
        std::int32_t* __restrict s = sum.data();
        for (int k = 0; k < width; ++k) {
            o[k] = static_cast<std::uint16_t>(static_cast<std::int32_t>(static_cast<float>(s[k]) * inverse + 0.5f));
            s[k] += static_cast<std::int32_t>(add[k]) - static_cast<std::int32_t>(sub[k]);
        }
    }
}

// Runs fn(begin, end) over [0, count) in blocks on the global thread pool.
template <typename Fn>
void forBlocks(int count, int block, Fn fn) {
    std::vector<int> starts;
    for (int i = 0; i < count; i += block) starts.push_back(i);
    QtConcurrent::blockingMap(starts, [&](int begin) { fn(begin, std::min(count, begin + block)); });
}

}  // namespace

QImage gaussianBlur(const QImage& image, double sigma) {
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull() || sigma <= 0.0) return source;
    const int w = source.width(), h = source.height();
    const auto radii = boxRadii(sigma);

    // A plane in 8.8 fixed point, so that the six passes do not pile up
    // rounding, padded with the edge pixels so that the edges are clamped
    // once, as one Gaussian would, not once per pass.
    const int pad = radii[0] + radii[1] + radii[2];
    const int pw = w + 2 * pad, ph = h + 2 * pad;
    const int stride = pw * 4;
    // Every element is written before it is read, so the planes are not zero-filled.
    const std::size_t planeSize = static_cast<std::size_t>(stride) * ph;
    std::unique_ptr<std::uint16_t[]> planeA(new std::uint16_t[planeSize]), planeB(new std::uint16_t[planeSize]);
    std::uint16_t* a = planeA.get();
    std::uint16_t* b = planeB.get();

    // Rows: unpack and run the three passes while the row is in cache.
    forBlocks(ph, 16, [&](int begin, int end) {
        std::vector<std::uint16_t> x(stride), y(stride);
        for (int row = begin; row < end; ++row) {
            const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(std::clamp(row - pad, 0, h - 1)));
            for (int i = 0; i < pw; ++i) {
                const QRgb pixel = line[std::clamp(i - pad, 0, w - 1)];
                x[i * 4 + 0] = static_cast<std::uint16_t>(qAlpha(pixel) << 8);
                x[i * 4 + 1] = static_cast<std::uint16_t>(qRed(pixel) << 8);
                x[i * 4 + 2] = static_cast<std::uint16_t>(qGreen(pixel) << 8);
                x[i * 4 + 3] = static_cast<std::uint16_t>(qBlue(pixel) << 8);
            }
            boxRow(x.data(), y.data(), pw, radii[0]);
            boxRow(y.data(), x.data(), pw, radii[1]);
            boxRow(x.data(), &a[static_cast<std::size_t>(row) * stride], pw, radii[2]);
        }
    });

    // Columns, in strips so each thread keeps its running sums in cache.
    for (int r : radii) {
        forBlocks(stride, 1024, [&](int begin, int end) {
            std::vector<std::int32_t> sum;
            boxColumns(a, b, stride, ph, begin, end, r, sum);
        });
        std::swap(a, b);
    }

    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    forBlocks(h, 32, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
            const auto* p = &a[static_cast<std::size_t>(y + pad) * stride + static_cast<std::size_t>(pad) * 4];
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
