/*
 * Runs the rule holders against a database and checks two views of the same rules: the list a
 * holder shows and the rows that are stored. A change appears in the holder at once, is written
 * afterwards, and is taken back if a delete or a move fails to be written. Tests therefore check
 * list() directly after a call and then wait for the stored rows or the settled provider. Injected
 * write failures also serve as proof that a write was attempted when the list itself does not
 * change.
 */
#include "providers/database/rules.h"

#include "common/indexing.h"
#include "database/rules_dao.h"
#include "holders_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin {
namespace {

using test::HolderTest;

// An order of std::nullopt means the rule has no key yet and leaves it to the holder to make one.
Rule rule(std::int64_t id, std::optional<std::string> order, std::string content = "example.com") {
    Rule r;
    r.id = id;
    r.ruleAction = RuleAction::DOMAIN;
    r.content = std::move(content);
    r.ruleTarget = "DIRECT";
    r.order = std::move(order);
    return r;
}

std::vector<std::int64_t> ids(const std::vector<Rule>& rules) {
    std::vector<std::int64_t> out;
    for (const auto& r : rules) out.push_back(r.id);
    return out;
}

class RuleHolders : public HolderTest {
protected:
    // Three global rules stored with keys a0 < a1 < a2, and the holder showing them.
    void storeThree() {
        auto keys = Indexing::generateNKeysBetween(3);
        // Written through the DAO, not the holder, so the tests start from stored rows: id 1 has
        // the first key, id 2 the second and id 3 the third.
        for (int i = 0; i < 3; ++i) await(database().rulesDao().putGlobalRule(rule(i + 1, keys[i])));
        keep(globalRulesProvider);
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(settle(globalRulesProvider, [](const auto& list) { return list.size() == 3; }));
    }
    // Queries the database afresh and bypasses the holder, so comparing it with list() shows
    // whether a change has really been written.
    std::vector<Rule> stored() { return await(database().get(database().rulesDao().queryGlobalAddedRules())); }
    GlobalRules& global() { return container->holder(globalRulesProvider); }
};

TEST_F(RuleHolders, StartsLoadingAndShowsTheStoredList) {
    keep(globalRulesProvider);
    EXPECT_TRUE(container->read(globalRulesProvider).isLoading());
    // An empty list is a loaded value, distinct from the loading state read just before it.
    ASSERT_TRUE(settle(globalRulesProvider, [](const auto& list) { return list.empty(); }));
    await(database().rulesDao().putGlobalRule(rule(7, "a0")));
    ASSERT_TRUE(settle(globalRulesProvider, [](const auto& list) { return list.size() == 1; }));
}

TEST_F(RuleHolders, ARuleWithoutAKeyGoesFirstAtOnceAndStaysFirstWhenStored) {
    storeThree();
    global().put(rule(9, std::nullopt));
    auto shown = global().list();
    EXPECT_EQ(ids(shown), (std::vector<std::int64_t>{9, 1, 2, 3})) << "the state changes before the write";
    ASSERT_TRUE(shown[0].order.has_value());
    EXPECT_LT(*shown[0].order, "a0");
    ASSERT_TRUE(settle(globalRulesProvider, [](const auto& list) { return list.size() == 4; }));
    EXPECT_EQ(ids(stored()), (std::vector<std::int64_t>{9, 1, 2, 3}));
    // Lets the work still pending from the first put finish before the edit begins.
    drain();

    // An edit replaces the rule in place.
    auto edited = rule(2, "a1", "edited.com");
    // The list is 9, 1, 2, 3 here, so the rule with id 2 sits at index 2 and must stay there when
    // a rule with the same id is put.
    global().put(edited);
    EXPECT_EQ(global().list()[2].content, "edited.com");
}

TEST_F(RuleHolders, MovesWriteAKeyBetweenTheNewNeighbours) {
    storeThree();
    struct Case {
        int oldIndex;
        int newIndex;
        std::vector<std::int64_t> expected;
    };
    // Item 0 to 3 goes last, after the former last key.
    const std::vector<Case> cases = {{0, 3, {2, 3, 1}}, {2, 0, {1, 2, 3}}, {0, 2, {2, 1, 3}}};
    // The cases build on one another: 1 2 3 becomes 2 3 1, then 1 2 3 again, then 2 1 3. newIndex
    // is a slot in the list before the item is taken out, so moving 0 to 2 leaves the item at
    // index 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.oldIndex) + " -> " + std::to_string(c.newIndex));
        global().order(c.oldIndex, c.newIndex);
        EXPECT_EQ(ids(global().list()), c.expected) << "shown at once";
        ASSERT_TRUE(test::waitUntil([&] { return ids(stored()) == c.expected; }));
        auto now = stored();
        // Strictly less, so two neighbours sharing a key would fail as well.
        for (std::size_t i = 1; i < now.size(); ++i) EXPECT_LT(*now[i - 1].order, *now[i].order);
        // Waits until the holder has the stored rows with their new keys. Without this the next
        // case would compute its key from the old ones.
        ASSERT_TRUE(settle(globalRulesProvider, [&](const auto& list) { return list == now; }));
    }
}

