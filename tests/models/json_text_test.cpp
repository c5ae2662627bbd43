/*
 * Compares parseJsonText with the stock parser on the same texts, expecting equal trees and
 * identical dumps, so key order and number kinds must agree whichever internal path is taken.
 * Malformed and over-deep texts must end in JsonDecodeError.
 */
#include "models/json_text.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(JsonText, ParsesLikeTheStockParserKeepingOrder) {
    std::string big = R"({"z":1,"a":{"k":[1,2.5,-3,18446744073709551615,"s",null,true,{}]},"objects":{)";
    // Keys run from p40 down to p1, so sorted output would show. The second p7 replaces the value
    // without adding an entry, which leaves 40.
    for (int i = 40; i > 0; --i) big += "\"p" + std::to_string(i) + "\":{\"n\":" + std::to_string(i) + "},";
    big += R"("p7":"again"},"id":9007199254740993,"e":[],"u":"\u00e9\ud83d\ude00"})";
    // Texts the fast path refuses (a number beyond 64 bits) take the stock path; nesting up to the bound parses.
    const std::string deep = std::string(512, '[') + std::string(512, ']');
    for (const std::string& text : {std::string(R"({"b":1,"a":2,"b":3})"), big, deep, std::string("[18446744073709551616,-0,1.5e3]"), std::string("[]"), std::string("\"x\""),
                                   std::string("12"), std::string(R"([[{"a":[{}]}],{"b":{"c":{"d":[null]}}}])")}) {
        SCOPED_TRACE(text.substr(0, 40));
        const auto fast = parseJsonText(text);
        const auto stock = Json::parse(text);
        EXPECT_EQ(fast.dump(), stock.dump());
        EXPECT_EQ(fast, stock);
    }
    const auto parsed = parseJsonText(big);
    // This number is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would change it.
    EXPECT_EQ(parsed["id"].get<std::int64_t>(), 9007199254740993);
    EXPECT_EQ(parsed["objects"].size(), 40u);
    EXPECT_EQ(parsed["objects"]["p7"], "again");
    EXPECT_EQ(parsed["objects"].begin().key(), "p40");
    EXPECT_TRUE(parseJsonText("[7]")[0].is_number_unsigned());
    EXPECT_TRUE(parseJsonText("[-7]")[0].is_number_integer());

    // Deeper nesting is refused before any parser (or a later copy) recurses into it.
    try {
        (void)parseJsonText(std::string(1500, '[') + std::string(1500, ']'));
        ADD_FAILURE() << "deep text accepted";
    } catch (const JsonDecodeError& e) {
        // Byte offsets start at 0, so byte 512 is the 513th bracket, the first one past the limit.
        EXPECT_STREQ(e.what(), "the text is nested deeper than 512 levels (at byte 512)");
    }

    // The list includes trailing text after a complete value and a byte that is not valid UTF-8.
    for (const auto* bad : {"", "{", R"({"a":})", "[1,]", "{\"a\":1}x", "nul", "\"\xff\""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)parseJsonText(bad), JsonDecodeError);
    }
}

}  // namespace
}  // namespace tessarin
