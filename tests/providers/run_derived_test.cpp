/*
 * Checks values derived from the run state, settings, profiles and proxy groups. A test sets its
 * source holders or overrides, reads the derived provider, and often counts notifications with
 * Told to show that a change with no bearing on the result stays silent. services and profiles
 * have to be filled in before make(), which builds the container from them. One test needs no
 * container: it calls the clearing and sorting functions directly on groups that share one proxy
 * table.
 */
#include "providers/derived/run_derived.h"

#include "core/proxy_grouping.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include "told.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessarin {
namespace {

using test::Told;

// hidden has three states, and a missing flag is treated differently from false. now differs in
// the same way: std::nullopt means the core named no choice, while an empty string is a choice
// that is present but blank.
Group runGroup(std::string name, std::optional<bool> hidden, GroupType type = GroupType::Selector,
            std::optional<std::string> now = std::nullopt, std::optional<std::string> testUrl = std::nullopt,
            std::vector<std::string> members = {"HK-01", "JP-01"}) {
    Group g;
    g.name = std::move(name);
    g.hidden = hidden;
    g.type = type;
    g.now = std::move(now);
    g.testUrl = std::move(testUrl);
    for (auto& m : members) g.all.push_back(Proxy{m, "ss", std::nullopt});
    return g;
}

// selected maps a group's name to the name of the proxy picked in it.
Profile profileWith(std::int64_t id, std::map<std::string, std::string> selected) {
    Profile p;
    p.id = id;
    p.label = "p" + std::to_string(id);
    p.selectedMap = std::move(selected);
    return p;
}

class RunDerivedTest : public ::testing::Test {
protected:
    void make(std::vector<Override> extra = {}) {
        // services is copied at this point, so changing the member later does not reach the
        // container.
        std::vector<Override> overrides{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(services)),
                                        profilesProvider.overrideWithValue(profiles)};
        for (auto& o : extra) overrides.push_back(std::move(o));
        c = std::make_unique<StateContainer>(std::move(overrides));
    }
    // Lets change edit the config passed in by value, then hands the result back as the new state.
    template <typename F>
    void patch(F change) {
        c->holder(patchClashConfigProvider).update([&](PatchClashConfig p) {
            change(p);
            return p;
        });
    }

    AppServices services;
    std::vector<Profile> profiles;
    std::unique_ptr<StateContainer> c;
};

TEST_F(RunDerivedTest, StartedWhileSuspendedClearsTheSystemProxyButTheTrayShowsStarted) {
    make({excludeSSIDsProvider.overrideWithValue({"cafe"})});
    c->holder(runTimeProvider).setState(1000);
    // The current network is on the excluded list, which suspends the run. The tray follows the
    // start flag alone; the system proxy also needs the run not to be suspended.
    c->holder(currentSSIDProvider).setState("cafe");
    EXPECT_TRUE(c->read(isStartProvider));
    EXPECT_TRUE(c->read(suspendProvider));
    EXPECT_TRUE(c->read(trayStateProvider).isStart);
    EXPECT_FALSE(c->read(proxyStateProvider).isStart);

    // Without a name nothing can match the excluded list, so the suspension ends and the proxy is
    // on again with the run time untouched.
    c->holder(currentSSIDProvider).setState(std::nullopt);  // no Wi-Fi name known
    EXPECT_FALSE(c->read(suspendProvider));
    EXPECT_TRUE(c->read(proxyStateProvider).isStart);
}

TEST_F(RunDerivedTest, TheRunTimeTickReachesNeitherStartNorProxyNorTray) {
    make();
    Told start(*c, isStartProvider);
    Told proxy(*c, proxyStateProvider);
    Told tray(*c, trayStateProvider);
    // Zero already counts as started; only a missing run time means stopped. All three values
    // therefore change once here.
    c->holder(runTimeProvider).setState(0);
    EXPECT_EQ(start.count, 1);
    EXPECT_EQ(proxy.count, 1);
    EXPECT_EQ(tray.count, 1);
    // Five ticks change the run time but not whether it is present, so the derived values stay
    // equal and nobody is told.
    for (std::int64_t t = 1000; t <= 5000; t += 1000) c->holder(runTimeProvider).setState(t);
    EXPECT_EQ(start.count, 1);
    EXPECT_EQ(proxy.count, 1);
    EXPECT_EQ(tray.count, 1);
    c->holder(runTimeProvider).setState(std::nullopt);
    EXPECT_EQ(start.count, 2);
}

