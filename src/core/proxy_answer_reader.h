#pragma once

// A strict forward reader over the core's JSON answer. Only
// proxy_answer_groups.cpp includes it: its parts keep internal linkage, so the
// compiler inlines the hot reader into its one user.

#include "models/json_text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessarin {
namespace {

// The core's answer is read straight from its bytes by a reader that keeps
// no index and no tree: on this machine every fresh 4 KiB page costs about
// 20 µs, and a token index or a value tree of a 50 MB answer is mostly fresh
// pages. The reader refuses exactly what a strict JSON parser refuses (the
// one the rest of the client uses), so a broken answer fails as before.
constexpr std::uint32_t kMaxDepth = 1024;

[[noreturn]] void refuse(const char* why) { throw JsonDecodeError(std::string("not JSON: ") + why); }

// A span of the text, as offsets.
struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// A string as it stands between its quotes; `escaped` when it holds escapes.
struct RawString {
    std::string_view raw;
    bool escaped = false;
};

int jsonHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The first quote, backslash or control character at or after `p`, or `end`.
const char* stringStop(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
        if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && std::uint8_t(*p) >= 0x20) ++p;
    return p;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::uint32_t hex4(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 4) | std::uint32_t(jsonHexDigit(p[i]));
    return v;
}

// The text of a string the reader has already checked.
std::string unescape(RawString s) {
    if (!s.escaped) return std::string(s.raw);
    std::string out;
    out.reserve(s.raw.size());
    for (std::size_t i = 0; i < s.raw.size(); ++i) {
        const char c = s.raw[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        const char e = s.raw[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = hex4(s.raw.data() + i + 1);
                i += 4;
                if (cp >= 0xD800 && cp < 0xDC00) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(s.raw.data() + i + 3) - 0xDC00);
                    i += 6;
                }
                appendUtf8(out, cp);
                break;
            }
            default: out += e; break;  // '"', '\\', '/'
        }
    }
    return out;
}

// A forward reader over the text that checks every byte it passes.
class Reader {
public:
    Reader(std::string_view text, std::uint32_t at) : begin_(text.data()), p_(text.data() + at), end_(text.data() + text.size()) {}

    [[nodiscard]] std::uint32_t at() const { return std::uint32_t(p_ - begin_); }
    // Steps to `at`, the end of a value a reader has already checked.
    void jumpTo(std::uint32_t at) { p_ = begin_ + at; }
    // The next byte after blanks; '\0' at the end, which no value starts with.
    char next() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
        return p_ < end_ ? *p_ : '\0';
    }
    [[nodiscard]] bool atEnd() { return next() == '\0' && p_ == end_; }

    RawString string() {
        if (next() != '"') refuse("a string expected");
        const char* const start = ++p_;
        bool escaped = false;
        while (true) {
            p_ = stringStop(p_, end_);
            if (p_ == end_) refuse("an unterminated string");
            const char c = *p_;
            if (c == '"') break;
            if (c != '\\') refuse("a control character in a string");
            escaped = true;
            escape();
        }
        RawString out{std::string_view(start, std::size_t(p_ - start)), escaped};
        ++p_;
        return out;
    }

    // Checks one value of any kind and steps past it.
    void skip() {
        char closers[kMaxDepth];
        std::uint32_t open = 0;
        while (true) {
            const char c = next();
            if (c == '{' || c == '[') {
                ++p_;
                const char closer = c == '{' ? '}' : ']';
                if (next() == closer) {
                    ++p_;
                } else {
                    if (depth_ + open + 1 >= kMaxDepth) refuse("nested too deep");
                    closers[open++] = closer;
                    if (closer == '}') key();
                    continue;
                }
            } else {
                scalar(c);
            }
            // After a value: close what ends here, or go on to the next one.
            while (open) {
                const char after = next();
                if (after == closers[open - 1]) {
                    ++p_;
                    --open;
                } else if (after == ',') {
                    ++p_;
                    if (closers[open - 1] == '}') key();
                    break;
                } else {
                    refuse("a comma or a closing bracket expected");
                }
            }
            if (!open) return;
        }
    }

    // Calls onField(key, reader) for each field of the object ahead, which
    // must step past the field's value.
    template <typename OnField>
    void object(OnField&& onField) {
        if (next() != '{') refuse("an object expected");
        ++p_;
        if (next() == '}') {
            ++p_;
            return;
        }
        enter();
        while (true) {
            const RawString name = key();
            onField(name);
            const char after = next();
            if (after != ',' && after != '}') refuse("a comma or a closing brace expected");
            ++p_;
            if (after == '}') break;
        }
        --depth_;
    }

    template <typename OnItem>
    void array(OnItem&& onItem) {
        if (next() != '[') refuse("an array expected");
        ++p_;
        if (next() == ']') {
            ++p_;
            return;
        }
        enter();
        while (true) {
            onItem();
            const char after = next();
            if (after != ',' && after != ']') refuse("a comma or a closing bracket expected");
            ++p_;
            if (after == ']') break;
        }
        --depth_;
    }

