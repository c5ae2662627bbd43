/*
 * Checks which names an override may refer to: a profile is stored in a test database, a fake core
 * returns its parsed form, and derived providers join that with the user's custom groups. Both
 * inputs arrive asynchronously, so tests first keep a listener, then wait with parsed() and
 * groupsIn() before comparing. The second half works without a database: an editing provider
 * throws unless a nested container overrides it with a starting value, and edits live and die with
 * that nested container.
 */
#include "providers/derived/overwrite_state.h"

#include "database/proxy_groups_dao.h"
#include "holders_fixture.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/database/proxy_groups.h"
#include "providers/derived/overwrite_editing.h"
#include "support/fake_core_operations.h"

#include <gtest/gtest.h>

#include <QObject>

namespace tessarin {
namespace {

using Names = std::vector<std::string>;

// An absent list (nullopt) and an empty one are different values; the defaults give a group with
// neither proxies nor use.
ProxyGroup customGroup(std::int64_t id, std::string name, std::optional<Names> proxies = std::nullopt,
                       std::optional<Names> use = std::nullopt) {
    ProxyGroup g;
    g.id = id;
    g.name = std::move(name);
    g.proxies = std::move(proxies);
    g.use = std::move(use);
    return g;
}

// Two proxies, the profile's own groups "Auto" and "HK" (the latter named
// like a proxy), a proxy provider and a sub-rule set.
Json parsedProfile() {
    return Json::parse(R"({
        "proxies": [{"name": "Tokyo", "type": "ss"}, {"name": "HK", "type": "vmess"}],
        "proxy-groups": [{"name": "Auto", "type": "url-test", "proxies": ["Tokyo"]},
                         {"name": "HK", "type": "select", "proxies": ["HK"]}],
        "proxy-providers": {"airport": {"type": "http"}},
        "sub-rules": {"inner": ["MATCH,DIRECT"]},
        "rules": ["MATCH,Auto"]
    })");
}

class OverwriteStateTest : public test::HolderTest {
protected:
    static constexpr std::int64_t kProfile = 1;

    void SetUp() override {
        HolderTest::SetUp();
        insertProfile(kProfile);
        // Stored before the container exists, so the group list can already find "Mine" on its
        // first reading; groupsIn() depends on a non-empty list.
        await(database().proxyGroupsDao().put(kProfile, customGroup(10, "Mine", Names{"Tokyo"})));
        AppServices services;
        services.core = &core;
        container = std::make_unique<StateContainer>(
            std::vector<Override>{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(services))});
    }

    bool targetValid(std::optional<std::string> name) {
        return container->read(customOverwriteTargetIsValidProvider({kProfile, std::move(name)}));
    }
    bool parsed() {
        // An error ends loading too, so true means the core has answered, not that it succeeded.
        // Tests that care which it was check hasData() or hasError() afterwards.
        return test::waitUntil([&] { return !container->read(clashConfigProvider(kProfile)).isLoading(); });
    }
    bool groupsIn() {
        // Would run out of time for a profile without custom groups, since an empty list looks the
        // same as one not yet read.
        return settle(proxyGroupsProvider(kProfile), [](const auto& l) { return !l.empty(); });
    }

    test::FakeCoreOperations core;
};

TEST_F(OverwriteStateTest, DirectAndRejectAreValidBeforeTheProfileIsParsed) {
    core.answerAlways("getConfig", parsedProfile());
    // The listener on the joined provider keeps the parsed profile alive through it; without
    // listeners the parse result is dropped, as the disposal steps further down show.
    keep(customOverwriteDateProvider(kProfile));
    ASSERT_TRUE(container->read(clashConfigProvider(kProfile)).isLoading());
    EXPECT_TRUE(targetValid("DIRECT"));
    EXPECT_TRUE(targetValid("REJECT"));
    // Tokyo is a real proxy but unknown until the parse lands; the same question turns true below.
    EXPECT_FALSE(targetValid("Tokyo"));
    ASSERT_TRUE(parsed());
    EXPECT_TRUE(targetValid("Tokyo"));
    EXPECT_EQ(core.argumentsOf("getConfig"), Names{"1"});
}

