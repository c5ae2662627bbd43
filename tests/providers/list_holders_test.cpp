/*
 * Tests the list holders for profiles, scripts and proxy groups against a real database. A change
 * shows in the holder at once and is written in the background; a failed write puts the list back
 * to what the store holds and logs an uncaught error. Most tests therefore look twice, first at
 * the holder right after the call and then, by polling, at the store or the settled list. Triggers
 * that abort chosen writes provide the failures, and drain() lets earlier writes deliver before a
 * test builds on them.
 */
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "holders_fixture.h"
#include "providers/database/profiles.h"
#include "providers/database/proxy_groups.h"
#include "providers/database/scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin {
namespace {

using test::HolderTest;

template <typename T>
std::vector<std::int64_t> ids(const std::vector<T>& items) {
    std::vector<std::int64_t> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
}

// Gives the profile a fixed id, so that tests can compare lists by short ids such as {3, 1, 2}.
Profile profile(std::int64_t id, std::string label) {
    auto p = Profile::normal(std::move(label));
    p.id = id;
    return p;
}

// --- profiles -----------------------------------------------------------------------

class ProfilesHolder : public HolderTest {
protected:
    Profiles& profiles() { return container->holder(profilesProvider); }
    std::vector<Profile> stored() { return await(database().get(database().profilesDao().query())); }
    bool shows(const std::vector<std::int64_t>& expected) {
        return test::waitUntil([&] { return ids(container->read(profilesProvider)) == expected; });
    }
};

TEST_F(ProfilesHolder, ANewProfileShowsFirstThenWhereItsStoredOrderPlacesIt) {
    profiles().setAndReorder({profile(1, "a"), profile(2, "b")});
    // Polls the store and not the holder, since the holder shows the new list before anything is
    // written.
    ASSERT_TRUE(test::waitUntil([&] { return ids(stored()) == std::vector<std::int64_t>{1, 2}; }));
    drain();
    // An entry nobody uses would be disposed of here, so finding the stream afterwards proves that
    // something holds it.
    container->flushDisposals();
    EXPECT_TRUE(container->contains(profilesStreamProvider)) << "kept alive by the profiles holder";

    // The new profile has no order yet. The holder puts it on top, giving {3, 1, 2}; once stored,
    // it sorts behind profiles 1 and 2, which got their orders from setAndReorder.
    profiles().put(profile(3, "a"));
    const auto shown = container->read(profilesProvider);
    EXPECT_EQ(ids(shown), (std::vector<std::int64_t>{3, 1, 2})) << "at once, on top";
    EXPECT_NE(shown[0].label, "a") << "the label is made unique";
    ASSERT_TRUE(shows({1, 2, 3})) << "absent orders last once stored";
}

TEST_F(ProfilesHolder, ReorderStoresOnlyThePositionsThatChanged) {
    profiles().setAndReorder({profile(1, "a"), profile(2, "b"), profile(3, "c")});
    ASSERT_TRUE(shows({1, 2, 3}));
    drain();
    auto list = container->read(profilesProvider);
    // Profile 2 keeps position 1; if it were written the trigger would fail the batch.
    failWrites("profiles", "UPDATE", "NEW.id = 2");
    // Swaps the two ends: profile 3 goes to position 0 and profile 1 to position 2, so two rows
    // need an update.
    profiles().reorder({list[2], list[1], list[0]});
    EXPECT_EQ(ids(container->read(profilesProvider)), (std::vector<std::int64_t>{3, 2, 1}));
    ASSERT_TRUE(test::waitUntil([&] { return ids(stored()) == std::vector<std::int64_t>{3, 2, 1}; }));
}

TEST_F(ProfilesHolder, FailedWritesPutTheListBackAndUnknownIdsChangeNothing) {
    profiles().setAndReorder({profile(1, "a"), profile(2, "b")});
    ASSERT_TRUE(shows({1, 2}));
    drain();

    test::LogCapture logs;
    // The trigger aborts the delete inside the database, after the holder has already dropped the
    // profile from its list.
    failWrites("profiles", "DELETE");
    profiles().del(1);
    EXPECT_EQ(ids(container->read(profilesProvider)), std::vector<std::int64_t>{2});
    // The list was {2} a moment ago, so seeing {1, 2} again means the failure has been undone.
    ASSERT_TRUE(shows({1, 2}));
    ASSERT_TRUE(test::waitUntil([&] { return loggedUncaught(logs); }));
    healWrites();

    int calls = 0;
    // No profile has id 99, so there is nothing to hand to the callback and it must not run.
    profiles().updateProfile(99, [&](const Profile& p) {
        ++calls;
        return p;
    });
    EXPECT_EQ(calls, 0);
    profiles().updateProfile(2, [](const Profile& p) { return copyWith(p, [](Profile& q) { q.label = "renamed"; }); });
    EXPECT_EQ(container->read(profilesProvider)[1].label, "renamed");
    ASSERT_TRUE(test::waitUntil([&] { return stored()[1].label == "renamed"; }));
}

// --- scripts ---------------------------------------------------------------------

class ScriptsHolder : public HolderTest {
protected:
    Scripts& scripts() { return container->holder(scriptsProvider); }
};

TEST_F(ScriptsHolder, PutsAppendOrReplaceAndTheScriptFamilyFindsThem) {
    keep(scriptsProvider);
    // Waits for the first load, so that the puts below work on a list that is known to be loaded
    // and empty.
    ASSERT_TRUE(settle(scriptsProvider, [](const auto& l) { return l.empty(); }));
    auto first = Script::create("first");
    auto second = Script::create("second");
    scripts().put(first);
    scripts().put(second);
    EXPECT_EQ(ids(scripts().list()), (std::vector<std::int64_t>{first.id, second.id}));
    EXPECT_TRUE(scripts().isExits("second"));
    // The label must match in full; "sec" is only the beginning of "second".
    EXPECT_FALSE(scripts().isExits("sec"));
    first.label = "renamed";
    // The id is already in the list, so the script is replaced where it stands and the list does
    // not grow.
    scripts().put(first);
    EXPECT_EQ(scripts().list()[0].label, "renamed");
    ASSERT_TRUE(settle(scriptsProvider, [](const auto& l) { return l.size() == 2; }));
    drain();

    keep(scriptProvider(first.id));
    keep(scriptProvider(std::nullopt));
    keep(scriptProvider(12345));
    ASSERT_TRUE(test::waitUntil([&] { return container->read(scriptProvider(first.id)).hasData(); }));
    EXPECT_EQ(container->read(scriptProvider(first.id)).value()->value().label, "renamed");
    // A missing id and an unknown one both give data that holds nullopt, not an error or an entry
    // that loads forever. The outer value() is the loaded data and the optional inside it is the
    // script.
    EXPECT_EQ(*container->read(scriptProvider(std::nullopt)).value(), std::nullopt);
    EXPECT_EQ(*container->read(scriptProvider(12345)).value(), std::nullopt);

    // A second listener with its own counter starts from 0, so the changes made by the earlier
    // puts are not in it.
    int& told = keep(scriptsProvider);
    scripts().del(777);
    EXPECT_EQ(told, 0) << "an unknown id changes nothing";
}

TEST_F(ScriptsHolder, AFailedPutTakesTheScriptBackOut) {
    keep(scriptsProvider);
    ASSERT_TRUE(settle(scriptsProvider, [](const auto& l) { return l.empty(); }));
    test::LogCapture logs;
    failWrites("scripts", "INSERT");
    scripts().put(Script::create("doomed"));
    // The script is visible although its insert is going to fail, so the empty list below can only
    // come from the clean-up.
    EXPECT_EQ(scripts().list().size(), 1u);
    ASSERT_TRUE(test::waitUntil([&] { return scripts().list().empty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return loggedUncaught(logs); }));
}

TEST_F(ScriptsHolder, AFailedWriteShowsTheStoreAndKeepsLaterWritesThatSucceeded) {
    keep(scriptsProvider);
    ASSERT_TRUE(settle(scriptsProvider, [](const auto& l) { return l.empty(); }));
    test::LogCapture logs;
    const auto doomed = Script::create("doomed");
    const auto kept = Script::create("kept");
    // The trigger fires for the doomed script's id alone, so the insert of the other one goes
    // through.
    failWrites("scripts", "INSERT", "NEW.id = " + std::to_string(doomed.id));
    // Both shown at once; the second is stored, the first is not.
    scripts().put(doomed);
    scripts().put(kept);
    EXPECT_EQ(ids(scripts().list()), (std::vector<std::int64_t>{doomed.id, kept.id}));
    // The failure's clean-up reads the store again, so the list ends as the
    // store holds it whatever the order the UI loop hears the two writes in.
    ASSERT_TRUE(test::waitUntil([&] { return loggedUncaught(logs); }));
    // The log line shows that the failure was noticed, but the fresh read may still be under way.
    // Draining lets it arrive before the list is compared.
    drain();
    EXPECT_EQ(ids(scripts().list()), (std::vector<std::int64_t>{kept.id}));
}

// --- proxy groups -------------------------------------------------------------------

ProxyGroup group(std::int64_t id, std::string name, std::vector<std::string> members = {}) {
    ProxyGroup g;
    g.id = id;
    g.name = std::move(name);
    g.proxies = std::move(members);
    return g;
}

class ProxyGroupsHolder : public HolderTest {
protected:
    // The base class installs the database, so it has to run first. The name "Auto" is then used
    // in two places besides its own group: as a member of group 11 and as the target of rule 20. A
    // rename has to carry both along.
    void SetUp() override {
        HolderTest::SetUp();
        insertProfile(kProfile);
        auto& dao = database().proxyGroupsDao();
        await(dao.put(kProfile, group(10, "Auto", {"a", "b"})));
        await(dao.put(kProfile, group(11, "Select", {"Auto", "DIRECT"})));
        Rule r = Rule::parse("DOMAIN,example.com,Auto", 20);
        await(database().rulesDao().putProfileCustomRule(kProfile, r));
        told = &keep(proxyGroupsProvider(kProfile));
        keep(proxyGroupsCountProvider(kProfile));
        ASSERT_TRUE(settle(proxyGroupsProvider(kProfile), [](const auto& l) { return l.size() == 2; }));
        // Late deliveries from the writes above would otherwise raise `told` in the middle of a
        // test.
        drain();
    }
    ProxyGroups& groups() { return container->holder(proxyGroupsProvider(kProfile)); }
    std::vector<ProxyGroup> stored() { return await(database().get(database().proxyGroupsDao().query(kProfile))); }
    std::string customTarget() {
        auto rules = await(database().get(database().rulesDao().queryProfileCustomRules(kProfile)));
        return rules.at(0).ruleTarget.value_or("");
    }

