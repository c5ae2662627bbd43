/*
 * Checks subscription profiles: reading traffic figures from a header text, the JSON form of a
 * profile, and the rules for labels and link keys. The header reader is lenient and turns bad
 * values into 0, while the JSON readers throw JsonDecodeError on a wrong type. Labels are made
 * unique by optimizeLabel, whose results follow the numbering that getOverwriteLabel applies, with
 * the id standing in for a blank label.
 */
#include "models/profile.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(SubscriptionInfo, ReadsTheUserinfoHeader) {
    struct Case {
        // The header may be absent altogether, which gives the same zeros as unreadable values.
        std::optional<std::string_view> header;
        SubscriptionInfo expected;
    };
    // In the last row the total does not fit 64 bits and becomes 0 instead of being clamped, while
    // the largest signed 64-bit value still passes for expire.
    for (const auto& [header, expected] : std::initializer_list<Case>{
             {std::nullopt, {0, 0, 0, 0}},
             {"upload=1; download=2; total=3; expire=1735689600", {1, 2, 3, 1735689600}},
             {"upload=1;download=2;total=10737418240;expire=0", {1, 2, 10737418240, 0}},
             {"Upload=1; download=2", {0, 2, 0, 0}},                    // keys are case-sensitive
             {"upload = 5 ; total= 0x10", {5, 0, 16, 0}},                 // blanks around "=", hexadecimal
             {"upload=; download=abc; total=-7", {0, 0, -7, 0}},          // empty or malformed: 0
             {"upload=1; total=3;", {1, 0, 3, 0}},                        // trailing ";"
             {"upload=1;; ;total=3", {1, 0, 3, 0}},                       // empty pieces
             {"upload=1; garbage; total=3", {1, 0, 3, 0}},                // a piece without "="
             {"upload=1; upload=4; other=9; total=2=3", {4, 0, 2, 0}},    // later wins, extra "=" ignored
             {"total=99999999999999999999; expire=9223372036854775807", {0, 0, 0, 9223372036854775807}},
         }) {
        SCOPED_TRACE(header.value_or("(absent)"));
        EXPECT_EQ(SubscriptionInfo::formHString(header), expected);
    }
    // JSON numbers are cut to whole values and null counts as 0, but a number given as a string is
    // refused, unlike in the header.
    EXPECT_EQ(fromJson<SubscriptionInfo>(Json::parse(R"({"upload": 1.9, "total": null})")), (SubscriptionInfo{1, 0, 0, 0}));
    EXPECT_THROW((void)fromJson<SubscriptionInfo>(Json::parse(R"({"upload": "1"})")), JsonDecodeError);
}