private:
    void enter() {
        if (++depth_ >= kMaxDepth) refuse("nested too deep");
    }

    RawString key() {
        const RawString name = string();
        if (next() != ':') refuse("a colon expected");
        ++p_;
        return name;
    }

    // At a backslash inside a string.
    void escape() {
        ++p_;
        const char e = p_ < end_ ? *p_++ : '\0';
        if (e == 'u') {
            const std::uint32_t cp = unit();
            if (cp >= 0xDC00 && cp < 0xE000) refuse("a lone low surrogate");
            if (cp >= 0xD800 && cp < 0xDC00) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') refuse("a lone high surrogate");
                p_ += 2;
                const std::uint32_t low = unit();
                if (low < 0xDC00 || low >= 0xE000) refuse("a lone high surrogate");
            }
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
            refuse("an unknown escape");
        }
    }
    std::uint32_t unit() {
        if (end_ - p_ < 4) refuse("a short unicode escape");
        for (int i = 0; i < 4; ++i)
            if (jsonHexDigit(p_[i]) < 0) refuse("a broken unicode escape");
        const std::uint32_t v = hex4(p_);
        p_ += 4;
        return v;
    }

    void scalar(char c) {
        if (c == '"') {
            (void)string();
        } else if (c == 't') {
            word("true");
        } else if (c == 'f') {
            word("false");
        } else if (c == 'n') {
            word("null");
        } else {
            number();
        }
    }
    void word(std::string_view w) {
        if (std::size_t(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) refuse("an unknown word");
        p_ += w.size();
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    std::size_t digits() {
        const char* const start = p_;
        while (p_ < end_ && digit(*p_)) ++p_;
        return std::size_t(p_ - start);
    }
    // Integers must fit 64 bits and other numbers a double, as the strict
    // parser has it.
    void number() {
        const char* const start = p_;
        const bool negative = p_ < end_ && *p_ == '-';
        if (negative) ++p_;
        const char* const intStart = p_;
        const std::size_t intDigits = digits();
        if (intDigits == 0 || (intDigits > 1 && *intStart == '0')) refuse("a broken number");
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            integer = false;
            if (digits() == 0) refuse("a broken number");
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integer = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (digits() == 0) refuse("a broken number");
        }
        if (integer) {
            if (intDigits < 19) return;
            const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
            const std::string_view value(intStart, intDigits);
            if (intDigits > limit.size() || (intDigits == limit.size() && value > limit)) refuse("an integer beyond 64 bits");
            return;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, p_, value);
        // Out of range is also what a value too small to show says; only
        // one too large for a double is refused.
        if (error == std::errc::result_out_of_range && magnitude(intStart) > 0) refuse("a number beyond a double");
        if (error != std::errc() && error != std::errc::result_out_of_range) refuse("a broken number");
        (void)end;
    }
    // Roughly the power of ten of a checked number that starts at `p`.
    long long magnitude(const char* p) const {
        long long digitsBeforePoint = 0;
        bool leading = true;
        long long leadingZerosAfterPoint = 0;
        bool point = false;
        bool zero = true;
        for (; p < p_ && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                point = true;
            } else if (*p == '0' && leading) {
                if (point) ++leadingZerosAfterPoint;
            } else {
                leading = false;
                zero = false;
                if (!point) ++digitsBeforePoint;
            }
        }
        if (zero) return std::numeric_limits<long long>::min();
        long long exponent = 0;
        if (p < p_) {
            ++p;
            const bool minus = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            for (; p < p_ && exponent < 1'000'000'000; ++p) exponent = exponent * 10 + (*p - '0');
            if (minus) exponent = -exponent;
        }
        return (digitsBeforePoint ? digitsBeforePoint : -leadingZerosAfterPoint) + exponent;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
    std::uint32_t depth_ = 0;
};

}  // namespace

}  // namespace tessarin