TEST_F(RunDerivedTest, TheModeDecidesWhichGroupsAreShown) {
    const std::vector<Group> runtime = {runGroup("Shown", false), runGroup("NoFlag", std::nullopt), runGroup("GLOBAL", false),
                                        runGroup("Hidden", true)};
    make({groupsProvider.overrideWithValue(runtime)});
    struct Case {
        Mode mode;
        std::vector<std::string> names;
    };
    // Rule mode keeps only groups whose hidden flag is explicitly false and leaves out GLOBAL, so
    // NoFlag is dropped along with Hidden. Global mode shows all four, even the hidden one, and
    // direct mode shows none.
    const Case cases[] = {{Mode::rule, {"Shown"}},
                          {Mode::global, {"Shown", "NoFlag", "GLOBAL", "Hidden"}},
                          {Mode::direct, {}}};
    for (const auto& [mode, names] : cases) {
        // The mode is copied into a new capture because a structured binding cannot be captured by
        // name before C++20.
        patch([mode = mode](PatchClashConfig& p) { p.mode = mode; });
        std::vector<std::string> shown;
        for (const auto& g : c->read(currentGroupsStateProvider).value) shown.push_back(g.name);
        EXPECT_EQ(shown, names) << toString(mode);
        EXPECT_EQ(c->read(trayStateProvider).groups.size(), names.size());
    }
}

TEST_F(RunDerivedTest, ASelectionOnlyChangeOfTheGroupsIsUnheard) {
    make({groupsProvider.overrideWithValue({runGroup("Shown", false, GroupType::Selector, "HK-01")})});
    Told told(*c, currentGroupsStateProvider);
    // The core's choice goes from HK-01 to JP-01, but the derived list has now blanked, so old and
    // new compare equal.
    c->holder(groupsProvider).setState({runGroup("Shown", false, GroupType::Selector, "JP-01")});
    EXPECT_EQ(told.count, 0);
    EXPECT_EQ(c->read(currentGroupsStateProvider).value[0].now, "");
    // Here the members shrink from two to one, which blanking the selection does not hide.
    c->holder(groupsProvider).setState({runGroup("Shown", false, GroupType::Selector, "JP-01", std::nullopt, {"HK-01"})});
    EXPECT_EQ(told.count, 1);
}

// One answer's groups over one shared table, as the decode makes them: two
// proxies and two groups, which carry the core's selections.
std::vector<Group> sharedTableGroups(const std::string& g1Now, const std::string& g2Now, const std::string& p2 = "P2") {
    // Indexes into this table are 0 for P1, 1 for the second proxy, 2 for G1 and 3 for G2.
    // GLOBAL's {2, 3, 0, 1} thus reads G1, G2, P1, P2, and G2's {2, 1, 0} reads G1, P2, P1.
    auto table = std::make_shared<const ProxyMembers::Table>(ProxyMembers::Table{
        {"P1", "ss", std::nullopt}, {p2, "ss", std::nullopt}, {"G1", "Selector", g1Now}, {"G2", "URLTest", g2Now}});
    std::vector<Group> groups(3);
    groups[0].name = "GLOBAL", groups[0].now = "G1", groups[0].all = ProxyMembers(table, {2, 3, 0, 1});
    groups[1].name = "G1", groups[1].now = g1Now, groups[1].all = ProxyMembers(table, {0, 1});
    groups[2].name = "G2", groups[2].type = GroupType::URLTest, groups[2].now = g2Now;
    groups[2].all = ProxyMembers(table, {2, 1, 0});
    return groups;
}

