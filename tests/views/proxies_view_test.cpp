// The proxies page offscreen: its tabs, the search, the stored current
// group, the more button, locate, the floating delay test, the list layout
// switch and the providers entry.

#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_tab_view.h"
#include "views/proxies/proxies_view.h"
#include "views/proxies/proxy_grid.h"
#include "views_fixture.h"

#include "pages/scaffold.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "widgets/buttons.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// SetUp gives three selector groups of 41 members: forty carry their group's name and one, Shared
// HK, is in all three. Searches rely on this: a group name narrows the tabs to that group, while
// "shared" keeps all of them.
class ProxiesViewTest : public test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        std::vector<Group> groups;
        for (const std::string& name : {"Proxy", "Streaming", "Games"}) {
            std::vector<Proxy> members;
            for (int i = 0; i < 40; ++i) members.push_back(proxy(name + " node " + std::to_string(i)));
            members.push_back(proxy("Shared HK"));
            groups.push_back(group(name, GroupType::Selector, members));
        }
        setGroups(groups);
    }
    // Sizes the page before the host is shown and runs pending work before returning, so callers
    // find tabs and grid already laid out.
    ProxiesView* open() {
        auto* page = new ProxiesView(container.get(), host.get(), &clock);
        page->resize(1000, 800);
        host->show();
        pump();
        return page;
    }
    std::optional<std::string> storedGroup() {
        const auto profile = container->read(currentProfileProvider);
        return profile ? profile->currentGroupName : std::nullopt;
    }
    void search(ProxiesView* page, const std::string& text) {
        page->scaffold()->enterSearch();
        page->scaffold()->searchField()->setText(QString::fromStdString(text));
        pump();
    }
};

TEST_F(ProxiesViewTest, TabsAreTheDisplayedGroupsAndTheFirstIsStoredWhenNoneIs) {
    ProxiesView* page = open();
    ASSERT_NE(page->tabView(), nullptr);
    EXPECT_EQ(page->tabView()->tabNames(), (std::vector<std::string>{"Proxy", "Streaming", "Games"}));
    EXPECT_EQ(page->tabView()->currentIndex(), 0);
    EXPECT_EQ(storedGroup(), "Proxy");
    EXPECT_EQ(page->tabView()->grid()->groupName(), "Proxy");
    // The empty state may not exist yet; missing and hidden both count as not shown.
    const QWidget* empty = page->tabView()->emptyState();
    EXPECT_TRUE(!empty || !empty->isVisible());
}

TEST_F(ProxiesViewTest, ATabTapStoresTheGroupWithoutRebuildingTheController) {
    ProxiesView* page = open();
    // Taken before the tap: the count must be the same afterwards, so the tap has to move the
    // existing controller instead of building a new one.
    const int builds = page->tabView()->controllerBuilds();
    ProxyTabRow* row = page->tabView()->strip()->row();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->tabRect(2).center().toPoint());
    pump();
    EXPECT_EQ(storedGroup(), "Games");
    EXPECT_EQ(page->tabView()->grid()->groupName(), "Games");
    EXPECT_EQ(page->tabView()->controllerBuilds(), builds);
}

TEST_F(ProxiesViewTest, SearchDropsTabsAndStoresNothingUntilTheUserPicks) {
    // Stored before the page opens, so the page must start on tab 1 instead of storing the first
    // group.
    container->holder(proxiesActionProvider).updateCurrentGroupName("Streaming");
    ProxiesView* page = open();
    EXPECT_EQ(page->tabView()->currentIndex(), 1);
    // The members of Proxy and Streaming do not contain this text, so one tab is left. It becomes
    // current without being picked, which must not replace Streaming in the profile.
    search(page, "games node 1");
    EXPECT_EQ(page->tabView()->tabNames(), std::vector<std::string>{"Games"});
    EXPECT_EQ(storedGroup(), "Streaming");  // the rebuild by filtering stores nothing
    search(page, "nothing matches");
    EXPECT_TRUE(page->tabView()->emptyState()->isVisible());
    EXPECT_EQ(storedGroup(), "Streaming");
    // Shared HK is a member of all three groups, so every tab comes back and index 2 is Games
    // again.
    search(page, "shared");
    EXPECT_EQ(page->tabView()->tabNames().size(), 3u);
    page->tabView()->selectTab(2);  // a tab the user picks is stored
    EXPECT_EQ(storedGroup(), "Games");
    // Leaves Streaming as the one tab, so that after the search index 2 has to be found again from
    // the stored group.
    search(page, "streaming");
    page->scaffold()->handleExitSearching();
    pump();
    EXPECT_EQ(page->tabView()->tabNames().size(), 3u);
    EXPECT_EQ(page->tabView()->currentIndex(), 2);  // the stored group comes back
    EXPECT_EQ(storedGroup(), "Games");
}

