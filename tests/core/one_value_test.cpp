/*
 * Holds isOneBracketedValue to a plain byte-by-byte version of the same rule: a text is one value
 * if its outermost bracket closes on the last byte, with brackets inside strings ignored. Fixed
 * cases check both functions against written answers, and that makes the byte walk fit to judge
 * the 20,000 random texts that follow.
 */
#include "core/one_value.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tessarin {
namespace {

// The rule read one byte at a time, as plainly as it can be said.
bool oneValueByBytes(std::string_view text) {
    // Only the depth is tracked, not the kind of bracket, so "{]" counts as closed.
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Starts after the opening quote and stops on the closing one, which the outer loop
            // then steps over.
            for (++i;; ++i) {
                if (i >= text.size()) return false;
                if (text[i] == '"') break;
                // Skips the escaped byte, so \" does not end the string. After a backslash on the
                // last byte, i passes the end by one, which is why the check above uses >=.
                if (text[i] == '\\') ++i;
                else if (std::uint8_t(text[i]) < 0x20) return false;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // Zero is tested first because depth is unsigned and would wrap. A bracket that brings
            // it to zero before the last byte leaves something behind it, as in {"a":1},{"b":2}.
            if (depth == 0 || (--depth == 0 && i + 1 != text.size())) return false;
        }
    }
    return depth == 0;
}

TEST(OneBracketedValue, ClosesOnlyAtTheEndOutsideStrings) {
    const std::string filler(70, 'a');  // pushes the case across a 64-byte block
    struct Case {
        std::string text;
        bool one;
    };
    // One backslash before a quote keeps the string open, so the } after it is text; two are an
    // escaped backslash, so the quote closes and that } ends the value too early.
    const Case cases[] = {
        {"{}", true},
        {R"({"a":[1,{"b":"}]"}]})", true},
        {R"({"a":1},{"b":2})", false},
        {R"({"a":1} )", false},
        {"{\"" + filler + "\":1},{\"b\":\"" + filler + "\"}", false},
        {"{\"" + filler + "\\\"}\"}", true},
        {"{\"" + filler + "\\\\\"}\"}", false},
        {"{\"" + filler + "\n\"}", false},
        {"{\n\"" + filler + "\"\n}", true},
        {"[\"" + filler + "\"]]", false},
        {"[[\"" + filler + "\"]", false},
        {"{\"" + filler + "}", false},
        {"[" + std::string(200, '[') + std::string(201, ']'), true},
        {"[" + std::string(200, '[') + std::string(200, ']') + "][", false},
        {"}{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(oneValueByBytes(c.text), c.one);
        EXPECT_EQ(isOneBracketedValue(c.text), c.one);
    }
}

// Random texts of structure, strings, escapes and control bytes, most of them
// one value with a byte or two changed, give the byte-by-byte answer across
// every block boundary.
TEST(OneBracketedValue, AgreesWithTheByteWalkOnRandomTexts) {
    std::mt19937 random(20261216);
    const std::string pieces[] = {"{", "}", "[", "]", "\"", "\\", "\\\"", "\\\\", "\n", "\x01", "a", "\"k\":", ",", " "};
    int ones = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::string text = "{";
        int depth = 1;
        // Up to 399 bytes, so texts span several 64-byte blocks.
        const int length = int(random() % 400);
        while (int(text.size()) < length) {
            switch (random() % 5) {
                case 0: text += "\"" + std::string(random() % 40, 'x') + "\":"; break;
                case 1: text += '['; ++depth; break;
                // Closes inner brackets only; the outer brace is left for the end.
                case 2: if (depth > 1) { text += ']'; --depth; } break;
                case 3: text += "\"v\\\"" + std::string(random() % 20, 'y') + "\","; break;
                default: text += "1,"; break;
            }
        }
        while (depth-- > 1) text += ']';
        text += '}';
        // None, one or two insertions. About a third of the texts, some 6,700, get none and stay
        // one value, well above the 2,000 asked for below.
        for (int edits = int(random() % 3); edits > 0; --edits)
            text.insert(random() % text.size(), pieces[random() % std::size(pieces)]);
        const bool expected = oneValueByBytes(text);
        ones += expected;
        ASSERT_EQ(isOneBracketedValue(text), expected) << text;
    }
    EXPECT_GT(ones, 2'000);  // the texts reach both answers
}

}  // namespace
}  // namespace tessarin