TEST(RunDerived, ClearedSelectionsShareTheProxiesAndCompareAcrossAnswers) {
    const std::vector<Group> live = sharedTableGroups("P1", "P2");
    const std::vector<Group> cleared = withSelectionsCleared(live);
    ASSERT_EQ(cleared.size(), live.size());
    for (std::size_t g = 0; g < live.size(); ++g) {
        EXPECT_EQ(cleared[g].now, "");
        ASSERT_EQ(cleared[g].all.size(), live[g].all.size());
        for (std::size_t m = 0; m < live[g].all.size(); ++m) {
            // Bound by reference so that the addresses can be compared below. P1 and P2 carry no
            // selection and must be the very same objects; G1 and G2 carry one, so they must be
            // different entries with now removed.
            const Proxy& was = live[g].all[m];
            const Proxy& is = cleared[g].all[m];
            EXPECT_EQ(is.name, was.name);
            EXPECT_EQ(is.type, was.type);
            EXPECT_EQ(is.now, std::nullopt) << is.name;
            // Proxies are read from the live table, not a copy of it.
            EXPECT_EQ(&is == &was, !was.now.has_value()) << is.name;
        }
    }

    // A later answer that differs only in selections clears to an equal list;
    // one that renames a proxy does not.
    EXPECT_EQ(withSelectionsCleared(sharedTableGroups("P2", "P1")), cleared);
    // Only a name in the table differs, P3 for P2, while the member indexes are the same. Equality
    // must therefore look at the proxies the indexes lead to.
    EXPECT_NE(withSelectionsCleared(sharedTableGroups("P1", "P2", "P3")), cleared);

    // Sorting reads the stand-in entries as it reads a table of their own.
    std::vector<Group> flat = cleared;
    // flat has the same proxies without the shared layout and serves as the reference for the
    // sorting below.
    for (auto& group : flat) group.all = group.all.toVector();
    const DelayMap delays{{"http://t", {{"P1", 80}, {"P2", 20}}}};
    for (const ProxiesSortType sort : {ProxiesSortType::name, ProxiesSortType::delay}) {
        // No order is spelled out: for both sort types the two layouts only have to give the same
        // names in the same places.
        const auto want = computeSort("http://t", delays, flat, {{"G1", "P2"}}, sort);
        const auto got = computeSort("http://t", delays, cleared, {{"G1", "P2"}}, sort);
        for (std::size_t g = 0; g < want.size(); ++g) {
            std::vector<std::string> wantNames, gotNames;
            for (const auto& p : want[g].all) wantNames.push_back(p.name);
            for (const auto& p : got[g].all) gotNames.push_back(p.name);
            EXPECT_EQ(gotNames, wantNames) << toString(sort) << " " << want[g].name;
        }
    }
}

TEST_F(RunDerivedTest, RouteModeAndDnsChangesLeaveTheLiveSettingsEqual) {
    make();
    Told told(*c, updateParamsProvider);
    const UpdateParams before = c->read(updateParamsProvider);
    EXPECT_TRUE(before.tun.autoRoute);
    EXPECT_TRUE(before.tun.routeAddress.empty());
    // The route mode is flipped, not set, so it really changes whatever the default is; the DNS
    // switch below is flipped for the same reason. Otherwise the silence would prove nothing.
    c->holder(networkSettingProvider).update([](NetworkProps n) {
        n.routeMode = n.routeMode == RouteMode::config ? RouteMode::bypassPrivate : RouteMode::config;
        return n;
    });
    patch([](PatchClashConfig& p) { p.dns.enable = !p.dns.enable; });
    EXPECT_EQ(told.count, 0);
    EXPECT_EQ(c->read(updateParamsProvider), before);
    // The counter-check: the mixed port is part of the live settings, so this change has to be
    // told.
    patch([](PatchClashConfig& p) { p.mixedPort = 7999; });
    EXPECT_EQ(told.count, 1);
    EXPECT_EQ(c->read(updateParamsProvider).mixedPort, 7999);
}

