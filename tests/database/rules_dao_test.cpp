/*
 * Exercises the rule lists against a real database: global rules, and per profile the added,
 * custom and disabled ones. A rule is stored once, and a link row places it in a list, with the
 * link's order key deciding its position there. Tests write through the DAO, or with raw SQL for
 * states it would not produce, then read back through its queries and through plain counts on the
 * two tables. The profiles inserted in SetUp must exist first, because a link to a missing profile
 * breaks a foreign key.
 */
#include "database/rules_dao.h"

#include "database/db_fixture.h"

#include <gtest/gtest.h>

#include <QObject>

namespace tessarin {
namespace {

using test::await;
using test::failureOf;

// Leaving out the order gives a rule without a key, which the lists sort before those that have
// one. The target is a parameter for the sake of the renaming test.
Rule rule(std::int64_t id, const std::string& content, std::optional<std::string> order = std::nullopt,
          std::string target = "DIRECT") {
    Rule r;
    r.id = id;
    r.ruleAction = RuleAction::DOMAIN_SUFFIX;
    r.content = content;
    r.ruleTarget = std::move(target);
    r.order = std::move(order);
    return r;
}

std::vector<std::int64_t> idsOf(const std::vector<Rule>& rules) {
    std::vector<std::int64_t> out;
    for (const auto& r : rules) out.push_back(r.id);
    return out;
}

using Ids = std::vector<std::int64_t>;

class RulesDaoTest : public test::DatabaseFixture {
protected:
    // Bound while the fixture is being constructed, before SetUp runs, so the base class must
    // already have created db by then.
    RulesDao& dao = db->rulesDao();

    void SetUp() override {
        insertProfileRow(1);
        insertProfileRow(2);
    }
    std::vector<Rule> run(const Query<std::vector<Rule>>& q) { return await(db->get(q)); }
    // These counts go straight to the tables, so they also see rows that no list query returns,
    // such as a rule without a link.
    std::int64_t linkCount() { return scalar("SELECT COUNT(*) FROM profile_rule_mapping"); }
    std::int64_t ruleCount() { return scalar("SELECT COUNT(*) FROM rules"); }
};

TEST_F(RulesDaoTest, ListsKeepTheirOwnRulesInAscendingKeyOrderWithKeylessFirst) {
    // Inserted out of key order on purpose: the result 12, 11, 10 can then come neither from
    // insertion order nor from ids. The keyless rule leads because SQLite sorts NULL before any
    // text when ascending.
    await(dao.putGlobalRule(rule(10, "g-late", "a2")));
    await(dao.putGlobalRule(rule(11, "g-early", "a0")));
    await(dao.putGlobalRule(rule(12, "g-keyless")));
    await(dao.putProfileAddedRule(1, rule(20, "added", "a1")));
    await(dao.putProfileCustomRule(1, rule(30, "custom", "a1")));
    await(dao.putProfileAddedRule(2, rule(40, "other profile", "a0")));

    const auto global = run(dao.queryGlobalAddedRules());
    EXPECT_EQ(idsOf(global), (Ids{12, 11, 10}));
    EXPECT_EQ(global[1], rule(11, "g-early", "a0"));  // every column read back, order from the link
    EXPECT_EQ(idsOf(run(dao.queryProfileAddedRules(1))), Ids{20});
    EXPECT_EQ(idsOf(run(dao.queryProfileCustomRules(1))), Ids{30});
    EXPECT_EQ(idsOf(run(dao.queryProfileAddedRules(2))), Ids{40});
    EXPECT_TRUE(run(dao.queryProfileDisabledRules(1)).empty());
    EXPECT_EQ(await(db->get(dao.profileCustomRulesCount(1))), 1);
    EXPECT_EQ(await(db->get(dao.profileCustomRulesCount(2))), 0);
}

TEST_F(RulesDaoTest, LinksAreStoredUnderTheirKeysAndWrittenOncePerList) {
    await(dao.putGlobalRule(rule(10, "g", "a0")));
    await(dao.putProfileAddedRule(1, rule(20, "a", "a0")));
    // The link id is built from profile, rule and scene, so this put hits "1_20_added" again and
    // updates it along with the rule's content. "Zz" is a usable key below "a0", because uppercase
    // letters sort before lowercase ones in byte order.
    await(dao.putProfileAddedRule(1, rule(20, "a-edited", "Zz")));  // same list again
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM profile_rule_mapping WHERE id = '10' AND profile_id IS NULL AND scene IS "
                     "NULL"),
              1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM profile_rule_mapping WHERE id = '1_20_added'"), 1);
    EXPECT_EQ(linkCount(), 2);
    const auto added = run(dao.queryProfileAddedRules(1));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].content, "a-edited");
    EXPECT_EQ(added[0].order, "Zz");
}

