/*
 * Checks the writes that span several tables: restore, which takes whole lists of records, and
 * setProfileCustomData, which replaces the groups and custom rules of one profile. Small builders
 * make records with chosen ids, storeSomething fills the tables through the DAOs, and the test
 * then runs one large write and reads back through the DAO queries and raw counts. Expected ids
 * and names are compared as ordered lists, so the stored order is tested along with the content.
 */
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "models/app_records.h"
#include "models/profile.h"
#include "models/profile_config.h"

#include "database/db_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin {
namespace {

using test::await;
using test::failureOf;

// The id is replaced after Profile::normal returns so that tests can refer to the row by a known
// number.
Profile profileOf(std::int64_t id, std::string label) {
    Profile p = Profile::normal(std::move(label), "https://example.com/" + std::to_string(id));
    p.id = id;
    return p;
}

// The time is a constant, so two calls with the same id give equal records and a stored script can
// be compared with a fresh one.
Script script(std::int64_t id) {
    Script s;
    s.id = id;
    s.label = "script " + std::to_string(id);
    s.lastUpdateTime = DateTime::fromMillisecondsSinceEpoch(1700000000000);
    return s;
}

// An empty profileId is for calls that receive the profile separately, such as
// setProfileCustomData.
ProxyGroup groupOf(std::int64_t id, std::optional<std::int64_t> profileId, std::string name) {
    ProxyGroup g;
    g.id = id;
    g.profileId = profileId;
    g.name = std::move(name);
    g.proxies = std::vector<std::string>{"DIRECT"};
    return g;
}

ProfileRuleLink link(std::optional<std::int64_t> profileId, std::int64_t ruleId, std::optional<RuleScene> scene) {
    ProfileRuleLink l;
    l.profileId = profileId;
    l.ruleId = ruleId;
    l.scene = scene;
    return l;
}

// Keeps the order of the input, which lets the tests check the sorting of a query and not just its
// content.
std::vector<std::int64_t> ruleIds(const std::vector<Rule>& rules) {
    std::vector<std::int64_t> ids;
    for (const auto& r : rules) ids.push_back(r.id);
    return ids;
}

std::vector<std::string> groupNames(const std::vector<ProxyGroup>& groups) {
    std::vector<std::string> names;
    for (const auto& g : groups) names.push_back(g.name);
    return names;
}

class DatabaseWritesTest : public test::DatabaseFixture {
protected:
    // Profiles 1 and 2, scripts 7 and 8, global rule 20, profile 1's custom
    // rule 21 and one group in each profile.
    void storeSomething() {
        // Profiles come first because the custom rule's link and the groups refer to them by
        // foreign key.
        await(db->profilesDao().setAll({profileOf(1, "one"), profileOf(2, "two")}));
        await(db->scriptsDao().put(script(7)));
        await(db->scriptsDao().put(script(8)));
        await(db->rulesDao().putGlobalRule(Rule::parse("DOMAIN,old.com,DIRECT", 20)));
        await(db->rulesDao().putProfileCustomRule(1, Rule::parse("MATCH,g1", 21)));
        await(db->proxyGroupsDao().put(1, groupOf(30, 1, "g1")));
        await(db->proxyGroupsDao().put(2, groupOf(31, 2, "g2")));
    }
    std::int64_t rowCount(const std::string& table) { return scalar("SELECT COUNT(*) FROM " + table); }
};

// Scripts, rules, links and groups end up as exactly the lists passed in, while profiles are
// merged: 3 is added and 1 and 2 remain.
TEST_F(DatabaseWritesTest, RestoreMakesScriptsRulesLinksAndGroupsEqualToItsListsAndKeepsOtherProfiles) {
    storeSomething();
    std::vector<Rule> rules = {Rule::parse("DOMAIN,a.com,DIRECT", 40), Rule::parse("DOMAIN,b.com,REJECT", 41),
                               Rule::parse("DOMAIN,c.com,DIRECT", 42)};
    // Links in list order: two global ones, then profile 3's added rule and
    // a disabled global rule.
    std::vector<ProfileRuleLink> links = {link(std::nullopt, 41, std::nullopt), link(std::nullopt, 40, std::nullopt),
                                          link(3, 42, RuleScene::added), link(3, 40, RuleScene::disabled)};
    Profile migrated = profileOf(3, "migrated");
    migrated.order = 5;
    await(db->restore({migrated}, {script(9)}, rules, links, {groupOf(50, 3, "restored")}));

    const auto profiles = await(db->get(db->profilesDao().query()));
    ASSERT_EQ(profiles.size(), 3u);  // 1 and 2 stay
    EXPECT_EQ(profiles.back().id, 3);
    EXPECT_EQ(profiles.back().order, 5);  // its own order
    EXPECT_EQ(profiles.back().label, "migrated");

    const auto scripts = await(db->get(db->scriptsDao().query()));
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0], script(9));

    // List order, not id order: the link to 41 came before the link to 40.
    EXPECT_EQ(ruleIds(await(db->get(db->rulesDao().queryGlobalAddedRules()))), (std::vector<std::int64_t>{41, 40}));
    EXPECT_EQ(ruleIds(await(db->get(db->rulesDao().queryProfileAddedRules(3)))), (std::vector<std::int64_t>{42}));
    EXPECT_EQ(ruleIds(await(db->get(db->rulesDao().queryProfileDisabledRules(3)))), (std::vector<std::int64_t>{40}));
    EXPECT_EQ(rowCount("rules"), 3);  // 20 and 21 went
    // Four links for three rules, because rule 40 is both a global rule and disabled for profile
    // 3.
    EXPECT_EQ(rowCount("profile_rule_mapping"), 4);

    // The groups of profiles 1 and 2 are gone although the profiles themselves stay.
    EXPECT_EQ(rowCount("proxy_groups"), 1);
    EXPECT_EQ(groupNames(await(db->get(db->proxyGroupsDao().query(3)))), (std::vector<std::string>{"restored"}));
}