TEST_F(OverwriteStateTest, ChecksAgainstTheParsedProfileAndTheCustomGroups) {
    core.answerAlways("getConfig", parsedProfile());
    keep(customOverwriteDateProvider(kProfile));
    ASSERT_TRUE(parsed());
    ASSERT_TRUE(groupsIn());

    const auto date = container->read(customOverwriteDateProvider(kProfile));
    // The order is fixed: the two base names, the profile's proxies, then the custom groups. HK is
    // here as a proxy; Auto exists only as one of the profile's own groups and is left out.
    EXPECT_EQ(date.ruleTargets, (Names{"DIRECT", "REJECT", "Tokyo", "HK", "Mine"}));
    EXPECT_EQ(date.proxyProviders, Names{"airport"});
    EXPECT_EQ(date.subRules, Names{"inner"});
    EXPECT_EQ(date.proxyGroups.size(), 1u);

    struct NameCase {
        std::optional<std::string> name;
        bool target, provider;
    };
    for (const auto& c : {NameCase{"Tokyo", true, false}, NameCase{"Auto", false, false},  // the profile's own group
                          NameCase{"Mine", true, false}, NameCase{"airport", false, true},
                          NameCase{std::nullopt, false, false}, NameCase{"", false, false}}) {
        const OverwriteNameKey key{kProfile, c.name};
        EXPECT_EQ(container->read(customOverwriteTargetIsValidProvider(key)), c.target) << toString(key);
        EXPECT_EQ(container->read(customOverwriteProxyProviderIsValidProvider(key)), c.provider) << toString(key);
    }

    struct ListCase {
        Names names;
        bool proxies, use;
    };
    // An empty list passes both checks, as it holds no bad name. One bad name is enough to fail:
    // Tokyo is valid, but Auto beside it is not. The two checks use separate sets of names, so
    // airport passes as a provider and fails as a proxy.
    for (const auto& c : {ListCase{{}, true, true}, ListCase{{"DIRECT", "Tokyo", "Mine"}, true, false},
                          ListCase{{"Tokyo", "Auto"}, false, false}, ListCase{{"airport"}, false, true}}) {
        const OverwriteNamesKey key{kProfile, c.names};
        EXPECT_EQ(container->read(customOverwriteProxiesIsValidProvider(key)), c.proxies) << toString(key);
        EXPECT_EQ(container->read(customOverwriteUseIsValidProvider(key)), c.use) << toString(key);
    }

    struct GroupCase {
        ProxyGroup group;
        bool valid;
    };
    // A group is valid when both lists are, and an absent list counts as valid. "Gone" shows that
    // both must hold: DIRECT passes for proxies, nowhere fails for use, so the group fails.
    for (const auto& c : {GroupCase{customGroup(10, "Mine", Names{"Mine", "Tokyo"}), true},  // names itself
                          GroupCase{customGroup(11, "Empty"), true},  // neither list
                          GroupCase{customGroup(12, "Own", Names{"Auto"}), false},
                          GroupCase{customGroup(13, "Uses", std::nullopt, Names{"airport"}), true},
                          GroupCase{customGroup(14, "Gone", Names{"DIRECT"}, Names{"nowhere"}), false}}) {
        EXPECT_EQ(container->read(customOverwriteGroupIsValidProvider({kProfile, c.group})), c.valid)
            << c.group.name;
    }
}

TEST_F(OverwriteStateTest, TheTypeMapGivesAGroupsTypeOverAProxyOfTheSameName) {
    core.answerAlways("getConfig", parsedProfile());
    keep(clashConfigProvider(kProfile));
    ASSERT_TRUE(parsed());
    const auto value = container->read(clashConfigProvider(kProfile));
    ASSERT_TRUE(value.hasData()) << value.errorMessage();
    const auto config = *value.value();
    // HK is both a vmess proxy and a select group, so a merge that let proxies win would give
    // vmess here.
    EXPECT_EQ(config.proxyTypeMap,
              (std::map<std::string, std::string>{{"Tokyo", "ss"}, {"HK", "select"}, {"Auto", "url-test"}}));
    EXPECT_EQ(config.proxyGroups.size(), 2u);
}

TEST_F(OverwriteStateTest, AProfileTheCoreCannotParseLeavesOnlyTheBaseTargetsAndTheCustomGroups) {
    core.failAlways("getConfig", "yaml: line 3: mapping values are not allowed");
    keep(customOverwriteDateProvider(kProfile));
    ASSERT_TRUE(parsed());
    ASSERT_TRUE(groupsIn());
    const auto config = container->read(clashConfigProvider(kProfile));
    ASSERT_TRUE(config.hasError());
    EXPECT_NE(config.errorMessage().find("mapping values are not allowed"), std::string::npos);
    const auto date = container->read(customOverwriteDateProvider(kProfile));
    EXPECT_EQ(date.ruleTargets, (Names{"DIRECT", "REJECT", "Mine"}));
    EXPECT_TRUE(date.proxies.empty());
    EXPECT_TRUE(date.proxyProviders.empty());
    EXPECT_FALSE(targetValid("Tokyo"));
    EXPECT_TRUE(targetValid("Mine"));
}

TEST_F(OverwriteStateTest, TheCoreIsAskedOncePerEntryAndTheChecksFollowTheDatabase) {
    core.answerAlways("getConfig", parsedProfile());
    const OverwriteNameKey renamed{kProfile, "Renamed"};
    // keep() returns a reference to its notification count, so told moves when the provider's
    // value changes.
    int& told = keep(customOverwriteTargetIsValidProvider(renamed));
    ASSERT_TRUE(parsed());
    ASSERT_TRUE(groupsIn());
    EXPECT_FALSE(container->read(customOverwriteTargetIsValidProvider(renamed)));

    // Same id 10 as the stored "Mine", so this renames that group. The holder's list changes at
    // once: the read below is already true before drain() is called.
    ASSERT_TRUE(container->holder(proxyGroupsProvider(kProfile)).put(customGroup(10, "Renamed", Names{"Tokyo"})));
    EXPECT_TRUE(container->read(customOverwriteTargetIsValidProvider(renamed)));
    // The parse and the arrival of the groups left the answer false and did not notify; the one
    // count is the change to true.
    EXPECT_EQ(told, 1);
    drain();
    // The changed group recomputed the check without a second parse.
    EXPECT_EQ(core.count("getConfig"), 1);

    // Without listeners the parsed profile goes; the next editor asks again.
    subscriptions.clear();
    container->flushDisposals();
    EXPECT_FALSE(container->contains(clashConfigProvider(kProfile)));
    keep(clashConfigProvider(kProfile));
    ASSERT_TRUE(parsed());
    EXPECT_EQ(core.count("getConfig"), 2);
}

