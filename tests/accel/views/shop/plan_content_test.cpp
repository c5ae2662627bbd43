// The plan content rules as tables: the kind of a content, its text and
// JSON benefits, the plain text of HTML, and the card preview they decide.
#include <limits>
#include "accel/views/shop/plan_content.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using plancontent::ContentKind;
using Preview = plancontent::Preview;

// Builds the smallest plan these tests need. The content is a JSON string even when it is empty,
// so the plans without any content, or with a null one, are written out by hand in the preview
// table.
ApiJson planWith(const char* content) { return ApiJson{{"id", 1}, {"content", content}}; }

TEST(PlanContent, KindOfAContent) {
    struct Case {
        const char* content;
        ContentKind kind;
    };
    // Only a list that decodes counts as JSON, spaces around it allowed: an object is text, and so
    // is a broken list, unless it holds a tag. For HTML a "<" must come before a ">" with
    // something between them, so "1 < 2 > 0" is HTML while "a <> b" and "1 > 2 < 0" are text.
    const std::vector<Case> cases = {
        {"", ContentKind::text},
        {"   ", ContentKind::text},
        {"[]", ContentKind::json},
        {"  [\"a\", 1]  \n", ContentKind::json},
        {"[not json; 两项", ContentKind::text},
        {"[<b>x</b>", ContentKind::html},
        {"{\"feature\":\"a\"}", ContentKind::text},
        {"<p>a</p>", ContentKind::html},
        {"1 < 2 > 0", ContentKind::html},
        {"a <> b", ContentKind::text},
        {"1 > 2 < 0", ContentKind::text},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(plancontent::kindName(plancontent::contentType(QString::fromUtf8(c.content))),
                     plancontent::kindName(c.kind))
            << c.content;
}

TEST(PlanContent, TextBenefitsAreTrimmedPiecesBetweenSemicolonsAndLines) {
    struct Case {
        const char* content;
        QStringList features;
    };
    // Pieces are cut at ";" and at line ends, trimmed, and dropped when empty. The first case
    // gives three benefits: the spaces around the third go, and the two closing semicolons add
    // nothing. An opening bracket has no meaning here, so the broken list is split like other
    // text.
    const std::vector<Case> cases = {
        {"不限速;多设备\n  解锁流媒体  ;;", {"不限速", "多设备", "解锁流媒体"}},
        {"   ", {}},
        {"\n;\n", {}},
        {"[not json; 两项", {"[not json", "两项"}},
        {"一项", {"一项"}},
    };
    for (const auto& c : cases) EXPECT_EQ(plancontent::parseTextFeatures(QString::fromUtf8(c.content)), c.features) << c.content;
}

TEST(PlanContent, JsonBenefits) {
    struct Case {
        const char* name;
        const char* content;
        std::vector<PlanFeature> features;
    };
    // The second value of a feature is whether the plan supports it. Only a real false turns it
    // off: "no" and null both count as true. An object without a usable "feature" falls back to
    // its first value, as {"name":"c"} gives "c", and then to its own JSON text. One empty object
    // discards the entries before it too.
    const std::vector<Case> cases = {
        {"mixed items",
         R"(["a", {"feature":"b","support":false}, 3, {"name":"c"}, {"feature":"d","support":"no"}])",
         {{"a", true}, {"b", false}, {"3", true}, {"c", true}, {"d", true}}},
        {"an empty object anywhere empties the list", R"(["a", {"feature":"b"}, {}])", {}},
        {"empty list", "[]", {}},
        {"not a list", R"({"feature":"a"})", {}},
        {"does not decode", "[a", {}},
        {"null feature falls back to the first value", R"([{"x":"first","feature":null}])", {{"first", true}}},
        {"null first value: the object's own text", R"([{"feature":null}])", {{"{\"feature\":null}", true}}},
        {"empty feature text: the object's own text", R"([{"feature":""}])", {{"{\"feature\":\"\"}", true}}},
        {"an empty string gives nothing; null and booleans their text", R"(["", null, true, 1.5])",
         {{"null", true}, {"true", true}, {"1.5", true}}},
        {"a nested list reads as JSON", R"([[1,2]])", {{"[1,2]", true}}},
        {"support null counts as true", R"([{"feature":"x","support":null}])", {{"x", true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(plancontent::parseJsonFeatures(QString::fromUtf8(c.content)), c.features) << c.name;
}

TEST(PlanContent, PlainTextOfHtml) {
    struct Case {
        const char* html;
        const char* text;
    };
    // A tag leaves a gap, and runs of white space then shrink to one space, so "1 < 2 > 0" loses
    // "< 2 >" and reads "1 0". Of the entities shown, &nbsp; becomes a space but &amp; stays as
    // written.
    const std::vector<Case> cases = {
        {"<p>第一段</p><p>a&nbsp;b c</p>", "第一段 a b c"},
        {"1 < 2 > 0", "1 0"},
        {"a<BR/>b<br >c<Br>d</P>e", "a b c d e"},
        {"  x &amp; y  \n\t z ", "x &amp; y z"},
        {"<div><span></span></div>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plancontent::plainTextFromHtml(QString::fromUtf8(c.html)).toStdString(), c.text) << c.html;
}

TEST(PlanContent, CardPreviewOfAPlan) {
    struct Case {
        const char* name;
        ApiJson plan;
        Preview::Kind kind;
        const char* text;
        std::vector<PlanFeature> rows;
        const char* more;
    };
    // A card shows at most two benefits and counts the rest, so three give two rows and "+1 项".
    // JSON that yields no benefits falls back to its raw text. Content of spaces is still content
    // and gives an empty text, whereas a missing or null one gives the fixed description.
    const std::vector<Case> cases = {
        {"three text benefits", planWith("不限速;多设备\n  解锁流媒体  ;;"), Preview::Kind::rows, "",
         {{"不限速", true}, {"多设备", true}}, "+1 项，点下方查看完整权益"},
        {"two benefits, no further line", planWith("a;b"), Preview::Kind::rows, "", {{"a", true}, {"b", true}}, ""},
        {"json with an empty object: the whole content as text", planWith(R"(["a", {}])"), Preview::Kind::plainText,
         R"(["a", {}])", {}, ""},
        {"an empty json list shows its brackets", planWith("[]"), Preview::Kind::plainText, "[]", {}, ""},
        {"html", planWith("<p>第一段</p><p>a&nbsp;b</p>"), Preview::Kind::plainText, "第一段 a b", {}, ""},
        {"tag-like text", planWith("1 < 2 > 0"), Preview::Kind::plainText, "1 0", {}, ""},
        {"spaces only: an empty box", planWith("   "), Preview::Kind::plainText, "", {}, ""},
        {"no content", ApiJson{{"id", 1}}, Preview::Kind::none, plancontent::kNoDescription, {}, ""},
        {"null content", ApiJson{{"content", nullptr}}, Preview::Kind::none, plancontent::kNoDescription, {}, ""},
        {"json benefits", planWith(R"([{"feature":"x","support":false}])"), Preview::Kind::rows, "",
         {{"x", false}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Preview p = plancontent::previewOf(c.plan);
        // The kinds are compared as ints so that a failure prints a readable number next to the
        // case's name.
        EXPECT_EQ(int(p.kind), int(c.kind));
        EXPECT_EQ(p.text.toStdString(), c.text);
        EXPECT_EQ(p.rows, c.rows);
        EXPECT_EQ(p.more.toStdString(), c.more);
    }
}

TEST(PlanContent, TrafficText) {
    // Fractions are cut towards zero, so 12.9 reads 12 and -0.5 reads 0. The largest figure shown
    // is 1,000,000,000; one more already reads as 0 GB, as do negative numbers and the text "7".
    struct Case {
        ApiJson value;
        const char* text;
    };
    // Out of range or not a number reads as no value: never a wrapped figure.
    const std::vector<Case> cases = {{100, "100 GB"},
                                     {nullptr, "0 GB"},
                                     {12.9, "12 GB"},
                                     {-0.5, "0 GB"},
                                     {"7", "0 GB"},
                                     {1e300, "0 GB"},
                                     {-1e300, "0 GB"},
                                     {std::numeric_limits<double>::quiet_NaN(), "0 GB"},
                                     {std::uint64_t(18446744073709551615ull), "0 GB"},
                                     {-3, "0 GB"},
                                     {1'000'000'000, "1000000000 GB"},
                                     {1'000'000'001, "0 GB"}};
    for (const auto& c : cases) EXPECT_EQ(plancontent::formatTraffic(c.value).toStdString(), c.text) << c.value.dump();
}

}  // namespace
}  // namespace tessarin