TEST_F(RulesDaoTest, GlobalListTakesEveryProfilelessLinkWhateverItsScene) {
    await(dao.putGlobalRule(rule(10, "g", "a0")));
    // Written by hand to get a link with a scene but no profile. Rule 10 then has two global links
    // and is returned once for each, hence 10 twice.
    await(db->write(Table::profileRuleLinks, [](Connection& c) {
        c.execute("INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene, \"order\") VALUES "
                  "('10_added', NULL, 10, 'added', 'a1')");
    }));
    EXPECT_EQ(idsOf(run(dao.queryGlobalAddedRules())), (Ids{10, 10}));
}

TEST_F(RulesDaoTest, AddedRulesForTheCoreFollowTheOrderTheListsShow) {
    await(dao.putGlobalRule(rule(10, "g2", "a2")));
    await(dao.putGlobalRule(rule(11, "g0", "a0")));
    await(dao.putGlobalRule(rule(12, "g1", "a1")));
    await(dao.putGlobalRule(rule(13, "g-keyless")));
    await(dao.putProfileAddedRule(1, rule(20, "p1", "a1")));
    await(dao.putProfileAddedRule(1, rule(21, "p0", "a0")));
    // Custom rules are not part of queryAddedRules, so 30 must not turn up in the expected list.
    await(dao.putProfileCustomRule(1, rule(30, "custom", "a0")));
    await(dao.putDisabledLink(1, 12));  // switched off here
    await(dao.putDisabledLink(2, 11));  // switched off for another profile only

    // First shown is first matched: the global list (minus switched-off rules), then the added list.
    Ids expected;
    // The expectation is built from the list queries themselves, which ties the matching order to
    // the displayed one. By keys the global list is 13 (none), 11 (a0), 12 (a1), 10 (a2). Without
    // 12 and followed by the added rules 21 (a0) and 20 (a1), that gives 13, 11, 10, 21, 20. The
    // literal check guards against both sides being wrong in the same way.
    for (const auto& r : run(dao.queryGlobalAddedRules()))
        if (r.id != 12) expected.push_back(r.id);
    for (const auto& r : run(dao.queryProfileAddedRules(1))) expected.push_back(r.id);
    EXPECT_EQ(expected, (Ids{13, 11, 10, 21, 20}));
    EXPECT_EQ(idsOf(run(dao.queryAddedRules(1))), expected);

    // A profile without links gets the global rules it has not switched off.
    EXPECT_EQ(idsOf(run(dao.queryAddedRules(2))), (Ids{13, 12, 10}));
    EXPECT_EQ(idsOf(run(dao.queryProfileDisabledRules(1))), Ids{12});
}

TEST_F(RulesDaoTest, OrderWritesTheKeyOfOneLinkOnly) {
    // One rule row with four links, all starting at "a0". An update that matched on the rule id
    // alone would move the rule in every list, so profile and scene have to be part of the
    // condition.
    await(dao.putGlobalRule(rule(10, "shared", "a0")));
    await(dao.putProfileAddedRule(1, rule(10, "shared", "a0")));
    await(dao.putProfileCustomRule(1, rule(10, "shared", "a0")));
    await(dao.putProfileAddedRule(2, rule(10, "shared", "a0")));

    EXPECT_EQ(await(dao.orderProfileAddedRule(1, "a5", 10)), 1);
    EXPECT_EQ(await(dao.orderGlobalRule("a7", 10)), 1);
    // The result is the number of links changed. Rule 999 has no link, which gives 0 and no error.
    EXPECT_EQ(await(dao.orderProfileCustomRule(1, "a3", 999)), 0);
    EXPECT_EQ(run(dao.queryProfileAddedRules(1))[0].order, "a5");
    EXPECT_EQ(run(dao.queryGlobalAddedRules())[0].order, "a7");
    EXPECT_EQ(run(dao.queryProfileCustomRules(1))[0].order, "a0");
    EXPECT_EQ(run(dao.queryProfileAddedRules(2))[0].order, "a0");
}

