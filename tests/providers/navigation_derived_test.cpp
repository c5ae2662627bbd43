/*
 * Checks how the window width, the current page and the settings turn into navigation state. A
 * test writes the plain holders and reads the derived providers, which work out the pages, the
 * view mode and the current index from them. It also counts listener calls, since a derived value
 * that comes out equal must not wake anyone. The last test calls the filter functions directly,
 * with items the providers do not offer.
 */
#include "providers/derived/navigation_derived.h"

#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessarin {
namespace {

std::vector<PageLabel> labels(const std::vector<NavigationItem>& items) {
    std::vector<PageLabel> out;
    for (const auto& item : items) out.push_back(item.label);
    return out;
}

const std::vector<PageLabel> kServicePages{PageLabel::home, PageLabel::plans, PageLabel::profile};

class NavigationDerivedTest : public ::testing::Test {
protected:
    void width(double w) { c.holder(viewSizeProvider).setState(Size{w, 800}); }
    StateContainer c;
};

TEST_F(NavigationDerivedTest, BothSidesOfSixHundredListTheThreeServicePages) {
    struct Case {
        double width;
        NavigationItemMode mode;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limit belongs to the mobile side: 600 is mobile and 600.5 is desktop. NaN ends up as
    // desktop, which is what a "width <= 600" test gives, because comparisons with NaN are false.
    for (const auto& [w, mode] : {Case{600, NavigationItemMode::mobile}, Case{600.5, NavigationItemMode::desktop},
                                  Case{0, NavigationItemMode::mobile}, Case{nan, NavigationItemMode::desktop}}) {
        EXPECT_EQ(navigationModeFor(w), mode) << w;
        width(w);
        EXPECT_EQ(labels(c.read(currentNavigationItemsStateProvider).value), kServicePages) << w;
    }
    EXPECT_EQ(labels(c.read(navigationItemsStateProvider).value), kServicePages);
}

TEST_F(NavigationDerivedTest, AResizeOnOneSideOfSixHundredTellsNobody) {
    // Set before anyone listens, so this first change is not counted.
    width(1000);
    int told = 0;
    // Both listeners share one counter, so 0 below means that neither was told. The subscriptions
    // are kept in variables to stay alive through the resizes.
    auto s = c.listen(currentNavigationItemsStateProvider, [&](const auto&, const auto&) { ++told; });
    auto n = c.listen(navigationStateProvider, [&](const auto&, const auto&) { ++told; });
    width(1200);
    width(900);
    EXPECT_EQ(told, 0);
    width(600);  // the view mode changes; the items stay the same three
    EXPECT_EQ(told, 1);
    EXPECT_EQ(c.read(navigationStateProvider).viewMode, ViewMode::mobile);
}

TEST_F(NavigationDerivedTest, TheCurrentIndexIsThePageShownsPositionElseZero) {
    width(1000);
    struct Case {
        PageLabel page;
        std::int64_t index;
    };
    // The page `proxies` is not among the three, so it falls back to index 0, the same as home.
    // Only pageLabel tells the two apart.
    for (const auto& [page, index] : {Case{PageLabel::home, 0}, Case{PageLabel::plans, 1},
                                      Case{PageLabel::profile, 2}, Case{PageLabel::proxies, 0}}) {
        c.holder(currentPageLabelProvider).setState(page);
        const auto state = c.read(navigationStateProvider);
        EXPECT_EQ(state.currentIndex, index) << static_cast<int>(page);
        EXPECT_EQ(state.pageLabel, page);
    }
    c.holder(appSettingProvider).update([](AppSettingProps s) {
        s.locale = "ja_JP";
        return s;
    });
    const auto state = c.read(navigationStateProvider);
    EXPECT_EQ(state.locale, "ja_JP");
    EXPECT_EQ(state.viewMode, ViewMode::desktop);
    EXPECT_EQ(labels(state.navigationItems), kServicePages);
}

TEST_F(NavigationDerivedTest, TheMoreSectionIsEmptyWithTheServicePagesInEveryViewMode) {
    // One width for each view mode: mobile, laptop and desktop.
    for (double w : {400.0, 700.0, 1000.0}) {
        width(w);
        EXPECT_TRUE(c.read(moreToolsSelectorStateProvider).navigationItems.empty()) << w;
    }
}

TEST(NavigationItemsForMore, OnlyMoreItemsAndThoseOnTheRailOnlyInTheMobileViewMode) {
    const auto item = [](PageLabel label, std::vector<NavigationItemMode> modes) {
        NavigationItem i;
        i.label = label;
        i.modes = std::move(modes);
        return i;
    };
    using M = NavigationItemMode;
    // One item per case: `dashboard` is never a "more" item, `requests` is both on the desktop
    // rail and under "more", and `resources` is only under "more".
    const std::vector<NavigationItem> items{item(PageLabel::dashboard, {M::mobile, M::desktop}),
                                            item(PageLabel::requests, {M::desktop, M::more}),
                                            item(PageLabel::resources, {M::more})};
    EXPECT_EQ(labels(moreToolsItems(items, ViewMode::mobile)),
              (std::vector<PageLabel>{PageLabel::requests, PageLabel::resources}));
    // These view modes have the rail, which already shows `requests`, so listing it under "more"
    // as well would show it twice.
    for (auto mode : {ViewMode::laptop, ViewMode::desktop})
        EXPECT_EQ(labels(moreToolsItems(items, mode)), std::vector<PageLabel>{PageLabel::resources});
    EXPECT_EQ(labels(itemsForMode(items, M::mobile)), std::vector<PageLabel>{PageLabel::dashboard});
    // The filter keeps the items in their given order.
    EXPECT_EQ(labels(itemsForMode(items, M::desktop)),
              (std::vector<PageLabel>{PageLabel::dashboard, PageLabel::requests}));
}

}  // namespace
}  // namespace tessarin
