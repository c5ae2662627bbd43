/*
 * Two small record types take the TESSARIN_RECORD macro through its paths: text form, equality,
 * hashing, copying, and JSON in both directions. Sample mixes numbers, text, an enum, an optional,
 * containers and a nested Inner, and sets the required, key and fallback options. The tests share
 * no state. The decode test runs a table of JSON texts, each paired with the exact error it must
 * give, or none.
 */
#include "enum/enums.h"
#include "models/record.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tessarin {
namespace {

struct Inner {
    std::string name;
    double weight = 1;
    TESSARIN_RECORD(Inner, TS_F(name), TS_F(weight))
};

struct Sample {
    std::int64_t id = 0;
    std::string label;
    Mode mode = Mode::rule;
    std::optional<std::string> url;
    std::vector<Inner> inners;
    std::map<std::string, std::string> selected;
    Inner settings;
    bool enabled = true;
    // The order here is the order of fields in text and JSON. The key option renames a field in
    // JSON only, so the text form still says selected.
    TESSARIN_RECORD(Sample, TS_F(id).required(), TS_F(label), TS_F(mode), TS_F(url), TS_F(inners),
                    TS_F(selected).key("selected-map"), TS_F(settings).fallback(), TS_F(enabled))
};

TEST(Record, TextFormEqualityAndHash) {
    Sample a{7, "home", Mode::global, std::nullopt, {{"x", 2.5}}, {{"g", "p"}}, {"s", 1}, true};
    EXPECT_EQ(toString(a),
              "Sample(id: 7, label: home, mode: Mode.global, url: null, inners: [Inner(name: x, weight: 2.5)], "
              "selected: {g: p}, settings: Inner(name: s, weight: 1.0), enabled: true)");
    auto b = copyWith(a, [](Sample& s) { s.inners[0].weight = 3; });
    EXPECT_NE(a, b);
    EXPECT_EQ(a, copyWith(b, [](Sample& s) { s.inners[0].weight = 2.5; }));
    // The second a collapses into the first, because the set needs hash and equality to agree; b
    // differs in one nested weight, so two remain.
    std::unordered_set<Sample> set{a, a, b};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Record, JsonRoundTripWithDeclaredKeys) {
    // 2^60 + 1 has no exact double, so this id survives only if it is never turned into a
    // floating-point number on the way.
    Sample a{1 + (1LL << 60), "home", Mode::direct, "https://x", {{"x", 0.1}}, {{"g", "p"}}, {"s", 2}, false};
    const auto json = toJson(a);
    EXPECT_EQ(json.dump(),
              R"({"id":1152921504606846977,"label":"home","mode":"direct","url":"https://x",)"
              R"("inners":[{"name":"x","weight":0.1}],"selected-map":{"g":"p"},)"
              R"("settings":{"name":"s","weight":2.0},"enabled":false})");
    EXPECT_EQ(fromJson<Sample>(Json::parse(json.dump())), a);
}

TEST(Record, DecodeRulesAndErrorsNameTheKey) {
    struct Case {
        std::string json;
        std::string error;  // empty: decodes
    };
    const std::vector<Case> cases{
        {R"({"id": 3})", ""},
        {R"({"id": 3.9})", ""},
        {R"({})", "Sample: required key \"id\" is missing"},
        {R"({"id": null})", "Sample: required key \"id\" is missing"},
        {R"({"id": "3"})", "Sample.\"id\": expected a number, got string"},
        // Beyond the integer's range a fraction has no integer value.
        {R"({"id": 66666666666666666666666666667890.0})", "Sample.\"id\": expected a number in range, got number"},
        {R"({"id": -1e300})", "Sample.\"id\": expected a number in range, got number"},
        {R"({"id": 3, "mode": "fast"})", "Sample.\"mode\": `fast` is not one of the supported values: rule, global, direct"},
        {R"({"id": 3, "inners": [{"name": 1}]})", "Sample.\"inners\": [0]: Inner.\"name\": expected a text, got number"},
        {R"({"id": 3, "settings": {"weight": "heavy"}})", ""},  // falls back to the default
        {R"({"id": 3, "settings": "heavy"})", "Sample.\"settings\": expected an object, got string"},
    };
    for (const auto& c : cases) {
        try {
            auto s = fromJson<Sample>(Json::parse(c.json));
            EXPECT_TRUE(c.error.empty()) << c.json << " decoded but should fail";
            // The decoding cases share these expectations: 3.9 is cut to 3, and the unreadable
            // weight leaves settings equal to a default Inner.
            EXPECT_EQ(s.id, 3);
            EXPECT_EQ(s.settings, Inner{});
        } catch (const JsonDecodeError& e) {
            // A case meant to decode that throws fails here too, since its expected text is empty.
            EXPECT_EQ(std::string(e.what()), c.error) << c.json;
        }
    }
}

}  // namespace
}  // namespace tessarin
