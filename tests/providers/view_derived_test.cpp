/*
 * Checks the values derived from the view size, the settings, the groups and the search text. The
 * first tests call plain functions with fixed input. The others build a container through make(),
 * change a source with setState or update, and read the derived provider again, expecting it to
 * have followed. make() has to run before c is used, because the pointer is null until then.
 */
#include "providers/derived/view_derived.h"

#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <gtest/gtest.h>

#include <QColor>

#include <memory>

namespace tessarin {
namespace {

// Leaves the group without a selection; a test that needs one sets now itself.
Group viewGroup(std::string name, std::vector<std::string> members, GroupType type = GroupType::Selector) {
    Group g;
    g.name = std::move(name);
    g.type = type;
    g.hidden = false;
    for (auto& m : members) g.all.push_back(Proxy{m, "ss", std::nullopt});
    return g;
}

TEST(ViewDerived, ProxyAndProfileColumns) {
    struct Case {
        double width;
        std::int64_t loose, standard, tight;
    };
    // The layouts lie one column apart: at width 1000 standard gives 4, loose 3 and tight 5. At
    // 300 standard gives 2, and width 0 gives the same row, so the count has a lower bound and
    // never reaches zero.
    for (const auto& c : {Case{1000, 3, 4, 5}, Case{300, 1, 2, 3}, Case{0, 1, 2, 3}}) {
        EXPECT_EQ(proxiesColumnsFor(c.width, ProxiesLayout::loose), c.loose) << c.width;
        EXPECT_EQ(proxiesColumnsFor(c.width, ProxiesLayout::standard), c.standard) << c.width;
        EXPECT_EQ(proxiesColumnsFor(c.width, ProxiesLayout::tight), c.tight) << c.width;
    }
    // The step to a second column lies above 279 and no higher than 560. Width 0 still gives one
    // column.
    EXPECT_EQ(profileColumnsFor(279), 1);
    EXPECT_EQ(profileColumnsFor(560), 2);
    EXPECT_EQ(profileColumnsFor(0), 1);
}

TEST(ViewDerived, SearchKeepsMatchingMembersAndDropsEmptiedGroups) {
    const std::vector<Group> shown = {viewGroup("Asia", {"Tokyo-01", "HK-01"}), viewGroup("Tokyo", {"Paris-01"})};
    // The query is in capitals while the member is "Tokyo-01", so matching ignores case. "HK-01"
    // is removed from the group that stays.
    const auto found = filterGroups(shown, "TOK");
    ASSERT_EQ(found.size(), 1u);  // "Tokyo" matched only by its own name: dropped
    EXPECT_EQ(found[0].name, "Asia");
    ASSERT_EQ(found[0].all.size(), 1u);
    EXPECT_EQ(found[0].all[0].name, "Tokyo-01");
    EXPECT_EQ(filterGroups(shown, ""), shown);
}

class ViewDerivedTest : public ::testing::Test {
protected:
    // Extra overrides go in after the two defaults, so a test may name the same provider again, as
    // the proxy card test does with an empty profile list.
    void make(std::vector<Override> extra = {}) {
        Profile p;
        p.id = 1;
        p.label = "one";
        p.currentGroupName = "Asia";
        p.unfoldSet = OrderedSet<std::string>({"Asia"});
        std::vector<Override> overrides{profilesProvider.overrideWithValue({p}),
                                        currentProfileIdProvider.overrideWithValue(1)};
        for (auto& o : extra) overrides.push_back(std::move(o));
        c = std::make_unique<StateContainer>(std::move(overrides));
    }
    std::unique_ptr<StateContainer> c;
};

TEST_F(ViewDerivedTest, TheProxiesPageStatesFollowTheSearchAndTheSettings) {
    PatchClashConfig global;
    global.mode = Mode::global;
    make({groupsProvider.overrideWithValue({viewGroup("Asia", {"Tokyo-01", "HK-01"}), viewGroup("Europe", {"Paris-01"})}),
          patchClashConfigProvider.overrideWithValue(global)});
    // A width of 1000 in the standard layout gives the 4 columns expected below, as in the table
    // of the column test.
    c->holder(viewSizeProvider).setState(Size{1000, 800});
    const auto all = c->read(proxiesListStateProvider);
    EXPECT_EQ(all.groups.size(), 2u);
    EXPECT_EQ(all.currentUnfoldSet, std::set<std::string>{"Asia"});
    EXPECT_EQ(all.columns, 4);

    // "tok" leaves "Tokyo-01" in Asia and nothing in Europe, so one group with one member remains,
    // and the tab states must shrink along with the list state.
    c->holder(queryProvider(QueryTag::proxies)).setState("tok");
    const auto list = c->read(proxiesListStateProvider);
    ASSERT_EQ(list.groups.size(), 1u);
    EXPECT_EQ(list.groups[0].all.size(), 1u);
    const auto tab = c->read(proxiesTabStateProvider);
    EXPECT_EQ(tab.currentGroupName, "Asia");
    EXPECT_EQ(c->read(proxiesTabControllerStateProvider).a, std::vector<std::string>{"Asia"});

    c->holder(proxiesStyleSettingProvider).update([](ProxiesStyleProps p) {
        p.layout = ProxiesLayout::tight;
        return p;
    });
    EXPECT_EQ(c->read(proxiesColumnsProvider), 5);
    c->holder(sideWidthProvider).setState(721);  // content 279
    EXPECT_EQ(c->read(profilesStateProvider).columns, 1);
    EXPECT_EQ(c->read(profilesStateProvider).currentProfileId, 1);
}

TEST_F(ViewDerivedTest, TheLineUnderAProxyCard) {
    make({groupsProvider.overrideWithValue({viewGroup("Asia", {"Tokyo", "HK-01"}), viewGroup("Empty", {})}),
          profilesProvider.overrideWithValue({})});
    // The selection decides the text in brackets: a card named like a group shows its type and the
    // name where the walk along now ends. A name that is no group shows the bare type.
    c->holder(groupsProvider).update([](std::vector<Group> g) {
        g[0].now = "Tokyo";
        return g;
    });
    EXPECT_EQ(c->read(proxyDescProvider(Proxy{"Asia", "Selector", std::nullopt})), "Selector(Tokyo)");
    EXPECT_EQ(c->read(proxyDescProvider(Proxy{"NoSuchGroup", "Selector", std::nullopt})), "Selector");
    // No selection: the walk stops at the group itself.
    EXPECT_EQ(c->read(proxyDescProvider(Proxy{"Empty", "URLTest", std::nullopt})), "URLTest(Empty)");
    EXPECT_EQ(c->read(proxyDescProvider(Proxy{"Tokyo", "Shadowsocks", std::nullopt})), "Shadowsocks");
}

TEST_F(ViewDerivedTest, BrightnessInForceAndTheSchemeSeed) {
    make({systemBrightnessProvider.overrideWithValue(Brightness::dark)});
    struct Case {
        ThemeMode mode;
        Brightness expected;
    };
    // The platform stays dark throughout, so the light case proves that an explicit mode overrides
    // it, and the system case that it is followed.
    for (const auto& [mode, expected] :
         {Case{ThemeMode::system, Brightness::dark}, Case{ThemeMode::light, Brightness::light},
          Case{ThemeMode::dark, Brightness::dark}}) {
        c->holder(themeSettingProvider).update([mode = mode](ThemeProps t) {
            t.themeMode = mode;
            return t;
        });
        EXPECT_EQ(c->read(currentBrightnessProvider), expected);
    }
    // With no primary colour set, the scheme must be seeded from the fallback colour in the
    // expectation, while the chosen variant still applies.
    c->holder(themeSettingProvider).update([](ThemeProps t) {
        t.primaryColor.reset();
        t.schemeVariant = DynamicSchemeVariant::vibrant;
        return t;
    });
    EXPECT_EQ(c->read(genColorSchemeProvider(Brightness::light)),
              ColorScheme::fromSeed(QColor::fromRgba(0xFF03A9F4), Brightness::light, DynamicSchemeVariant::vibrant));
    EXPECT_EQ(c->read(overlayTopOffsetProvider), 96.0);
}

}  // namespace
}  // namespace tessarin
