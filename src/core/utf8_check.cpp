/*
 * Walks a byte string once, validating each UTF-8 sequence and adding up the length the text would
 * have in UTF-16. It stops at the first bad sequence, and the length then covers only what came
 * before it.
 */
#include "core/utf8_check.h"

namespace tessarin {

Utf8Check checkUtf8(std::string_view bytes) {
    Utf8Check out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    auto fail = [&](std::size_t at, const char* what) {
        out.valid = false;
        out.errorOffset = at;
        out.error = std::string(what) + " at byte " + std::to_string(at);
        return out;
    };
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs dominate JSON: take them eight at a time.
        while (i + 8 <= n) {
            std::uint64_t word = 0;
            for (int k = 0; k < 8; ++k) word |= std::uint64_t(p[i + k]) << (8 * k);
            // A set top bit in one of the eight bytes means non-ASCII; the code below then takes
            // one character before this loop tries again.
            if (word & 0x8080808080808080ull) break;
            i += 8;
            out.utf16Length += 8;
        }
        if (i >= n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            ++out.utf16Length;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this many bytes: C0 80 decodes to 0, below 0x80, so
        // it is overlong.
        std::uint32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return fail(i, "unexpected byte");
        }
        // The last byte needed is at i + extra: E2 82 alone has n = 2 and 0 + 2 >= 2.
        if (i + std::size_t(extra) >= n) return fail(i, "truncated sequence");
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = p[i + k];
            if ((d & 0xC0) != 0x80) return fail(i, "bad continuation byte");
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min) return fail(i, "overlong sequence");
        if (cp >= 0xD800 && cp <= 0xDFFF) return fail(i, "surrogate code point");
        if (cp > 0x10FFFF) return fail(i, "code point out of range");
        out.utf16Length += cp >= 0x10000 ? 2 : 1;
        i += std::size_t(extra) + 1;
    }
    return out;
}

}  // namespace tessarin