TEST_F(ProxiesViewTest, TheMoreButtonAppearsOnlyWhileTheStripOverflows) {
    ProxiesView* page = open();
    ProxyTabStrip* strip = page->tabView()->strip();
    ProxyTabRow* row = strip->row();
    // Measured once while the page is wide and compared at the other widths too, so a tab that
    // moves or shrinks is noticed.
    const QRectF last = row->tabRect(row->count() - 1);
    const auto& style = ProxyTabStrip::kStyle;
    EXPECT_FALSE(strip->overflows());
    EXPECT_FALSE(strip->moreButton()->isVisible());
    EXPECT_EQ(row->width(), int(std::ceil(last.right() + style.sidePadding)));
    page->resize(200, 800);
    pump();
    EXPECT_TRUE(strip->overflows());
    EXPECT_TRUE(strip->moreButton()->isVisible());
    // The row's end makes room for the button; the tabs stay where they were.
    EXPECT_EQ(row->tabRect(row->count() - 1), last);
    EXPECT_EQ(row->width(), int(std::ceil(last.right() + style.overflowRightPadding)));
    page->resize(1000, 800);
    pump();
    EXPECT_FALSE(strip->moreButton()->isVisible());
    EXPECT_EQ(row->width(), int(std::ceil(last.right() + style.sidePadding)));
}

// The more button's arrow follows the layout while the page stays open.
TEST_F(ProxiesViewTest, TheMoreButtonFollowsTheLayoutMode) {
    ProxiesView* page = open();
    ProxyTabStrip* strip = page->tabView()->strip();
    // The window goes wide, narrow and wide again, so an icon chosen once when the strip is built
    // would fail at 500.
    const struct {
        double width;
        const char* icon;
    } cases[] = {{1200, "chevron_right"}, {500, "expand_more"}, {900, "chevron_right"}};
    for (const auto& c : cases) {
        container->holder(viewSizeProvider).setState(Size{c.width, 800});
        pump();
        EXPECT_EQ(strip->moreButton()->iconName(), QString::fromLatin1(c.icon)) << c.width;
    }
}

// The grid's scroll bar shows only while its cards do not fit, whichever size
// the page had first.
TEST_F(ProxiesViewTest, TheScrollBarShowsOnlyWhileTheCardsDoNotFit) {
    ProxiesView* page = open();
    ProxyGroupView* grid = page->tabView()->grid();
    ASSERT_GT(grid->maxScroll(), 0);
    EXPECT_TRUE(grid->verticalScrollBar()->isVisible());
    page->resize(1000, 20000);
    pump();
    EXPECT_EQ(grid->maxScroll(), 0);
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
    page->resize(1000, 800);
    pump();
    EXPECT_TRUE(grid->verticalScrollBar()->isVisible());
    // Fewer cards at the same size: a search that leaves one row.
    search(page, "proxy node 39");
    // Asks for the grid again, because the search may have changed the tabs and the old pointer
    // need not be the one shown.
    grid = page->tabView()->grid();
    EXPECT_EQ(grid->maxScroll(), 0);
    EXPECT_FALSE(grid->verticalScrollBar()->isVisible());
}

TEST_F(ProxiesViewTest, LocatePutsTheSelectedRowEightBelowTheTop) {
    ProxiesView* page = open();
    ProxyGroupView* grid = page->tabView()->grid();
    ASSERT_GT(grid->maxScroll(), 0);
    container->holder(profilesActionProvider).updateCurrentSelectedMap("Proxy", "Proxy node 30");
    page->locateButton()->click();
    elapse(400ms);
    const auto columns = container->read(proxiesColumnsProvider);
    const double h = grid->geometry().itemHeight;
    // The integer division gives the row: with 4 columns, node 30 is in row 7, whose top is padTop
    // plus 7 times the card height and its gap of 8.
    const double rowTop = ProxyGridGeometry::padTop + double(30 / columns) * (h + 8);
    // Rows near the end cannot reach the top, so the expected offset is capped at the largest
    // scroll.
    EXPECT_EQ(grid->scrollOffset(), std::min(int(std::lround(rowTop - 8)), grid->maxScroll()));
    // The first row lands at 8.
    container->holder(profilesActionProvider).updateCurrentSelectedMap("Proxy", "Proxy node 0");
    page->locateButton()->click();
    elapse(400ms);
    EXPECT_EQ(grid->scrollOffset(), 8);
}