TEST(Profile, JsonForm) {
    auto profile = Profile::normal("Home", "https://sub.example/x");
    EXPECT_EQ(profile.autoUpdateDuration, std::chrono::hours(24));
    // The type follows from the url: with one the profile is a url profile, and without one a file
    // profile.
    EXPECT_EQ(profile.type(), ProfileType::url);
    EXPECT_EQ(Profile::normal().type(), ProfileType::file);
    profile.lastUpdateDate = DateTime::local(2025, 1, 31, 18, 5, 9, 120);
    profile.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    profile.selectedMap = {{"G", "hk"}};
    profile.unfoldSet = {"b", "a"};
    profile.overwriteType = OverwriteType::script;
    profile.scriptId = 9007199254740993;

    const auto json = toJson(profile);
    std::string keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys += it.key() + " ";
    EXPECT_EQ(keys, "id label currentGroupName url lastUpdateDate autoUpdateDuration subscriptionInfo autoUpdate "
                    "selectedMap unfoldSet overwriteType scriptId order ");
    EXPECT_EQ(json["lastUpdateDate"], "2025-01-31T18:05:09.120");
    // The interval is written in microseconds: 24 h × 3600 s × 1,000,000.
    EXPECT_EQ(json["autoUpdateDuration"], 86400000000LL);
    EXPECT_EQ(json["unfoldSet"], (Json{"b", "a"}));
    EXPECT_EQ(json["overwriteType"], "script");
    EXPECT_TRUE(json["order"].is_null());
    EXPECT_EQ(fromJson<Profile>(Json::parse(json.dump())), profile);
    // A UTC time is converted before writing, so the text is the same local form and carries no Z.
    EXPECT_EQ(toJson(copyWith(profile, [](Profile& p) { p.lastUpdateDate = p.lastUpdateDate->toUtc(); }))["lastUpdateDate"],
              "2025-01-31T18:05:09.120");

    // A zoned time is kept as the same instant, shown in local time.
    const auto zoned = fromJson<Profile>(
        Json::parse(R"({"id": 1, "autoUpdateDuration": 5.5, "lastUpdateDate": "2025-01-31T10:05:09Z", "unfoldSet": ["x", "x"]})"));
    EXPECT_FALSE(zoned.lastUpdateDate->isUtc());
    EXPECT_EQ(zoned.lastUpdateDate->microsecondsSinceEpoch(), DateTime::utc(2025, 1, 31, 10, 5, 9).microsecondsSinceEpoch());
    // The text ends with the zero milliseconds, not with a Z, whatever zone the machine uses.
    EXPECT_EQ(toJson(zoned)["lastUpdateDate"].get<std::string>().back(), '0');
    EXPECT_EQ(zoned.autoUpdateDuration.count(), 5);
    EXPECT_EQ(zoned.unfoldSet.size(), 1u);
    EXPECT_TRUE(zoned.autoUpdate);

    // The first two rows show that id and autoUpdateDuration are both required; the others give a
    // single field a wrong type or an unknown word.
    for (const auto* bad : {R"({"autoUpdateDuration": 1})", R"({"id": 1})", R"({"id": "1", "autoUpdateDuration": 1})",
                            R"({"id": 1, "autoUpdateDuration": 1, "overwriteType": "other"})",
                            R"({"id": 1, "autoUpdateDuration": 1, "selectedMap": {"a": 1}})",
                            R"({"id": 1, "autoUpdateDuration": 1, "unfoldSet": [1]})",
                            R"({"id": 1, "autoUpdateDuration": 1, "lastUpdateDate": "yesterday"})",
                            R"({"id": 1, "autoUpdateDuration": 1, "label": 3})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)fromJson<Profile>(Json::parse(bad)), JsonDecodeError);
    }
}

TEST(Profile, LabelsAndKeys) {
    Profile blank;
    blank.id = 42;
    blank.label = "   ";
    // A label of blanks counts as missing, so the id is shown instead.
    EXPECT_EQ(blank.realLabel(), "42");
    EXPECT_EQ(blank.updatingKey(), "profile_42");
    EXPECT_EQ(copyWith(blank, [](Profile& p) { p.label = " a "; }).realLabel(), "a");

    struct Next {
        const char* label;
        const char* next;
    };
    // A number in brackets at the very end is raised by one; otherwise "(1)" is added. "a(1)b"
    // does not end in brackets and "()" holds no digits. The largest 64-bit number cannot be
    // raised without overflow, so it is treated as plain text and gets a new suffix.
    for (const auto& [label, next] : std::initializer_list<Next>{
             {"abc", "abc(1)"}, {"abc(1)", "abc(2)"}, {"abc(9)", "abc(10)"}, {"abc(99)", "abc(100)"},
             {"abc (1)", "abc (2)"}, {"a(1)b", "a(1)b(1)"}, {"(1)", "(2)"}, {"", "(1)"}, {"()", "()(1)"},
             {"x(99999999999999999999)", "x(99999999999999999999)(1)"},
             {"x(9223372036854775807)", "x(9223372036854775807)(1)"}}) {
        EXPECT_EQ(getOverwriteLabel(label), next) << label;
    }

    const auto make = [](std::int64_t id, const char* label) {
        Profile p;
        p.id = id;
        p.label = label;
        return p;
    };
    const std::vector<Profile> list{make(1, "x"), make(2, "x(1)"), make(3, "y(99)"), make(4, "7")};
    // The label x belongs to profile 1 and x(1) to profile 2, so counting goes on to x(2). Blanks
    // around a label are ignored in the comparison, so " x(1) " ends there as well.
    EXPECT_EQ(optimizeLabel(list, make(9, "x")).label, "x(2)");
    EXPECT_EQ(optimizeLabel(list, make(9, " x(1) ")).label, "x(2)");
    EXPECT_EQ(optimizeLabel(list, make(9, "y(99)")).label, "y(100)");
    // A profile does not clash with its own entry in the list, so saving it again keeps the label.
    EXPECT_EQ(optimizeLabel(list, make(1, "x")).label, "x");
    EXPECT_EQ(optimizeLabel(list, make(9, "  ")).label, "  ");
    // The empty label stands for the id 7, which clashes with the label "7" of profile 4 and
    // becomes "7(1)". The blank label above stands for 9, which is free, so it is returned
    // untouched.
    EXPECT_EQ(optimizeLabel(list, make(7, "")).label, "7(1)");
    EXPECT_EQ(optimizeLabel({make(1, "x")}, make(1, "x")).label, "x");

    EXPECT_EQ(getProfile(list, 3)->label, "y(99)");
    EXPECT_FALSE(getProfile(list, 5));
    // A missing id finds nothing, just like an unknown one.
    EXPECT_FALSE(getProfile(list, std::nullopt));

    // The key joins the parts that are set with underscores. The order is left out, so moving a
    // rule does not change its key.
    EXPECT_EQ((ProfileRuleLink{7, 9, RuleScene::added, std::nullopt}.key()), "7_9_added");
    EXPECT_EQ((ProfileRuleLink{std::nullopt, 9, RuleScene::added, std::nullopt}.key()), "9_added");
    EXPECT_EQ((ProfileRuleLink{std::nullopt, 9, std::nullopt, "a0"}.key()), "9");
}

}  // namespace
}  // namespace tessarin
