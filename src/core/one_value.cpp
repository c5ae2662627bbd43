#include "core/one_value.h"

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessarin {
namespace {

struct ScanState {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;  // the next byte is escaped
};

// Byte by byte over [p, stop); false as soon as the text cannot be one value.
bool scanBytes(const char* p, const char* stop, const char* end, ScanState& s) {
    for (; p < stop; ++p) {
        const char c = *p;
        if (s.inString) {
            if (s.escaped) s.escaped = false;
            else if (c == '\\') s.escaped = true;
            else if (c == '"') s.inString = false;
            else if (std::uint8_t(c) < 0x20) return false;
        } else if (c == '"') {
            s.inString = true;
        } else if (c == '{' || c == '[') {
            ++s.depth;
        } else if (c == '}' || c == ']') {
            if (s.depth == 0 || (--s.depth == 0 && p + 1 != end)) return false;
        }
    }
    return true;
}

#if defined(__SSE2__)
// One bit per byte of a 64-byte block.
struct BlockMasks {
    std::uint64_t quote = 0, slash = 0, control = 0, open = 0, close = 0;
};

BlockMasks masksOf(const char* p) {
    BlockMasks m;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        // '{' and '[' differ only in bit 5, as do '}' and ']'.
        const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
        const auto bits = [i](__m128i hit) {
            return std::uint64_t(std::uint32_t(_mm_movemask_epi8(hit))) << (16 * i);
        };
        m.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        m.slash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        m.control |= bits(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
        m.open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
        m.close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
    }
    return m;
}

// Bit i: the parity of the bits at or below i.
std::uint64_t prefixXor(std::uint64_t x) {
    for (int shift = 1; shift < 64; shift <<= 1) x ^= x << shift;
    return x;
}
#endif

}  // namespace

bool isOneBracketedValue(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    ScanState s;
#if defined(__SSE2__)
    // A block without escapes, whose closing brackets cannot bring the depth
    // to zero, needs no byte-by-byte walk; the rest falls to the walk.
    while (end - p >= 64) {
        if (!s.escaped) {
            const BlockMasks m = masksOf(p);
            if (!m.slash) {
                // Set from an opening quote up to, not with, its closing one.
                const std::uint64_t inside = prefixXor(m.quote) ^ (s.inString ? ~std::uint64_t(0) : 0);
                const int closes = std::popcount(m.close & ~inside);
                if (std::size_t(closes) < s.depth) {
                    if (m.control & inside) return false;
                    s.depth = s.depth + std::size_t(std::popcount(m.open & ~inside)) - std::size_t(closes);
                    s.inString = inside >> 63;
                    p += 64;
                    continue;
                }
            }
        }
        if (!scanBytes(p, p + 64, end, s)) return false;
        p += 64;
    }
#endif
    return scanBytes(p, end, end, s) && !s.inString && s.depth == 0;
}

}  // namespace tessarin