TEST_F(RulesDaoTest, DeletingRulesTakesTheirLinksAndLeavesOthers) {
    await(dao.putGlobalRule(rule(10, "g", "a0")));
    await(dao.putDisabledLink(1, 10));
    await(dao.putProfileAddedRule(1, rule(20, "a", "a0")));
    await(dao.putProfileAddedRule(1, rule(21, "b", "a1")));
    // Four links exist at this point. Deleting 10 takes its global link and profile 1's disabled
    // link, deleting 20 takes its added link, and the link of 21 is the one left.
    await(dao.delRules({10, 20}));
    EXPECT_TRUE(run(dao.queryGlobalAddedRules()).empty());
    EXPECT_EQ(idsOf(run(dao.queryProfileAddedRules(1))), Ids{21});
    EXPECT_EQ(linkCount(), 1);
    EXPECT_EQ(ruleCount(), 1);
    // An empty id list must delete nothing, rather than fail or match every rule.
    await(dao.delRules({}));
    EXPECT_EQ(ruleCount(), 1);
}

TEST_F(RulesDaoTest, DisabledLinksAreOnePerRuleAndProfile) {
    await(dao.putGlobalRule(rule(10, "g", "a0")));
    await(dao.putDisabledLink(1, 10));
    // The same profile and rule give the same id, "1_10_disabled", so the repeat adds no second
    // row. Together with the global link the total stays at 2.
    await(dao.putDisabledLink(1, 10));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM profile_rule_mapping WHERE id = '1_10_disabled' AND \"order\" IS NULL"),
              1);
    EXPECT_EQ(linkCount(), 2);
    // The result tells whether a link was really removed: profile 2 never had one, and profile 1's
    // is gone after the first call.
    EXPECT_FALSE(await(dao.delDisabledLink(2, 10)));
    EXPECT_TRUE(await(dao.delDisabledLink(1, 10)));
    EXPECT_FALSE(await(dao.delDisabledLink(1, 10)));
    EXPECT_EQ(linkCount(), 1);
}

TEST_F(RulesDaoTest, RenamingACustomTargetTouchesOnlyThatProfilesCustomRules) {
    // Four rules have the target "Old", but only 30 is also a custom rule of profile 1. Each of
    // the others differs in one respect: 32 in its scene, 33 in its profile, and 34 in being
    // global.
    await(dao.putProfileCustomRule(1, rule(30, "a", "a0", "Old")));
    await(dao.putProfileCustomRule(1, rule(31, "b", "a1", "Other")));
    await(dao.putProfileAddedRule(1, rule(32, "c", "a0", "Old")));
    await(dao.putProfileCustomRule(2, rule(33, "d", "a0", "Old")));
    await(dao.putGlobalRule(rule(34, "e", "a0", "Old")));

    // The new name comes before the old one. Swapping the two strings still compiles, and the call
    // would then look for rules whose target is "New".
    EXPECT_EQ(await(dao.renameCustomRuleTarget(1, "New", "Old")), 1);
    EXPECT_EQ(await(dao.renameCustomRuleTarget(1, "New", "Missing")), 0);
    EXPECT_EQ(run(dao.queryProfileCustomRules(1))[0].ruleTarget, "New");
    EXPECT_EQ(run(dao.queryProfileCustomRules(1))[1].ruleTarget, "Other");
    EXPECT_EQ(run(dao.queryProfileAddedRules(1))[0].ruleTarget, "Old");
    EXPECT_EQ(run(dao.queryProfileCustomRules(2))[0].ruleTarget, "Old");
    EXPECT_EQ(run(dao.queryGlobalAddedRules())[0].ruleTarget, "Old");
}