TEST_F(RunDerivedTest, CountersAndFlagsOfTheFollowers) {
    make();
    c->holder(initProvider).setState(true);
    c->holder(appSettingProvider).update([](AppSettingProps a) {
        a.dashboardWidgets = {DashboardWidget::networkDetection};
        return a;
    });
    c->holder(checkIpNumProvider).add();
    // Fed by the steps above: the init flag, the network detection widget on the dashboard, and a
    // counter that one add() takes to 1.
    EXPECT_EQ(c->read(checkIpProvider), (VM3<bool, std::int64_t, bool>{true, 1, true}));

    c->holder(currentPageLabelProvider).setState(PageLabel::proxies);
    c->holder(sortNumProvider).add();
    c->holder(proxiesStyleSettingProvider).update([](ProxiesStyleProps p) {
        p.sortType = ProxiesSortType::delay;
        return p;
    });
    // Being on the proxies page, one add() on the sort counter and the delay sort type make up
    // this value.
    EXPECT_EQ(c->read(needUpdateGroupsProvider),
              (VM3<bool, std::int64_t, ProxiesSortType>{true, 1, ProxiesSortType::delay}));

    c->holder(viewSizeProvider).setState(Size{1000, 700});
    c->holder(sideWidthProvider).setState(200);
    // The content gets the view's width less the side bar's: 1000 - 200 = 800. The dashboard has
    // to report the same figure.
    EXPECT_EQ(c->read(contentWidthProvider), 800);
    EXPECT_EQ(c->read(dashboardStateProvider).contentWidth, 800);
}

TEST_F(RunDerivedTest, ProfilesAndSelections) {
    // Set before make(), since the container receives the profiles as an override when it is
    // built.
    profiles = {profileWith(1, {{"Proxy", "HK-01"}}), profileWith(2, {})};
    make({groupsProvider.overrideWithValue(
        {runGroup("Proxy", false), runGroup("Auto", false, GroupType::URLTest, ""), runGroup("Fall", false, GroupType::Fallback, "JP-01")})});
    // Profiles exist but no id is chosen yet, so there is no current profile and the selections
    // are empty, not those of the first profile.
    EXPECT_EQ(c->read(currentProfileProvider), std::nullopt);
    EXPECT_TRUE(c->read(selectedMapProvider).empty());
    c->holder(currentProfileIdProvider).setState(1);
    EXPECT_EQ(c->read(currentProfileProvider)->id, 1);
    EXPECT_EQ(c->read(profileProvider(2))->id, 2);
    EXPECT_EQ(c->read(profileProvider(std::nullopt)), std::nullopt);
    // Reads only the current profile's selections. Auto has none there, so the result is missing
    // even though the group exists.
    EXPECT_EQ(c->read(proxyNameProvider("Proxy")), "HK-01");
    EXPECT_EQ(c->read(proxyNameProvider("Auto")), std::nullopt);

    // The core gave no choice for Proxy, so the profile's selection is used. An existing group
    // with nothing chosen gives an empty name, whereas an unknown group gives no value at all.
    EXPECT_EQ(c->read(selectedProxyNameProvider("Proxy")), "HK-01");
    EXPECT_EQ(c->read(selectedProxyNameProvider("Auto")), "");      // URLTest, empty now, no selection
    EXPECT_EQ(c->read(selectedProxyNameProvider("Fall")), "JP-01");  // the core's choice wins
    EXPECT_EQ(c->read(selectedProxyNameProvider("Nope")), std::nullopt);
}