TEST_F(ProxiesViewTest, TheFloatingTestIgnoresPressesWhileAnimatingAndComesBackAfterTheTest) {
    ProxiesView* page = open();
    clock.setAnimationsEnabled(true);
    // One held call for each of the 41 members of Proxy keeps the test running until the calls are
    // released below.
    for (int i = 0; i < 41; ++i) core.hold("getDelay");
    core.answerAlways("getDelay", Delay{"", "", 30});
    DelayTestButton* fab = page->delayTestButton();
    fab->healthcheck();
    EXPECT_TRUE(fab->isAnimating());
    fab->healthcheck();  // ignored
    pump();
    // A second accepted press would have sent calls beyond these 41.
    EXPECT_EQ(core.count("getDelay"), 41);
    // Longer than the button's way out. The calls are still open, so it has to stay gone after its
    // animation ends.
    elapse(500ms);
    EXPECT_FALSE(fab->isAnimating());
    EXPECT_NEAR(fab->presence(), 0, 0.01);
    while (core.release("getDelay")) pump();
    elapse(500ms);
    EXPECT_NEAR(fab->presence(), 1, 0.01);
    EXPECT_EQ(core.count("getDelay"), 41);
}

TEST_F(ProxiesViewTest, TheListLayoutTakesLocateAndTheFloatingButtonAwayAtOnce) {
    ProxiesView* page = open();
    EXPECT_TRUE(page->locateButton()->isVisible());
    EXPECT_TRUE(page->delayTestButton()->isVisible());
    // Nothing is pumped between the update and the checks, so the page has to switch its parts
    // inside the update itself.
    container->holder(proxiesStyleSettingProvider).update([](ProxiesStyleProps p) {
        p.type = ProxiesType::list;
        return p;
    });
    // Locate is removed together with the tabs, so callers must expect null here, while the delay
    // test button stays as an object and is merely hidden.
    EXPECT_EQ(page->locateButton(), nullptr);
    EXPECT_FALSE(page->delayTestButton()->isVisible());
    EXPECT_EQ(page->tabView(), nullptr);
    ASSERT_NE(page->listView(), nullptr);
    container->holder(proxiesStyleSettingProvider).update([](ProxiesStyleProps p) {
        p.type = ProxiesType::tab;
        return p;
    });
    ASSERT_NE(page->locateButton(), nullptr);
    EXPECT_TRUE(page->locateButton()->isVisible());
    EXPECT_NE(page->tabView(), nullptr);
}

TEST_F(ProxiesViewTest, TheProvidersEntryFollowsTheCore) {
    ProxiesView* page = open();
    EXPECT_EQ(page->menuLabels(), QStringList{QStringLiteral("Settings")});
    ExternalProvider provider;
    provider.name = "remote";
    provider.type = "Proxy";
    provider.vehicleType = "HTTP";
    // The entry depends on what the core reports: one provider adds it, and the empty list further
    // down takes it away again.
    core.answer("getExternalProviders", std::vector<ExternalProvider>{provider});
    finish(container->holder(providersProvider).syncProviders());
    EXPECT_EQ(page->menuLabels(), (QStringList{QStringLiteral("Settings"), QStringLiteral("Providers")}));
    core.answer("getExternalProviders", std::vector<ExternalProvider>{});
    finish(container->holder(providersProvider).syncProviders());
    EXPECT_EQ(page->menuLabels(), QStringList{QStringLiteral("Settings")});
}

TEST_F(ProxiesViewTest, ABigGroupBuildsOnlyTheCardsInView) {
    std::vector<Proxy> many;
    for (int i = 0; i < 20000; ++i) many.push_back(proxy("n" + std::to_string(i)));
    setGroups({group("Big", GroupType::Selector, many)});
    ProxiesView* page = open();
    ProxyGroupView* grid = page->tabView()->grid();
    const std::size_t inView = grid->liveCards().size();
    EXPECT_GT(inView, 0u);
    EXPECT_LT(inView, 100u);
    grid->jumpTo(grid->maxScroll());
    EXPECT_LT(grid->liveCards().size(), 100u);
    // n19999 is the last of 20000 counted from 0, so the live cards must have moved to the end
    // along with the scroll.
    EXPECT_EQ(grid->liveCards().back()->data().proxy.name, "n19999");
}

}  // namespace
}  // namespace tessarin