TEST_F(RulesDaoTest, ReplacingCustomRulesKeysThemInListOrderAndDropsOrphans) {
    await(dao.putProfileCustomRule(1, rule(30, "old custom", "a0")));
    await(dao.putProfileCustomRule(1, rule(31, "kept as added too", "a1")));
    await(dao.putProfileAddedRule(1, rule(31, "kept as added too", "a0")));
    await(dao.putProfileCustomRule(2, rule(40, "other profile", "a0")));

    Batch batch;
    // The keys the rules bring along are ignored and new ones follow the list position. Sorting by
    // the given keys would yield 50 (none), 51 (a0), 52 (zz) instead of 52, 50, 51.
    dao.setCustomRulesWithBatch(batch, {rule(52, "third", "zz"), rule(50, "first"), rule(51, "second", "a0")}, 1);
    await(db->runBatch(std::move(batch)));
    const auto custom = run(dao.queryProfileCustomRules(1));
    EXPECT_EQ(idsOf(custom), (Ids{52, 50, 51}));
    // Just the relation between the keys is fixed, not their text, so the key generator may change
    // without breaking this test.
    EXPECT_LT(*custom[0].order, *custom[1].order);
    EXPECT_LT(*custom[1].order, *custom[2].order);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM rules WHERE id = 30"), 0);  // unreferenced now
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM rules WHERE id = 31"), 1);  // still an added rule
    EXPECT_EQ(idsOf(run(dao.queryProfileCustomRules(2))), Ids{40});

    // runBatch takes its batch by move, so each step fills a new one. An empty list removes the
    // custom links of profile 1, and rules 50 to 52 go with them because nothing else refers to
    // them.
    Batch clear;
    dao.setCustomRulesWithBatch(clear, {}, 1);
    await(db->runBatch(std::move(clear)));
    EXPECT_TRUE(run(dao.queryProfileCustomRules(1)).empty());
    EXPECT_EQ(ruleCount(), 2);  // 31 (added) and 40 (profile 2)
}

TEST_F(RulesDaoTest, RestoreMakesBothTablesEqualToTheLists) {
    await(dao.putGlobalRule(rule(10, "stale", "a0")));
    await(dao.putProfileAddedRule(1, rule(11, "stale too", "a0")));

    // Every link gets the same order text, so the order 21, 20 checked below can come only from
    // the position in the list.
    auto link = [](std::optional<std::int64_t> p, std::int64_t r, std::optional<RuleScene> s) {
        ProfileRuleLink l;
        l.profileId = p;
        l.ruleId = r;
        l.scene = s;
        l.order = "ignored";
        return l;
    };
    Batch batch;
    // Two of the five links point to a missing profile or rule. They have to be left out before
    // the insert, because a foreign key error would fail the batch; three links remain.
    dao.restoreWithBatch(batch, {rule(20, "a"), rule(21, "b"), rule(22, "c")},
                         {link(std::nullopt, 21, std::nullopt), link(std::nullopt, 20, std::nullopt),
                          link(1, 22, RuleScene::added), link(99, 22, RuleScene::added) /* no such profile */,
                          link(1, 77, RuleScene::added) /* no such rule */});
    await(db->runBatch(std::move(batch)));
    EXPECT_EQ(idsOf(run(dao.queryGlobalAddedRules())), (Ids{21, 20}));
    EXPECT_EQ(idsOf(run(dao.queryProfileAddedRules(1))), Ids{22});
    EXPECT_EQ(ruleCount(), 3);
    EXPECT_EQ(linkCount(), 3);

    // Unlike replacing custom rules, a restore keeps rules that have no link: rule 20 stays
    // although the link table ends up empty.
    Batch noLinks;
    dao.restoreWithBatch(noLinks, {rule(20, "a")}, {});
    await(db->runBatch(std::move(noLinks)));
    EXPECT_EQ(linkCount(), 0);
    EXPECT_EQ(ruleCount(), 1);

    Batch nothing;
    dao.restoreWithBatch(nothing, {}, {});
    await(db->runBatch(std::move(nothing)));
    EXPECT_EQ(ruleCount(), 0);
}

TEST_F(RulesDaoTest, ResetOrdersRekeysEveryLinkHighestOldKeyFirst) {
    // The old keys put 10 before 11 and 20 before 21. Resetting gives the highest old key the
    // first place, so both lists come out reversed, and the call is not neutral on a list that is
    // already sorted.
    await(dao.putGlobalRule(rule(10, "x", "a0")));
    await(dao.putGlobalRule(rule(11, "y", "a5")));
    await(dao.putProfileAddedRule(1, rule(20, "p", "a1")));
    await(dao.putProfileAddedRule(1, rule(21, "q", "a9")));
    await(dao.resetOrders());
    EXPECT_EQ(idsOf(run(dao.queryGlobalAddedRules())), (Ids{11, 10}));
    EXPECT_EQ(idsOf(run(dao.queryProfileAddedRules(1))), (Ids{21, 20}));
    EXPECT_EQ(linkCount(), 4);
}

