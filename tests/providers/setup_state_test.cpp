/*
 * Checks how the set-up state of a profile is put together from three sources: the seeded profile
 * list, the seeded settings and the rows for rules, proxy groups and scripts in a database. The
 * fixture stores the rows, then builds the container, and setupOf() waits for the asynchronous
 * value of one profile id. The tests cover what an override type reads, when a later value picks
 * up changes, and how a failed read surfaces.
 */
#include "providers/derived/setup_state.h"

#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "providers/container/await_data.h"
#include "providers/database/profiles.h"
#include "providers/holders_fixture.h"
#include "providers/settings/settings_holders.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

Rule ruleOf(std::int64_t id, const std::string& content) {
    Rule r;
    r.id = id;
    r.content = content;
    r.ruleTarget = "DIRECT";
    return r;
}

// Profiles of every override type over a temporary database; the profile
// list itself is seeded, the override lists are stored.
class SetupStateTest : public test::HolderTest {
protected:
    void SetUp() override {
        test::HolderTest::SetUp();
        // Profiles 1 to 4 get rows before the rules and the group that are stored under their ids.
        for (std::int64_t id : {1, 2, 3, 4}) insertProfile(id);
        await(database().rulesDao().putGlobalRule(ruleOf(101, "global.example")));
        await(database().rulesDao().putProfileAddedRule(1, ruleOf(102, "added.example")));
        await(database().rulesDao().putProfileCustomRule(3, ruleOf(103, "custom.example")));
        ProxyGroup g;
        g.name = "Custom";
        await(database().proxyGroupsDao().put(3, g));
        await(database().scriptsDao().put(Script{5, "script", DateTime::now()}));

        Profile standard = profile(1, OverwriteType::standard);
        standard.lastUpdateDate = DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000);
        Profile scripted = profile(2, OverwriteType::script);
        scripted.scriptId = 5;
        // Of the script type but with no scriptId, unlike profile 2, which names the stored script
        // 5.
        Profile noScript = profile(4, OverwriteType::script);
        Config settings;
        settings.overrideDns = true;
        settings.patchClashConfig.dns.listen = "127.0.0.1:1053";
        std::vector<Override> overrides{
            profilesProvider.overrideWithValue({standard, scripted, profile(3, OverwriteType::custom), noScript})};
        for (auto& o : buildConfigOverrides(settings)) overrides.push_back(std::move(o));
        container = std::make_unique<StateContainer>(std::move(overrides));
    }

    static Profile profile(std::int64_t id, OverwriteType type) {
        Profile p;
        p.id = id;
        p.label = "p" + std::to_string(id);
        p.overwriteType = type;
        return p;
    }

    SetupState setupOf(std::optional<std::int64_t> id) {
        return await(awaitData(*container, setupStateProvider(id)));
    }
};

TEST_F(SetupStateTest, EachOverrideTypeFillsOnlyItsOwnLists) {
    // Without a profile the type falls back to standard, yet not even the global rule is loaded;
    // the settings, here the DNS override, still apply.
    const SetupState none = setupOf(std::nullopt);
    EXPECT_EQ(none.overwriteType, OverwriteType::standard);
    EXPECT_TRUE(none.addedRules.empty() && none.rules.empty() && none.proxyGroups.empty());
    EXPECT_EQ(none.script, std::nullopt);
    EXPECT_TRUE(none.overrideDns);
    EXPECT_EQ(none.dns.listen, "127.0.0.1:1053");

    const SetupState standard = setupOf(1);
    // Profile 1 gets two rules: the global 101 and its own added 102. The custom rule 103 belongs
    // to profile 3.
    ASSERT_EQ(standard.addedRules.size(), 2u);
    EXPECT_TRUE(standard.rules.empty() && standard.proxyGroups.empty());
    EXPECT_EQ(standard.profileLastUpdateDate, 1'700'000'000'000);

    const SetupState scripted = setupOf(2);
    ASSERT_TRUE(scripted.script);
    EXPECT_EQ(scripted.script->id, 5);
    EXPECT_TRUE(scripted.addedRules.empty());
    EXPECT_EQ(scripted.profileLastUpdateDate, std::nullopt);  // never updated

    const SetupState custom = setupOf(3);
    ASSERT_EQ(custom.rules.size(), 1u);
    EXPECT_EQ(custom.rules[0].content, "custom.example");
    ASSERT_EQ(custom.proxyGroups.size(), 1u);
    EXPECT_EQ(custom.proxyGroups[0].name, "Custom");
    EXPECT_TRUE(custom.addedRules.empty());

    // A missing script leaves the type at script and the lists empty; there is no fallback to the
    // standard rules.
    const SetupState noScript = setupOf(4);
    EXPECT_EQ(noScript.overwriteType, OverwriteType::script);
    EXPECT_EQ(noScript.script, std::nullopt);
    EXPECT_TRUE(noScript.addedRules.empty() && noScript.rules.empty() && noScript.proxyGroups.empty());
}

TEST_F(SetupStateTest, TheNextGenerationCarriesTheNewDnsAndTheDatabaseOfThatMoment) {
    // The settings holders stay alive as the saving listener keeps them in the run.
    Subscription settings = container->listen(configProvider, [](const auto&, const auto&) {});
    EXPECT_EQ(setupOf(1).addedRules.size(), 2u);
    // Stored before the settings change, because it is that change that has the value built again
    // and the database read.
    await(database().rulesDao().putProfileAddedRule(1, ruleOf(104, "later.example")));
    container->holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.dns.listen = "127.0.0.1:5353";
        return p;
    });
    const SetupState next = setupOf(1);
    EXPECT_EQ(next.dns.listen, "127.0.0.1:5353");
    const auto stored = await(database().get(database().rulesDao().queryAddedRules(1)));
    // Compared with a direct query, so content and order must match too; the three are 101, 102
    // and 104.
    EXPECT_EQ(next.addedRules, stored);
    EXPECT_EQ(stored.size(), 3u);
}

TEST_F(SetupStateTest, AFailingReadIsTheValuesError) {
    // Profile 3 is the custom one, whose groups come from this table, so its read must fail.
    await(database().write({}, [](Connection& c) { c.executeScript("DROP TABLE proxy_groups;"); }));
    auto read = awaitData(*container, setupStateProvider(3));
    EXPECT_TRUE(test::waitFor(read));
    // A failed future still counts as finished, so the wait succeeds and the stored exception is
    // thrown by waitForFinished().
    EXPECT_ANY_THROW(read.waitForFinished());
}

}  // namespace
}  // namespace tessarin
