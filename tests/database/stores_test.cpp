/*
 * Checks the profile, script, proxy group and icon stores, with the rule store alongside, on the
 * database that the fixture supplies as db. The tests write through a store, then read back either
 * through its queries or with raw SQL, so both the decoded values and the stored text are pinned.
 * Writes are awaited one by one because later expectations build on the rows left by earlier ones.
 * Rule links and groups belong to a profile, so tests create the profile first. Where a read,
 * write or batch is meant to fail, failureOf supplies the message to look at.
 */
#include "database/icon_records_dao.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"

#include "database/db_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessarin {
namespace {

using test::await;
using test::failureOf;

// The 24-hour interval is a whole number of milliseconds, so a profile built here compares equal
// to its stored copy. Without an order it sorts after the profiles that have one.
Profile profile(std::int64_t id, std::optional<std::int64_t> order = std::nullopt, std::string label = "p") {
    Profile p;
    p.id = id;
    p.label = std::move(label);
    p.autoUpdateDuration = std::chrono::hours(24);
    p.order = order;
    return p;
}

// With no order given, put chooses the sort key itself; tests that care about the key pass their
// own.
ProxyGroup group(std::int64_t id, std::string name, std::optional<std::string> order = std::nullopt,
                 std::optional<std::vector<std::string>> proxies = std::nullopt) {
    ProxyGroup g;
    g.id = id;
    g.name = std::move(name);
    g.type = GroupType::URLTest;
    g.order = std::move(order);
    g.proxies = std::move(proxies);
    return g;
}

// Keeps the order of the list, so one comparison checks both which profiles came back and how they
// were sorted.
std::vector<std::int64_t> profileIds(const std::vector<Profile>& list) {
    std::vector<std::int64_t> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
}

std::vector<std::string> namesOf(const std::vector<ProxyGroup>& list) {
    std::vector<std::string> out;
    for (const auto& g : list) out.push_back(g.name);
    return out;
}

using Ids = std::vector<std::int64_t>;
using Names = std::vector<std::string>;

// The helpers run a new read on each call, so they show the writes awaited before them and never a
// kept copy.
class StoresTest : public test::DatabaseFixture {
protected:
    std::vector<Profile> profiles() { return await(db->get(db->profilesDao().query())); }
    std::vector<ProxyGroup> groups(std::int64_t p) { return await(db->get(db->proxyGroupsDao().query(p))); }
    // Reads one value past the stores' decoding. An absent result gives "<null>", and so does a
    // value that is not text, so a number column cannot be checked this way.
    std::string text(const std::string& sql) {
        return await(db->get(Query<std::string>{{}, [sql](Connection& c) {
            auto v = c.scalar(sql);
            return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string("<null>");
        }}));
    }
};

// --- profiles ------------------------------------------------------------------

TEST_F(StoresTest, ProfilesRoundTripThroughTheirColumns) {
    Profile full = profile(7, 3, "full");
    full.currentGroupName = "Proxy";
    full.url = "https://example.com/sub";
    full.lastUpdateDate = DateTime::local(2025, 3, 1, 12, 0, 0, 750);
    full.autoUpdateDuration = std::chrono::microseconds(90'000'999);  // 90.000999 s
    full.subscriptionInfo = SubscriptionInfo{1, 2, 3, 4};
    full.autoUpdate = false;
    full.selectedMap = {{"b", "y"}, {"a", "x"}};
    full.unfoldSet = {"z", "a"};
    full.overwriteType = OverwriteType::custom;
    full.scriptId = 99;
    await(db->profilesDao().put(full));
    await(db->profilesDao().put(profile(8)));

    // Profile 7 has order 3 and profile 8 has none, which puts 7 at index 0.
    const auto stored = profiles();
    ASSERT_EQ(stored.size(), 2u);
    Profile expected = full;
    expected.lastUpdateDate = DateTime::local(2025, 3, 1, 12, 0, 0);  // fractions dropped
    // 90,000,999 microseconds hold 90,000 whole milliseconds; the other 999 microseconds are cut
    // off, not rounded up to 90,001.
    expected.autoUpdateDuration = std::chrono::milliseconds(90'000);
    EXPECT_EQ(stored[0], expected);
    // Comparing the items as a list pins their order as well: "z" was given first and stays ahead
    // of "a".
    EXPECT_EQ(stored[0].unfoldSet.items(), (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(text("SELECT unfold_set FROM profiles WHERE id = 7"), "[\"z\",\"a\"]");
    EXPECT_EQ(text("SELECT subscription_info FROM profiles WHERE id = 7"),
              "{\"upload\":1,\"download\":2,\"total\":3,\"expire\":4}");
    EXPECT_EQ(text("SELECT overwrite_type FROM profiles WHERE id = 7"), "custom");

    EXPECT_EQ(stored[1], profile(8));
    // An empty set and a missing value are stored differently: the set becomes an empty JSON
    // array, the absent subscription SQL NULL.
    EXPECT_EQ(text("SELECT unfold_set FROM profiles WHERE id = 8"), "[]");
    EXPECT_EQ(text("SELECT subscription_info FROM profiles WHERE id = 8"), "<null>");
}

TEST_F(StoresTest, ProfilesComeByOrderWithUnorderedLastThenById) {
    for (auto p : {profile(5), profile(4, 1), profile(3), profile(2, 1), profile(1, 0)}) await(db->profilesDao().put(p));
    // Order 0 puts 1 first, 2 and 4 share order 1 and go by id, and 3 and 5 have no order, so they
    // end the list by id.
    EXPECT_EQ(profileIds(profiles()), (Ids{1, 2, 4, 3, 5}));
}

TEST_F(StoresTest, SetAllStoresPositionsAndDeletesTheRestWithTheirRows) {
    for (auto p : {profile(1, 9), profile(2, 8), profile(3, 7)}) await(db->profilesDao().put(p));
    Rule r;
    r.id = 50;
    r.order = "a0";
    // Profile 3 gets a rule link and a group so that dropping it from the list below shows what is
    // deleted along with it.
    await(db->rulesDao().putProfileAddedRule(3, r));
    await(db->proxyGroupsDao().put(3, group(60, "g")));

    // The orders passed in do not count: 2 and 1 both say 5 and 4 says nothing, yet they are
    // stored as positions 0, 1 and 2.
    await(db->profilesDao().setAll({profile(2, 5), profile(1, 5), profile(4)}));
    const auto stored = profiles();
    EXPECT_EQ(profileIds(stored), (Ids{2, 1, 4}));
    EXPECT_EQ(stored[2].order, 2);
    // The removed profile's links and groups went with it; the rule row stays.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM profile_rule_mapping"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM proxy_groups"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM rules"), 1);

    // Unlike setAll, putAll leaves the other profiles in place. Profile 4 moves to order 0, which
    // profile 2 already has, while profile 1 stays at 1.
    await(db->profilesDao().putAll({toCompanion(profile(4), 0)}));
    EXPECT_EQ(profileIds(profiles()), (Ids{2, 4, 1}));  // equal orders come by id

    // An empty list is a valid set: it deletes every profile instead of being ignored.
    await(db->profilesDao().setAll({}));
    EXPECT_TRUE(profiles().empty());
}

TEST_F(StoresTest, RemovingAProfileCascadesToItsLinksAndGroupsOnly) {
    insertProfileRow(1);
    insertProfileRow(2);
    Rule shared;
    shared.id = 10;
    shared.order = "a0";
    // Rule 10 ends up with four links: this global one, a disabled one and a custom one for
    // profile 1, and a custom one for profile 2.
    await(db->rulesDao().putGlobalRule(shared));
    await(db->rulesDao().putDisabledLink(1, 10));
    await(db->rulesDao().putProfileCustomRule(1, shared));
    await(db->rulesDao().putProfileCustomRule(2, shared));
    await(db->proxyGroupsDao().put(1, group(20, "mine")));
    await(db->proxyGroupsDao().put(2, group(21, "theirs")));

    EXPECT_EQ(await(db->profilesDao().remove(1)), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM profile_rule_mapping WHERE profile_id = 1"), 0);
    // Two of the four links are left, the global one and that of profile 2.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM profile_rule_mapping"), 2);
    EXPECT_EQ(namesOf(groups(2)), Names{"theirs"});
    EXPECT_TRUE(groups(1).empty());
    EXPECT_EQ(await(db->get(db->rulesDao().queryGlobalAddedRules())).size(), 1u);
}

TEST_F(StoresTest, RowsThatDoNotDecodeFailTheRead) {
    // Profile 1 stays readable throughout, so each failure below comes from profile 2 alone.
    insertProfileRow(1);
    // The three cases are an unknown enumeration text, valid JSON of the wrong shape, and text
    // that is not JSON.
    for (const std::string bad : {"UPDATE profiles SET overwrite_type = 'mixed'", "UPDATE profiles SET selected_map = '[1]'",
                                  "UPDATE profiles SET unfold_set = '{oops'"}) {
        insertProfileRow(2);
        // Raw SQL is needed here because the store would encode its values properly.
        await(db->write(Table::profiles, [bad](Connection& c) { c.execute(bad + " WHERE id = 2"); }));
        // One bad row fails the whole query, even though profile 1 could be decoded; it is not
        // skipped.
        EXPECT_FALSE(failureOf(db->get(db->profilesDao().query())).empty()) << bad;
        // Removal has to work on a row that cannot be read. It also frees id 2 for the next round
        // and lets the last read succeed.
        await(db->profilesDao().remove(2));
    }
    EXPECT_EQ(profiles().size(), 1u);
}

// --- scripts -------------------------------------------------------------------

TEST_F(StoresTest, ScriptsAreStoredWithWholeSecondsAndReplacedAsASet) {
    Script a{1, "a", DateTime::local(2025, 1, 2, 3, 4, 5, 678)};
    Script b{2, "b", DateTime::local(2025, 1, 2)};
    await(db->scriptsDao().put(a));
    await(db->scriptsDao().put(b));
    auto got = await(db->get(db->scriptsDao().get(1)));
    ASSERT_TRUE(got);
    // The 678 milliseconds are cut off, leaving second 5.
    EXPECT_EQ(got->lastUpdateTime, DateTime::local(2025, 1, 2, 3, 4, 5));
    EXPECT_FALSE(await(db->get(db->scriptsDao().get(3))));

    Batch batch;
    // Script 1 is missing from the new set and goes, 2 is overwritten and 3 is added, so two
    // remain. The call only fills the batch; runBatch applies it.
    db->scriptsDao().setAllWithBatch(batch, {Script{2, "b2", DateTime::local(2025, 1, 3)}, Script{3, "c", DateTime::local(2025, 1, 4)}});
    await(db->runBatch(std::move(batch)));
    auto all = await(db->get(db->scriptsDao().query()));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(await(db->get(db->scriptsDao().get(2)))->label, "b2");
    EXPECT_EQ(await(db->scriptsDao().remove(3)), 1);
    EXPECT_EQ(await(db->get(db->scriptsDao().query())).size(), 1u);
}

// --- proxy groups ----------------------------------------------------------------

TEST_F(StoresTest, ProxyGroupsRoundTripAndReadTheirTypeLeniently) {
    insertProfileRow(1);
    // The quotes inside the second name check that the list survives the escaping its stored text
    // needs.
    ProxyGroup g = group(5, "auto", "a0", std::vector<std::string>{"DIRECT", "a \"quoted\" name"});
    // An empty list differs from an absent one: it is stored as "[]" and has to come back as a
    // list without members.
    g.use = std::vector<std::string>{};
    g.url = "https://cp.example";
    g.interval = 300;
    g.timeout = 5000;
    g.maxFailedTimes = 3;
    g.lazy = true;
    g.disableUDP = false;
    g.filter = "HK";
    g.excludeFilter = "x";
    g.excludeType = "ss";
    g.expectedStatus = "204";
    g.includeAll = true;
    g.includeAllProxies = false;
    g.includeAllProviders = true;
    g.hidden = false;
    g.icon = "https://icon";
    await(db->proxyGroupsDao().put(1, g));
    ProxyGroup expected = g;
    // The owner comes from the first argument of put; the group passed in had no profile id.
    expected.profileId = 1;
    EXPECT_EQ(groups(1), std::vector<ProxyGroup>{expected});
    EXPECT_EQ(text("SELECT type FROM proxy_groups"), "url-test");
    EXPECT_EQ(text("SELECT use FROM proxy_groups"), "[]");

    // The store itself writes "url-test" style names, but a row holding the "Selector" spelling
    // must be readable too.
    await(db->write(Table::proxyGroups, [](Connection& c) { c.execute("UPDATE proxy_groups SET type = 'Selector'"); }));
    EXPECT_EQ(groups(1)[0].type, GroupType::Selector);
    await(db->write(Table::proxyGroups, [](Connection& c) { c.execute("UPDATE proxy_groups SET type = 'chain'"); }));
    // The message has to contain the unknown text, so that a failed read tells which value was at
    // fault.
    EXPECT_NE(failureOf(db->get(db->proxyGroupsDao().query(1))).find("chain"), std::string::npos);
}

TEST_F(StoresTest, GroupsComeByKeyWithKeylessLastAndCountPerProfile) {
    insertProfileRow(1);
    insertProfileRow(2);
    // The groups are added as c, a, b with the keys a2, a0, a1, so neither insertion order nor id
    // order would give the expected list.
    await(db->proxyGroupsDao().order(1, "a2", group(1, "c")));
    await(db->proxyGroupsDao().order(1, "a0", group(2, "a")));
    await(db->write(Table::proxyGroups, [](Connection& c) {
        // A group without a key has to be inserted by hand, since put assigns one when none is
        // given.
        c.execute("INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (3, 1, 'keyless', 'select')");
    }));
    await(db->proxyGroupsDao().order(1, "a1", group(4, "b")));
    EXPECT_EQ(namesOf(groups(1)), (Names{"a", "b", "c", "keyless"}));
    EXPECT_EQ(await(db->get(db->proxyGroupsDao().count(1))), 4);
    EXPECT_TRUE(groups(2).empty());
    EXPECT_EQ(await(db->get(db->proxyGroupsDao().count(2))), 0);
}

TEST_F(StoresTest, NewGroupsAreKeyedAfterTheLastAndDuplicateNamesAreRefused) {
    insertProfileRow(1);
    insertProfileRow(2);
    await(db->proxyGroupsDao().put(1, group(1, "first")));
    await(db->proxyGroupsDao().put(1, group(2, "second")));
    await(db->proxyGroupsDao().put(2, group(3, "first")));  // another profile may reuse a name
    const auto stored = groups(1);
    EXPECT_EQ(namesOf(stored), (Names{"first", "second"}));
    // Both keys must be present before they are dereferenced below.
    ASSERT_TRUE(stored[0].order && stored[1].order);
    // Keys are compared as strings, so the key made for a new group must sort after the existing
    // ones as text.
    EXPECT_LT(*stored[0].order, *stored[1].order);

    // Both ways to a clash are covered: a new group 4 taking the name "first", then the existing
    // group 2 being renamed to it.
    EXPECT_NE(failureOf(db->proxyGroupsDao().put(1, group(4, "first"))).find("already exists"), std::string::npos);
    EXPECT_NE(failureOf(db->proxyGroupsDao().put(1, group(2, "first"))).find("already exists"), std::string::npos);
    EXPECT_EQ(namesOf(groups(1)), (Names{"first", "second"}));
    // Editing a group without renaming it is fine.
    ProxyGroup edited = stored[1];
    edited.interval = 60;
    await(db->proxyGroupsDao().put(1, edited));
    EXPECT_EQ(groups(1)[1].interval, 60);
}

TEST_F(StoresTest, RenamingAGroupCarriesItsReferencesInOneTransaction) {
    insertProfileRow(1);
    insertProfileRow(2);
    // The quotes and the backslash are escaped in the stored JSON, so this name looks different
    // there from its plain form. A rename has to find it all the same.
    const std::string oldName = "Old \"HK\" \\ group";
    await(db->proxyGroupsDao().put(1, group(1, oldName)));
    // "Old" and the name followed by " 2" are near misses that must stay as they are; only the
    // exact member is renamed.
    await(db->proxyGroupsDao().put(1, group(2, "parent", std::nullopt,
                                             std::vector<std::string>{oldName, "Old", oldName + " 2", "DIRECT"})));
    ProxyGroup withUse = group(3, "uses", std::nullopt, std::vector<std::string>{"x"});
    withUse.use = std::vector<std::string>{oldName};
    await(db->proxyGroupsDao().put(1, withUse));
    await(db->proxyGroupsDao().put(2, group(4, "other", std::nullopt, std::vector<std::string>{oldName})));
    Rule custom;
    custom.id = 10;
    custom.ruleTarget = oldName;
    custom.order = "a0";
    await(db->rulesDao().putProfileCustomRule(1, custom));
    // This rule has the same target as the custom one and differs in its id and in being linked as
    // an added rule, which decides whether the rename reaches it.
    Rule added = custom;
    added.id = 11;
    await(db->rulesDao().putProfileAddedRule(1, added));

    // The copy keeps id 1, so put treats it as a change to the stored group and can tell the old
    // name from the new one.
    ProxyGroup renamed = groups(1)[0];
    renamed.name = "New";
    await(db->proxyGroupsDao().put(1, renamed));
    const auto after = groups(1);
    EXPECT_EQ(after[0].name, "New");
    EXPECT_EQ(after[1].proxies, (std::vector<std::string>{"New", "Old", oldName + " 2", "DIRECT"}));
    EXPECT_EQ(after[2].use, std::vector<std::string>{oldName});  // providers are not group names
    // Profile 2 refers to a group of the same name, but a rename stays within its own profile.
    EXPECT_EQ(groups(2)[0].proxies, std::vector<std::string>{oldName});
    EXPECT_EQ(await(db->get(db->rulesDao().queryProfileCustomRules(1)))[0].ruleTarget, "New");
    // Only custom rules follow the rename; an added rule keeps its old target.
    EXPECT_EQ(await(db->get(db->rulesDao().queryProfileAddedRules(1)))[0].ruleTarget, oldName);

    // A refused rename changes nothing at all.
    ProxyGroup clash = after[0];
    // Group 2 already has this name, so the write is refused before any member list or rule target
    // may change.
    clash.name = "parent";
    EXPECT_FALSE(failureOf(db->proxyGroupsDao().put(1, clash)).empty());
    EXPECT_EQ(groups(1)[1].proxies->front(), "New");
    EXPECT_EQ(await(db->get(db->rulesDao().queryProfileCustomRules(1)))[0].ruleTarget, "New");
}

TEST_F(StoresTest, RenameProxiesAloneMatchesWholeMembersOnly) {
    insertProfileRow(1);
    await(db->proxyGroupsDao().put(1, group(1, "a", std::nullopt, std::vector<std::string>{"HK", "HK 2", "xHK"})));
    await(db->proxyGroupsDao().put(1, group(2, "b")));  // no member list
    // The new name comes first and the old one second. Of the three members only "HK" is equal to
    // the old name, so one change is reported.
    EXPECT_EQ(await(db->proxyGroupsDao().renameProxies(1, "JP", "HK")), 1);
    EXPECT_EQ(groups(1)[0].proxies, (std::vector<std::string>{"JP", "HK 2", "xHK"}));
    // The absent list stays absent and does not turn into an empty one.
    EXPECT_FALSE(groups(1)[1].proxies);
}

TEST_F(StoresTest, SetAllGroupsReplacesOneProfileOrAll) {
    insertProfileRow(1);
    insertProfileRow(2);
    await(db->proxyGroupsDao().put(1, group(1, "old")));
    await(db->proxyGroupsDao().put(2, group(2, "kept")));

    Batch batch;
    // Only the first group has a key, and "y" still follows "z" as it does in the list.
    db->proxyGroupsDao().setAllWithBatch(1, batch, {group(10, "z", "zz"), group(11, "y")});
    await(db->runBatch(std::move(batch)));
    EXPECT_EQ(namesOf(groups(1)), (Names{"z", "y"}));
    EXPECT_EQ(namesOf(groups(2)), Names{"kept"});

    Batch clearOne;
    db->proxyGroupsDao().setAllWithBatch(1, clearOne, {});
    await(db->runBatch(std::move(clearOne)));
    EXPECT_TRUE(groups(1).empty());
    EXPECT_EQ(groups(2).size(), 1u);

    ProxyGroup owned = group(12, "restored");
    // Without a profile argument in the call below, this field is what tells the store where the
    // group belongs.
    owned.profileId = 2;
    Batch all;
    // With nullopt the call covers all profiles, so "kept" is deleted although the new set comes
    // from elsewhere.
    db->proxyGroupsDao().setAllWithBatch(std::nullopt, all, {owned});
    await(db->runBatch(std::move(all)));
    EXPECT_EQ(namesOf(groups(2)), Names{"restored"});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM proxy_groups"), 1);
}

TEST_F(StoresTest, AFailingStatementUndoesTheWholeBatchAcrossStores) {
    insertProfileRow(1);
    await(db->proxyGroupsDao().put(1, group(1, "kept")));
    Rule r;
    r.id = 10;
    Batch batch;
    // This replacement is valid and comes first in the batch, so finding "kept" afterwards shows
    // that finished work was rolled back.
    db->proxyGroupsDao().setAllWithBatch(1, batch, {group(2, "replacement")});
    db->rulesDao().setCustomRulesWithBatch(batch, {r}, 404);  // no such profile
    EXPECT_NE(failureOf(db->runBatch(std::move(batch))).find("FOREIGN KEY"), std::string::npos);
    EXPECT_EQ(namesOf(groups(1)), Names{"kept"});
    // The rule itself was acceptable and only its link failed, yet the rule row must be gone as
    // well.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM rules"), 0);
}

// --- icon records ------------------------------------------------------------------

TEST_F(StoresTest, IconHistoryIsSearchedNewestFirstAndCapped) {
    IconRecordsDao& icons = db->iconRecordsDao();
    EXPECT_EQ(icons.limit(), 1000);
    std::int64_t now = 1'000'000;
    // The clock captures now by reference, so each later assignment sets the time of the calls
    // that follow.
    icons.setClock([&] { return now; });
    // 1000 addresses, the oldest first.
    await(db->write(Table::iconRecords, [](Connection& c) {
        for (int i = 0; i < 1000; ++i) {
            c.execute("INSERT INTO icon_records (url, last_accessed) VALUES (?, ?)",
                      {"https://icons.example/" + std::to_string(i) + ".png", std::int64_t(i)});
        }
    }));
    // This is address 1001, one over the limit, so the row with the oldest access time, 0.png, has
    // to go.
    await(icons.put("https://cdn.example/New.SVG"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM icon_records"), 1000);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM icon_records WHERE url = 'https://icons.example/0.png'"), 0);

    auto found = await(icons.query("new.svg"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (IconRecord{"https://cdn.example/New.SVG", now}));
    EXPECT_EQ(await(icons.query("")).size(), 1000u);
    // The text matches 99.png and 990.png to 999.png; the latest access time is that of 999.png.
    EXPECT_EQ(await(icons.query("icons.example/99")).front().url, "https://icons.example/999.png");

    // Using an address again moves it to the front; putIfAbsent leaves a known one alone.
    now = 2'000'000;
    await(icons.put("https://icons.example/5.png"));
    EXPECT_EQ(await(icons.query("")).front().url, "https://icons.example/5.png");
    now = 3'000'000;
    await(icons.putIfAbsent("https://icons.example/5.png"));
    // "5.png" also matches 15.png and others, but the address used at 2,000,000 is in front. Its
    // time did not move to 3,000,000.
    EXPECT_EQ(await(icons.query("5.png")).front().lastAccessed, 2'000'000);
    await(icons.putIfAbsent("https://fresh.example/a.png"));
    EXPECT_EQ(await(icons.query("fresh")).size(), 1u);
    // The new address was stored while the count stayed at 1000, so putIfAbsent applies the limit
    // too.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM icon_records"), 1000);
}

TEST_F(StoresTest, IconSearchMatchesWildcardCharactersLiterally) {
    IconRecordsDao& icons = db->iconRecordsDao();
    // The addresses come in pairs that only a literal search can tell apart: as LIKE patterns,
    // "100%" would also find 1000.png and "my_icon" also myXicon.png.
    for (const char* url : {"https://a.example/100%.png", "https://a.example/1000.png", "https://a.example/my_icon.png",
                            "https://a.example/myXicon.png", "https://a.example/back\\slash.png"}) {
        await(icons.put(url));
    }
    // Sorts the result so that the comparisons do not depend on access times.
    const auto urls = [&](const char* text) {
        std::vector<std::string> out;
        for (const auto& r : await(icons.query(text))) out.push_back(r.url);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(urls("100%"), (std::vector<std::string>{"https://a.example/100%.png"}));
    EXPECT_EQ(urls("my_icon"), (std::vector<std::string>{"https://a.example/my_icon.png"}));
    // Taken as a wildcard, a lone percent sign would return all five addresses.
    EXPECT_EQ(urls("%"), (std::vector<std::string>{"https://a.example/100%.png"}));
    EXPECT_EQ(urls("\\"), (std::vector<std::string>{"https://a.example/back\\slash.png"}));
    EXPECT_EQ(urls("MY_ICON").size(), 1u);  // still without regard to ASCII case
}

}  // namespace
}  // namespace tessarin