TEST_F(RunDerivedTest, TestUrlsAndHotKeys) {
    make();
    c->holder(appSettingProvider).update([](AppSettingProps a) {
        a.testUrl = " https://settings.example/204 ";
        return a;
    });
    // A URL of nothing but spaces counts as not given and falls back to the setting, which is
    // trimmed too. A given URL wins after trimming.
    EXPECT_EQ(c->read(realTestUrlProvider(std::string("  "))), "https://settings.example/204");
    EXPECT_EQ(c->read(realTestUrlProvider(std::string(" https://given/204"))), "https://given/204");
    c->holder(appSettingProvider).update([](AppSettingProps a) {
        a.testUrl = "";
        return a;
    });
    // With no URL given and an empty setting the result is an empty string, not a built-in
    // default.
    EXPECT_EQ(c->read(realTestUrlProvider(std::nullopt)), "");

    c->holder(hotKeyActionsProvider).setState({HotKeyAction{HotAction::tun, 7, {KeyboardModifier::alt}}});
    EXPECT_EQ(c->read(getHotKeyActionProvider(HotAction::tun)).key, 7);
    // An action without a stored hot key still yields an entry, with no key and no modifiers, so
    // readers need not handle a missing one.
    EXPECT_EQ(c->read(getHotKeyActionProvider(HotAction::mode)), (HotKeyAction{HotAction::mode, std::nullopt, {}}));
}

TEST_F(RunDerivedTest, TheDelayFollowsTheGroupChainAndIsShownThroughTheDisplayedDelay) {
    // Caps a measured delay at 50, which makes it visible whether a value passed through here: 120
    // comes out as 50, while 20 stays 20. It has to be set before make() copies the services.
    services.displayedDelay = [](std::optional<std::int64_t> measured, const std::string&, const std::string&) {
        return measured ? std::optional<std::int64_t>(std::min<std::int64_t>(*measured, 50)) : std::nullopt;
    };
    // Outer leads to Inner and Inner to HK-01, so the delay shown for Outer is HK-01's, looked up
    // under Inner's test URL.
    profiles = {profileWith(1, {{"Outer", "Inner"}, {"Inner", "HK-01"}})};
    make({currentProfileIdProvider.overrideWithValue(1),
          groupsProvider.overrideWithValue({runGroup("Outer", false, GroupType::Selector, std::nullopt, std::nullopt,
                                                  {"Inner", "JP-01"}),
                                            runGroup("Inner", false, GroupType::Selector, std::nullopt,
                                                  std::string("https://inner/204"))})});
    Told told(*c, delayProvider(DelayKey{"Outer", std::nullopt}));
    auto& delays = c->holder(delayDataSourceProvider);
    delays.setDelay({"HK-01", "https://inner/204", 120});
    EXPECT_EQ(c->read(delayProvider(DelayKey{"Outer", std::nullopt})), 50);  // measured 120, shown 50
    EXPECT_EQ(told.count, 1);
    // JP-01 is a member of Outer but not on the selected path, so its delay must not wake Outer's
    // card.
    delays.setDelay({"JP-01", "https://inner/204", 30});  // another proxy's entry
    EXPECT_EQ(told.count, 1);

    // A group chain whose last group has no test URL uses the card's URL.
    c->holder(groupsProvider).setState({runGroup("Outer", false, GroupType::Selector, std::nullopt, std::nullopt, {"Inner"}),
                                        runGroup("Inner", false)});
    // The profile's selections still lead from Outer through Inner to HK-01; only the URL used for
    // the lookup has changed. The earlier 120 is stored under the other URL and plays no part.
    delays.setDelay({"HK-01", "https://card/204", 20});
    EXPECT_EQ(c->read(delayProvider(DelayKey{"Outer", std::string("https://card/204")})), 20);
    // Nobody is not a group and has no entry under this URL, so there is no delay to show.
    EXPECT_EQ(c->read(delayProvider(DelayKey{"Nobody", std::string("https://card/204")})), std::nullopt);

    // A whole new table (a full set-up empties it) reaches the live cards too.
    Told card(*c, delayProvider(DelayKey{"Outer", std::string("https://card/204")}));
    // Replaces the whole table in one step instead of setting a single entry. The card goes from
    // 20 to no value and has to be told exactly once.
    delays.setState({});
    EXPECT_EQ(c->read(delayProvider(DelayKey{"Outer", std::string("https://card/204")})), std::nullopt);
    EXPECT_EQ(card.count, 1);
}

}  // namespace
}  // namespace tessarin