    static constexpr std::int64_t kProfile = 1;
    // Points at a counter that `counts` owns on the heap, so it stays valid when later keep()
    // calls make that vector grow.
    int* told = nullptr;
};

TEST_F(ProxyGroupsHolder, ANameThatIsTakenIsRefusedAndChangesNothing) {
    // Loading has already raised the counter, so the test compares with this value and not with 0.
    const int before = *told;
    EXPECT_FALSE(groups().put(group(12, "Auto"))) << "a new group named like another";
    EXPECT_FALSE(groups().put(group(11, "Auto", {"DIRECT"}))) << "an edit renaming onto another group";
    EXPECT_EQ(*told, before);
    EXPECT_EQ(ids(groups().list()), (std::vector<std::int64_t>{10, 11}));
}

TEST_F(ProxyGroupsHolder, ANewGroupShowsLastAndIsStoredAfterTheLastKey) {
    ASSERT_TRUE(groups().put(group(12, "Fallback")));
    EXPECT_EQ(ids(groups().list()), (std::vector<std::int64_t>{10, 11, 12}));
    ASSERT_TRUE(test::waitUntil([&] { return stored().size() == 3; }));
    const auto now = stored();
    EXPECT_EQ(ids(now), (std::vector<std::int64_t>{10, 11, 12}));
    ASSERT_TRUE(now[2].order.has_value());
    // Only the relation is checked: the new key must sort behind that of group 11, whatever its
    // exact value.
    EXPECT_GT(*now[2].order, *now[1].order);
    ASSERT_TRUE(settle(proxyGroupsCountProvider(kProfile), [](std::int64_t n) { return n == 3; }));
}

TEST_F(ProxyGroupsHolder, ARenameTakesTheReferencesAlongInTheSameTransaction) {
    // The group row itself fails: the renamed references must not stay behind.
    test::LogCapture logs;
    failWrites("proxy_groups", "UPDATE", "NEW.id = 10");
    auto renamed = groups().list()[0];
    renamed.name = "Fast";
    // True means that the name was accepted and the change is shown. The write fails later and is
    // reported through the log, not through this result.
    ASSERT_TRUE(groups().put(renamed));
    EXPECT_EQ(groups().list()[0].name, "Fast");
    ASSERT_TRUE(test::waitUntil([&] { return groups().list()[0].name == "Auto"; })) << "rolled back";
    ASSERT_TRUE(test::waitUntil([&] { return loggedUncaught(logs); }));
    // The references were part of the aborted transaction, so the rule and group 11 still say
    // "Auto".
    EXPECT_EQ(customTarget(), "Auto");
    EXPECT_EQ(stored()[1].proxies, (std::optional<std::vector<std::string>>{{"Auto", "DIRECT"}}));

    healWrites();
    ASSERT_TRUE(groups().put(renamed));
    // Waiting for the group's name is enough. The references are committed with it, so they can be
    // read straight away.
    ASSERT_TRUE(test::waitUntil([&] { return stored()[0].name == "Fast"; }));
    EXPECT_EQ(customTarget(), "Fast");
    EXPECT_EQ(stored()[1].proxies, (std::optional<std::vector<std::string>>{{"Fast", "DIRECT"}}));
}

TEST_F(ProxyGroupsHolder, DeleteAndMoveReachTheStore) {
    // Index 2 is one past the last of two groups. Moving group 10 there leaves it at index 1,
    // behind group 11.
    groups().order(0, 2);
    EXPECT_EQ(ids(groups().list()), (std::vector<std::int64_t>{11, 10}));
    ASSERT_TRUE(test::waitUntil([&] { return ids(stored()) == std::vector<std::int64_t>{11, 10}; }));
    groups().del(11);
    EXPECT_EQ(ids(groups().list()), std::vector<std::int64_t>{10});
    ASSERT_TRUE(test::waitUntil([&] { return stored().size() == 1; }));
    // The count is a separate entry, so it is waited for on its own after the row has gone.
    ASSERT_TRUE(settle(proxyGroupsCountProvider(kProfile), [](std::int64_t n) { return n == 1; }));
}

}  // namespace
}  // namespace tessarin