TEST_F(RulesDaoTest, PuttingAStoredRuleIntoAListOnAFreshConnectionStillWritesItsLink) {
    await(dao.putGlobalRule(rule(10, "g", "a0")));
    // A new connection has inserted nothing yet, so SQLite's last inserted row
    // id is 0 although the rule upsert succeeds.
    await(db->close());
    // Rule 10 already exists, so its upsert takes the update path, which leaves SQLite's last
    // inserted row id untouched. Reading that 0 as a failed write would skip the link, and the
    // added list would stay empty.
    const auto rowId = await(db->rulesDao().putProfileAddedRule(1, rule(10, "g", "a3")));
    EXPECT_GT(rowId, 0);
    EXPECT_EQ(idsOf(run(dao.queryProfileAddedRules(1))), Ids{10});
    EXPECT_EQ(idsOf(run(dao.queryGlobalAddedRules())), Ids{10});
}

TEST_F(RulesDaoTest, AFailedPutWritesNeitherTheRuleNorItsLink) {
    // Profile 404 does not exist, so the link fails its foreign key. The rule itself would be
    // valid, and finding no rule row afterwards shows that the two writes stand or fall together.
    const std::string error = failureOf(dao.putProfileAddedRule(404, rule(20, "to a missing profile", "a0")));
    EXPECT_NE(error.find("FOREIGN KEY"), std::string::npos);
    EXPECT_EQ(ruleCount(), 0);
    EXPECT_EQ(linkCount(), 0);
}

TEST_F(RulesDaoTest, RulesWithoutLinksAndUnknownActionsNeverPassSilently) {
    await(db->write(Table::rules, [](Connection& c) {
        // The list queries reach rules through their links, so this row exists in the table
        // without showing up in any of the lists read here.
        c.execute("INSERT INTO rules (id, rule_action) VALUES (5, 'DOMAIN')");  // no link
    }));
    EXPECT_TRUE(run(dao.queryGlobalAddedRules()).empty());
    EXPECT_TRUE(run(dao.queryAddedRules(1)).empty());

    await(dao.putGlobalRule(rule(10, "g", "a0")));
    // Puts an action name into the column that the enum does not have. Reading must fail and name
    // the bad value; dropping the row or choosing a default action would silently change what gets
    // matched.
    await(db->write(Table::rules, [](Connection& c) { c.execute("UPDATE rules SET rule_action = 'BOGUS' WHERE id = 10"); }));
    EXPECT_NE(failureOf(db->get(dao.queryGlobalAddedRules())).find("BOGUS"), std::string::npos);
}

TEST_F(RulesDaoTest, WatchedListsAndCountsFollowEveryRuleWrite) {
    QObject context;
    // The callbacks write into these vectors by reference. They are declared before the Watch
    // objects and are therefore destroyed after them.
    std::vector<std::size_t> sizes;
    std::vector<std::int64_t> counts;
    Watch list = db->watch<std::vector<Rule>>(dao.queryProfileCustomRules(1), &context,
                                              [&](const std::vector<Rule>& r) { sizes.push_back(r.size()); });
    Watch count = db->watch<std::int64_t>(dao.profileCustomRulesCount(1), &context,
                                          [&](const std::int64_t& n) { counts.push_back(n); });
    // The profile rows written in SetUp may still announce themselves, so
    // only the latest values are checked.
    ASSERT_TRUE(test::waitUntil([&] { return !sizes.empty() && !counts.empty(); }));
    EXPECT_EQ(sizes.back(), 0u);
    await(dao.putProfileCustomRule(1, rule(30, "a", "a0")));
    ASSERT_TRUE(test::waitUntil([&] { return sizes.back() == 1 && counts.back() == 1; }));
    Batch batch;
    // Removal through a batch has to reach the watchers just as a single put does.
    dao.setCustomRulesWithBatch(batch, {}, 1);
    await(db->runBatch(std::move(batch)));
    EXPECT_TRUE(test::waitUntil([&] { return sizes.back() == 0 && counts.back() == 0; }));
}

}  // namespace
}  // namespace tessarin