TEST_F(RuleHolders, AMoveToWhereTheItemIsStillWritesAKey) {
    storeThree();
    // For the item at index 1, slot 1 is its own place and slot 2 is the gap directly behind it,
    // so neither move changes the order.
    for (const int newIndex : {1, 2}) {
        test::LogCapture logs;
        // The order cannot show whether anything was written. Making the update fail turns the
        // attempt into a logged error that can be waited for.
        failWrites("profile_rule_mapping", "UPDATE");
        global().order(1, newIndex);
        EXPECT_EQ(ids(global().list()), (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_TRUE(test::waitUntil([&] { return loggedUncaught(logs); })) << "the key write was made";
        healWrites();
    }
}

TEST_F(RuleHolders, ASecondMoveBeforeTheFirstIsStoredIsQueuedNotLost) {
    storeThree();
    global().order(0, 3);  // 2 3 1, the key of 1 not stored yet
    global().order(0, 2);  // 3 2 1: between 2 (a1) and 1 (still a0 in the state): no key can be made now
    EXPECT_EQ(ids(global().list()), (std::vector<std::int64_t>{3, 2, 1}));

    // The second move puts 2 between 3, whose key is a2, and 1, whose key lies above a2 only once
    // the first move is stored. The key for 2 can be made after that, so the final order is
    // reached by waiting.
    ASSERT_TRUE(test::waitUntil([&] { return ids(stored()) == std::vector<std::int64_t>{3, 2, 1}; }));
    ASSERT_TRUE(settle(globalRulesProvider, [&](const auto& list) { return ids(list) == ids(stored()); }));
    EXPECT_EQ(ids(global().list()), (std::vector<std::int64_t>{3, 2, 1}));
}

TEST_F(RuleHolders, AFailedDeleteBringsTheRulesBackAndIsLogged) {
    storeThree();
    test::LogCapture logs;
    failWrites("rules", "DELETE");
    global().delAll({1, 3});
    EXPECT_EQ(ids(global().list()), (std::vector<std::int64_t>{2}));
    // Three items again means the removal was rolled back; the next check shows that 1 and 3
    // returned to their old places and not to the end.
    ASSERT_TRUE(test::waitUntil([&] { return global().list().size() == 3; }));
    EXPECT_EQ(ids(global().list()), (std::vector<std::int64_t>{1, 2, 3}));
    ASSERT_TRUE(test::waitUntil([&] { return loggedUncaught(logs); }));
    EXPECT_EQ(stored().size(), 3u);

    healWrites();
    // The same delete goes through once writes work, so a failure does not leave the holder stuck.
    global().delAll({1, 3});
    ASSERT_TRUE(test::waitUntil([&] { return stored().size() == 1; }));
}

TEST_F(RuleHolders, AFailedMoveRestoresTheOrder) {
    storeThree();
    test::LogCapture logs;
    // The order key lives in the mapping table, so that is where a move has to be made to fail.
    failWrites("profile_rule_mapping", "UPDATE");
    global().order(0, 3);
    EXPECT_EQ(ids(global().list()), (std::vector<std::int64_t>{2, 3, 1}));
    ASSERT_TRUE(test::waitUntil([&] { return ids(global().list()) == std::vector<std::int64_t>{1, 2, 3}; }));
    ASSERT_TRUE(test::waitUntil([&] { return loggedUncaught(logs); }));
}

TEST_F(RuleHolders, ProfileListsAreKeyedByProfile) {
    insertProfile(1);
    insertProfile(2);
    auto& dao = database().rulesDao();
    // All three rules use the key a0. They do not clash, because keys are compared only within one
    // profile's list of one kind.
    await(dao.putProfileAddedRule(1, rule(11, "a0")));
    await(dao.putProfileCustomRule(1, rule(12, "a0")));
    await(dao.putProfileCustomRule(2, rule(13, "a0")));
    keep(profileAddedRulesProvider(1));
    keep(profileCustomRulesProvider(1));
    keep(profileCustomRulesProvider(2));
    keep(customRulesCountProvider(1));
    ASSERT_TRUE(settle(profileAddedRulesProvider(1), [](const auto& l) { return ids(l) == std::vector<std::int64_t>{11}; }));
    ASSERT_TRUE(settle(profileCustomRulesProvider(1), [](const auto& l) { return ids(l) == std::vector<std::int64_t>{12}; }));
    ASSERT_TRUE(settle(profileCustomRulesProvider(2), [](const auto& l) { return ids(l) == std::vector<std::int64_t>{13}; }));
    ASSERT_TRUE(settle(customRulesCountProvider(1), [](std::int64_t n) { return n == 1; }));

    // Without a key the rule goes first here too, giving 14, 12. The count follows from 1 to 2,
    // while profile 2 keeps its single rule.
    container->holder(profileCustomRulesProvider(1)).put(rule(14, std::nullopt));
    ASSERT_TRUE(settle(customRulesCountProvider(1), [](std::int64_t n) { return n == 2; }));
    ASSERT_TRUE(settle(profileCustomRulesProvider(1), [](const auto& l) { return ids(l) == std::vector<std::int64_t>{14, 12}; }));
    EXPECT_EQ(ids(*container->read(profileCustomRulesProvider(2)).value()), std::vector<std::int64_t>{13});
}

TEST_F(RuleHolders, DisablingAnIdTwiceTellsNobodyButStillWritesTheLink) {
    insertProfile(1);
    await(database().rulesDao().putGlobalRule(rule(5, "a0")));
    // keep() returns a reference to a running count of notifications, so told goes on changing
    // after this line.
    int& told = keep(profileDisabledRuleIdsProvider(1));
    ASSERT_TRUE(settle(profileDisabledRuleIdsProvider(1), [](const auto& l) { return l.empty(); }));
    auto& disabled = container->holder(profileDisabledRuleIdsProvider(1));
    disabled.put(5);
    EXPECT_EQ(disabled.list(), std::vector<std::int64_t>{5});
    ASSERT_TRUE(test::waitUntil([&] {
        return await(database().get(database().rulesDao().queryProfileDisabledRules(1))).size() == 1;
    }));
    // Late notifications from the first put must arrive before the count is noted, or they would
    // be taken for ones caused by the second.
    drain();
    const int toldBefore = told;

    test::LogCapture logs;
    // The second put leaves the list equal, so only a failing insert can reveal that the link was
    // written again.
    failWrites("profile_rule_mapping", "INSERT");
    disabled.put(5);
    EXPECT_EQ(told, toldBefore) << "an equal list is not told";
    ASSERT_TRUE(test::waitUntil([&] { return loggedUncaught(logs); })) << "the link write was still made";
    healWrites();

    disabled.del(5);
    EXPECT_TRUE(disabled.list().empty());
    ASSERT_TRUE(test::waitUntil([&] {
        return await(database().get(database().rulesDao().queryProfileDisabledRules(1))).empty();
    }));
}

}  // namespace
}  // namespace tessarin