// Groups alone do not count as data to restore. If the call went ahead, the empty lists would
// clear the two scripts and the two rules.
TEST_F(DatabaseWritesTest, RestoreWithOnlyProxyGroupsWritesNothing) {
    storeSomething();
    await(db->restore({}, {}, {}, {}, {groupOf(50, 1, "ignored")}));
    EXPECT_EQ(groupNames(await(db->get(db->proxyGroupsDao().query(1)))), (std::vector<std::string>{"g1"}));
    EXPECT_EQ(rowCount("scripts"), 2);
    EXPECT_EQ(rowCount("rules"), 2);
}

TEST_F(DatabaseWritesTest, AFailingStatementLeavesEveryPartOfTheBatchUnwritten) {
    storeSomething();
    const std::vector<std::string> tables = {"profiles", "scripts", "rules", "profile_rule_mapping", "proxy_groups"};
    // Counts are taken beforehand so that the check holds for each table, whatever storeSomething
    // put there.
    std::vector<std::int64_t> before;
    for (const auto& t : tables) before.push_back(rowCount(t));

    // The last step fails: a group of a profile that is not stored.
    EXPECT_NE(failureOf(db->restore({profileOf(3, "new")}, {script(9)}, {Rule::parse("DOMAIN,a.com,DIRECT", 40)},
                                    {link(std::nullopt, 40, std::nullopt)}, {groupOf(50, 99, "orphan")})),
              "");
    // Group 51 names profile 99, which is not stored, so the replacement fails and the old groups
    // and custom rules of profile 1 have to remain.
    EXPECT_NE(failureOf(db->setProfileCustomData(1, {groupOf(51, 99, "orphan")}, {Rule::parse("MATCH,x", 60)})), "");

    for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(rowCount(tables[i]), before[i]) << tables[i];
    // Equal counts could hide a swap of rule 21 for rule 60, so the id is checked as well.
    EXPECT_EQ(ruleIds(await(db->get(db->rulesDao().queryProfileCustomRules(1)))), (std::vector<std::int64_t>{21}));
}

TEST_F(DatabaseWritesTest, SetProfileCustomDataReplacesOnlyThatProfilesGroupsAndCustomRules) {
    storeSomething();
    // The groups carry no profile of their own; the first argument decides that they belong to
    // profile 1.
    await(db->setProfileCustomData(1, {groupOf(60, std::nullopt, "b"), groupOf(61, std::nullopt, "a")},
                                   {Rule::parse("DOMAIN,x.com,b", 62), Rule::parse("MATCH,a", 63)}));

    // "b" before "a" shows that the order of the list is kept and names are not sorted.
    EXPECT_EQ(groupNames(await(db->get(db->proxyGroupsDao().query(1)))), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(groupNames(await(db->get(db->proxyGroupsDao().query(2)))), (std::vector<std::string>{"g2"}));
    EXPECT_EQ(ruleIds(await(db->get(db->rulesDao().queryProfileCustomRules(1)))), (std::vector<std::int64_t>{62, 63}));
    // The old custom rule is no longer referenced and goes; the global rule stays.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM rules WHERE id = 21"), 0);
    EXPECT_EQ(ruleIds(await(db->get(db->rulesDao().queryGlobalAddedRules()))), (std::vector<std::int64_t>{20}));
}

}  // namespace
}  // namespace tessarin