TEST_F(OverwriteStateTest, TheOverrideTypeOfAProfileStandardWithoutOne) {
    Profile custom;
    custom.id = 7;
    custom.overwriteType = OverwriteType::custom;
    // A fixed list takes the place of the database. Profile 8 is not in it and nullopt names none,
    // so both fall back to standard.
    StateContainer c({profilesProvider.overrideWithValue({custom})});
    EXPECT_EQ(c.read(overwriteTypeProvider(7)), OverwriteType::custom);
    EXPECT_EQ(c.read(overwriteTypeProvider(8)), OverwriteType::standard);
    EXPECT_EQ(c.read(overwriteTypeProvider(std::nullopt)), OverwriteType::standard);
}

// --- the editing holders ----------------------------------------------------------------

template <typename E>
std::string buildError(StateContainer& c, const E& entry) {
    // Returns the thrown text, or "built" when the read succeeds, so one string comparison covers
    // both outcomes.
    try {
        (void)c.read(entry);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "built";
}

TEST(OverwriteEditing, WithoutASheetsScopeBothFailWithTheirOwnText) {
    StateContainer root;
    EXPECT_EQ(buildError(root, proxyGroupProvider), "Initialization proxyGroupProvider error");
    EXPECT_EQ(buildError(root, ruleProvider), "Initialization RuleProvider error");
    // A scope that overrides something else does not help.
    QObject sheet;
    // The scope is not deleted here: it belongs to the sheet given as its owner. The sheet is
    // declared after root, so it is destroyed first and the scope does not outlive its parent
    // container.
    StateContainer* scope = new StateContainer(root, {ruleProvider.overrideWithValue(Rule::init())}, &sheet);
    EXPECT_EQ(buildError(*scope, proxyGroupProvider), "Initialization proxyGroupProvider error");
    EXPECT_NE(buildError(*scope, ruleProvider), "Initialization RuleProvider error");
}

TEST(OverwriteEditing, ASheetStartsFromItsFirstStateAndStoresOnlyChanges) {
    StateContainer root;
    auto sheet = std::make_unique<QObject>();
    auto* scope = new StateContainer(root, {proxyGroupProvider.overrideWithValue(ProxyGroupProvider::newGroup())},
                                     sheet.get());
    const ProxyGroup first = scope->read(proxyGroupProvider);
    EXPECT_EQ(first.id, -1);
    EXPECT_EQ(first.name, "");
    EXPECT_EQ(first.type, GroupType::Selector);
    EXPECT_FALSE(first.proxies || first.use || first.url || first.interval);

    int told = 0;
    auto s = scope->listen(proxyGroupProvider, [&](const auto&, const auto&) { ++told; });
    auto& editing = scope->holder(proxyGroupProvider);
    // An edit that returns an equal group is not a change, so listeners hear nothing.
    editing.update([](ProxyGroup g) { return g; });
    EXPECT_EQ(told, 0);
    editing.update([](ProxyGroup g) {
        g.name = "Streaming";
        g.type = GroupType::URLTest;
        return g;
    });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(scope->read(proxyGroupProvider).name, "Streaming");
    // The edits stayed in the scope; root still has no group to give.
    EXPECT_EQ(buildError(root, proxyGroupProvider), "Initialization proxyGroupProvider error");

    // Releases the listener while the scope it was taken from still exists.
    s = {};
    sheet.reset();  // closing the sheet drops its state
    EXPECT_FALSE(root.contains(proxyGroupProvider));
}

TEST(OverwriteEditing, ARuleSheetEditsTheRuleItWasGiven) {
    StateContainer root;
    QObject sheet;
    const Rule existing = Rule::parse("DOMAIN-SUFFIX,example.com,Mine", 42);
    auto* scope = new StateContainer(root, {ruleProvider.overrideWithValue(existing)}, &sheet);
    EXPECT_EQ(scope->read(ruleProvider), existing);
    scope->holder(ruleProvider).update([](Rule r) {
        r.ruleTarget = "DIRECT";
        return r;
    });
    // Only the target segment differs from the parsed text, and the id is carried through the
    // edit.
    EXPECT_EQ(scope->read(ruleProvider).rawValue(), "DOMAIN-SUFFIX,example.com,DIRECT");
    EXPECT_EQ(scope->read(ruleProvider).id, 42);
}

}  // namespace
}  // namespace tessarin
