/*
 * Checks the row records without opening a database: their text and JSON forms, equality and
 * hashing, and the companion records whose columns() lists what a write would set. The expected
 * strings are exact literals, so renaming or reordering a field fails here.
 */
#include "database/icon_records_dao.h"
#include "database/profile_rows.h"
#include "database/rule_rows.h"
#include "database/scripts_dao.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(RowRecordsTest, TextAndJsonFormsNameEveryFieldWithEnumsByNameAndTimesInMilliseconds) {
    RawRule rule{7, RuleAction::DOMAIN_SUFFIX, "a.com", "DIRECT", std::nullopt, std::nullopt, true, false};
    EXPECT_EQ(toString(rule),
              "RawRule(id: 7, ruleAction: RuleAction.DOMAIN_SUFFIX, content: a.com, ruleTarget: DIRECT, "
              "ruleProvider: null, subRule: null, noResolve: true, src: false)");
    EXPECT_EQ(toJson(rule).dump(),
              "{\"id\":7,\"ruleAction\":\"DOMAIN_SUFFIX\",\"content\":\"a.com\",\"ruleTarget\":\"DIRECT\","
              "\"ruleProvider\":null,\"subRule\":null,\"noResolve\":true,\"src\":false}");

    RawProfileRuleLink link{"1_7_added", 1, 7, RuleScene::added, "a0"};
    EXPECT_EQ(toJson(link).dump(), "{\"id\":\"1_7_added\",\"profileId\":1,\"ruleId\":7,\"scene\":\"added\",\"order\":\"a0\"}");

    RawScript script{3, "s", DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000)};
    EXPECT_EQ(toJson(script).dump(), "{\"id\":3,\"label\":\"s\",\"lastUpdateTime\":1700000000000}");

    IconRecord icon{"https://i", 5};
    EXPECT_EQ(toString(icon), "IconRecord(url: https://i, lastAccessed: 5)");
    EXPECT_EQ(icon, (IconRecord{"https://i", 5}));
    // Pins that lastAccessed takes part in the hash, since the two records differ in nothing else.
    EXPECT_NE(hashOf(icon), hashOf(IconRecord{"https://i", 6}));
}

TEST(RowRecordsTest, WriteRecordsSetOnlyTheirPresentColumns) {
    // A companion field has three states: unset leaves the column out of the write, set but empty
    // writes NULL, and set with a value writes that value. Two fields are set here, so columns()
    // has two entries.
    RulesCompanion partial;
    partial.id = 1;
    partial.content = std::optional<std::string>();  // present: writes NULL
    const auto columns = partial.columns();
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_STREQ(columns[0].name, "id");
    EXPECT_STREQ(columns[1].name, "content");
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(columns[1].value));

    Rule rule;
    rule.id = 4;
    rule.order = "a0";
    EXPECT_EQ(toCompanion(rule).columns().size(), 8u);  // the order lives on the link

    ProfileRuleLink global;
    global.ruleId = 4;
    global.order = "a1";
    // The second argument wins over the link's own order, so "b0" is written and not "a1". Without
    // profile and scene the id is the bare rule id, "4".
    const auto link = toCompanion(global, "b0");
    EXPECT_EQ(link.id, "4");
    EXPECT_EQ(link.order, std::optional<std::string>("b0"));
    ASSERT_TRUE(link.profileId.has_value());  // present, and NULL
    EXPECT_FALSE(link.profileId->has_value());
}

}  // namespace
}  // namespace tessarin
