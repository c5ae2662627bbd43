// The list layout: its extent table, the pinned header, folding with its
// automatic scroll, locate, the header test lock, icon styles, row widths
// and the bounded number of live widgets.

#include "views/proxies/proxies_list_view.h"
#include "views_fixture.h"

#include "common/measure.h"
#include "providers/runtime/core_lists.h"
#include "providers/settings/settings_holders.h"
#include "widgets/buttons.h"

#include <QTest>

#include <set>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using Kind = ProxiesListLayout::Kind;

// Tests the list in two layers. The first needs no widgets: it builds ProxiesListLayout tables and
// pinned header states from plain groups and compares them with sums worked out by hand or by
// walkItems. The second opens a ProxiesListView over the fixture's container and fake core,
// changes the unfold set, groups or delays through the container's holders, pumps events, and then
// looks at the live headers and cards. Delay tests are held in the fake core, so that a test can
// look at the state while they run and release them later.
std::vector<Proxy> listMembers(const std::string& prefix, int count) {
    std::vector<Proxy> out;
    for (int i = 0; i < count; ++i) out.push_back(Proxy{prefix + " " + std::to_string(i), "Trojan", std::nullopt});
    return out;
}

// Members are named after their group, such as \"Streaming 6\", so a proxy name is unique over all
// groups and a card can be found by it alone.
Group makeListGroup(const std::string& name, int count) {
    Group g;
    g.name = name;
    g.all = listMembers(name, count);
    // Rule mode shows only groups that say they are not hidden.
    g.hidden = false;
    return g;
}

TEST(ProxiesListLayoutTable, ExtentsAndOffsetsFollowTheFolds) {
    const std::vector<Group> groups{makeListGroup("A", 5), makeListGroup("B", 3), makeListGroup("C", 0)};
    const double H = 70, h = 100;
    // With 2 columns the 5 members of A take (5 + 1) / 2 = 3 rows, the last one half full. B is
    // missing from the unfold set, and C is in it but has no members, so both add only a header
    // and a gap.
    const auto table = ProxiesListLayout::build(groups, {"A", "C"}, 2, H, h);
    // A: header, gap, 3 rows each with its gap; B folded: header, gap; C open but empty.
    const std::vector<Kind> kinds{Kind::header, Kind::gap, Kind::row, Kind::gap, Kind::row, Kind::gap, Kind::row,
                                  Kind::gap,    Kind::header, Kind::gap, Kind::header, Kind::gap};
    ASSERT_EQ(table.itemCount(), int(kinds.size()));
    for (int i = 0; i < int(kinds.size()); ++i) EXPECT_EQ(table.item(i).kind, kinds[std::size_t(i)]) << i;
    const std::vector<double> extents{H, 8, h, 8, h, 8, h, 8, H, 8, H, 8};
    for (int i = 0; i < int(extents.size()); ++i) EXPECT_EQ(table.extentOf(i), extents[std::size_t(i)]) << i;
    // With the numbers put in, a = 70 + 8 + 3 * 108 = 402. The headers thus start at 0, 402 and
    // 480, and the whole list is 402 + 2 * 78 = 558 high.
    const double a = H + 8 + 3 * (h + 8);
    EXPECT_EQ(table.headerOffsets, (std::vector<double>{0, a, a + H + 8}));
    EXPECT_DOUBLE_EQ(table.extent(), a + 2 * (H + 8));
    // Binary search over the starts finds the item at an offset.
    EXPECT_EQ(table.itemAt(0), 0);
    // An offset on a border belongs to the item that starts there: 70 is already the gap, not the
    // header. Offsets past the end give the last item, while negative ones give -1.
    EXPECT_EQ(table.itemAt(H), 1);
    EXPECT_EQ(table.itemAt(H + 8 + 1), 2);
    EXPECT_EQ(table.itemAt(a), 8);
    EXPECT_EQ(table.itemAt(1e9), int(kinds.size()) - 1);
    EXPECT_EQ(table.itemAt(-1), -1);
}

// The list as one entry per item, summed item by item: what the table's
// segments must reproduce.
struct WalkedList {
    std::vector<ProxiesListLayout::Item> items;
    // The extra entry is the full extent of the list, so item i ends at starts[i + 1] even when it
    // is the last one.
    std::vector<double> starts;  // one more at the end
    std::vector<double> headerOffsets;
};

// Deliberately the slow and simple way: one entry for each item and one running sum, with none of
// the table's segments, so an error in the segment arithmetic can't hide in both.
WalkedList walkItems(const std::vector<Group>& groups, const std::set<std::string>& unfolded, int columns, double H,
                     double h) {
    WalkedList out;
    double sum = 0;
    // The start is stored before the extent is added, so each item starts where the one before it
    // ended.
    const auto push = [&](Kind kind, int group, int row, double extent) {
        out.items.push_back({kind, group, row});
        out.starts.push_back(sum);
        sum += extent;
    };
    for (int g = 0; g < int(groups.size()); ++g) {
        out.headerOffsets.push_back(sum);
        push(Kind::header, g, 0, H);
        push(Kind::gap, g, 0, 8);
        if (!unfolded.count(groups[std::size_t(g)].name)) continue;
        const int cols = std::max(1, columns);
        // Rounds up, so a short last row counts as a row: 7 members in 4 columns give (7 + 3) / 4
        // = 2, and no members give 0. The lower bound of 1 on the columns keeps the division from
        // dividing by zero.
        const int rows = (int(groups[std::size_t(g)].all.size()) + cols - 1) / cols;
        for (int r = 0; r < rows; ++r) {
            push(Kind::row, g, r, h);
            // The gap after a row carries that row's number. The gap after the header uses 0, so
            // it equals the gap after row 0 as an Item and only its start tells them apart.
            push(Kind::gap, g, r, 8);
        }
    }
    out.starts.push_back(sum);
    return out;
}

TEST(ProxiesListLayoutTable, SegmentsPlaceEveryItemAsAWalkOverTheItemsDoes) {
    struct Case {
        const char* what;
        std::vector<int> sizes;
        std::set<std::string> unfolded;  // of the names "g0", "g1", ...
        int columns;
        double H, h;
    };
    // The heights have fractions such as 0.25 and 0.125, which a double holds exactly. Sums and
    // products of them come out the same in whatever order they are formed, which the exact
    // comparison of the header offsets relies on.
    const Case cases[] = {
        {"one column", {3, 1, 4}, {"g0", "g1", "g2"}, 1, 70.5, 100.25},
        {"empty groups, open and folded", {0, 5, 0, 2}, {"g0", "g1", "g3"}, 2, 70, 100},
        {"every group folded", {7, 9, 11}, {}, 3, 66.75, 54},
        {"short last rows", {7, 6, 1}, {"g0", "g1", "g2"}, 4, 71.125, 88.5},
        {"more columns than members", {2, 3}, {"g0", "g1"}, 8, 70, 100},
        {"a column count below one is one", {3}, {"g0"}, 0, 70, 100},
        {"no groups", {}, {}, 2, 70, 100},
        {"many rows in one group", {1001, 0, 37}, {"g0", "g2"}, 3, 69.5, 101.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Group> groups;
        for (std::size_t g = 0; g < c.sizes.size(); ++g)
            groups.push_back(makeListGroup("g" + std::to_string(g), c.sizes[g]));
        const auto table = ProxiesListLayout::build(groups, c.unfolded, c.columns, c.H, c.h);
        const WalkedList walked = walkItems(groups, c.unfolded, c.columns, c.H, c.h);
        EXPECT_EQ(table.headerOffsets, walked.headerOffsets);
        EXPECT_DOUBLE_EQ(table.extent(), walked.starts.back());
        // This has to be an ASSERT: the loop below uses the table's count to index the walked
        // items, and a longer table would read past their end.
        ASSERT_EQ(table.itemCount(), int(walked.items.size()));
        for (int i = 0; i < table.itemCount(); ++i) {
            const auto at = std::size_t(i);
            const double start = walked.starts[at];
            const double end = walked.starts[at + 1];
            EXPECT_EQ(table.item(i), walked.items[at]) << i;
            EXPECT_DOUBLE_EQ(table.start(i), start) << i;
            EXPECT_DOUBLE_EQ(table.extentOf(i), end - start) << i;
            // At its start, inside it and just before its end the offset finds it.
            EXPECT_EQ(table.itemAt(start), i) << i;
            EXPECT_EQ(table.itemAt((start + end) / 2), i) << i;
            // An item covers its start but not its end, so a point just short of the end must
            // still be found in it. The smallest extent here is the gap of 8, far more than 0.001.
            EXPECT_EQ(table.itemAt(end - 0.001), i) << i;
        }
        EXPECT_EQ(table.itemAt(-0.5), -1);
        // This also covers the case without groups: the only start is 0 and the count is 0, so
        // itemAt(0) has to give -1.
        EXPECT_EQ(table.itemAt(walked.starts.back()), table.itemCount() - 1);
        EXPECT_EQ(table.itemAt(walked.starts.back() + 1e6), table.itemCount() - 1);
    }
}

TEST(ProxiesListLayoutTable, ThePinnedHeaderIsPushedOverTheLastHeaderAndGap) {
    const double H = 70;
    const std::vector<double> offsets{0, 400, 1000};
    struct Case {
        double x;
        std::int64_t index;
        double push;
    };
    // The header is pushed once the next one is closer than its own height plus a gap, 78 here.
    // For the header at 400 that begins at 322: at 352 the push is 30, at 399 it is 77, and at 400
    // the next header takes over with no push.
    const Case cases[] = {
        {0, 0, 0},                    // at the top: the first group's header
        {100, 0, 0},                  // mid-gap between headers
        {400 - H - 8, 0, 0},          // the push window opens
        {400 - H - 8 + 30, 0, 30},    // inside the push window
        {399, 0, H + 8 - 1},          // one short of the next header
        {400, 1, 0},                  // at the next header: it is pinned, unpushed
        {2000, 2, 0},                 // past the last header: no push
    };
    for (const auto& c : cases) {
        const auto state = pinnedHeaderState(offsets, c.x, H);
        EXPECT_EQ(state.currentIndex, c.index) << c.x;
        EXPECT_DOUBLE_EQ(state.offset, c.push) << c.x;
    }
    // No header is pinned when there are none, or when the offset lies before the first one, as 10
    // does before 50.
    EXPECT_EQ(pinnedHeaderState({}, 10, H).currentIndex, -1);
    EXPECT_EQ(pinnedHeaderState({50}, 10, H).currentIndex, -1);
}

TEST(ProxiesListLayoutTable, HeaderHeightFollowsTheTextScale) {
    Measure normal(TextTheme{}, 1.0);
    Measure large(TextTheme{}, 1.3);
    // Only the text lines grow with the scale. Of the 70 at scale 1.0, 24 + 20 = 44 are text and
    // 26 are fixed, so scale 1.3 gives 57.2 + 26 = 83.2.
    EXPECT_NEAR(listHeaderHeight(normal), 24 + 20 + 4 + 20 + 2, 0.01);
    EXPECT_NEAR(listHeaderHeight(large), 24 * 1.3 + 24 + 20 * 1.3 + 2, 0.01);
}

class ProxiesListViewTest : public test::ViewsTest {
protected:
    // Five groups of 11 members are the base for the tests that set no groups of their own. The
    // style is switched to the list type before any view is opened.
    void SetUp() override {
        ViewsTest::SetUp();
        std::vector<Group> groups;
        for (const std::string& name : {"Proxy", "Streaming", "Games", "Mail", "Final"})
            groups.push_back(makeListGroup(name, 11));
        setGroups(groups);
        container->holder(proxiesStyleSettingProvider).update([](ProxiesStyleProps p) {
            p.type = ProxiesType::list;
            return p;
        });
    }
    // Both the view and its host get the size before they are shown, and the pump lets the layout
    // run, so live widgets and offsets can be read as soon as this returns.
    ProxiesListView* open(QSize size = {800, 600}) {
        auto* view = new ProxiesListView(*container, host.get(), &clock);
        view->resize(size);
        host->resize(size);
        host->show();
        // A child made after its parent was shown needs its own show.
        view->show();
        pump();
        return view;
    }
    // Reads the set stored in the current profile, not the state of a view, so it shows whether a
    // fold was really saved.
    OrderedSet<std::string> unfolded() { return container->read(currentProfileProvider)->unfoldSet; }
    double H() { return listHeaderHeight(); }
    // QTest sends the event to the widget itself, so a click reaches a header's button even where
    // the pinned box lies over it.
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};

TEST_F(ProxiesListViewTest, FoldingStoresTheUnfoldSetAndItSurvivesReopening) {
    ProxiesListView* view = open();
    EXPECT_TRUE(view->liveCards().empty());  // an empty unfold set shows only headers
    EXPECT_EQ(view->liveHeaders().size(), 5u);
    view->handleChange("Streaming");
    pump();
    EXPECT_TRUE(unfolded().contains("Streaming"));
    EXPECT_FALSE(view->liveCards().empty());
    // The first view is gone before the second is made, so the open cards can only come from the
    // set stored in the profile.
    delete view;
    ProxiesListView* again = open();
    EXPECT_FALSE(again->liveCards().empty());
    again->handleChange("Streaming");
    pump();
    EXPECT_FALSE(unfolded().contains("Streaming"));
    EXPECT_TRUE(again->liveCards().empty());
}

TEST_F(ProxiesListViewTest, FoldingALowHeaderFirstBringsItIntoView) {
    // The lambda is called on the spot and its result passed on. Each round starts from the stored
    // set, so the second adds Streaming and keeps Proxy. The two open groups push the header of
    // Games down.
    for (const std::string& name : {"Proxy", "Streaming"}) container->holder(proxiesActionProvider).updateCurrentUnfoldSet([&] {
            auto set = unfolded();
            set.insert(name);
            return set;
        }());
    ProxiesListView* view = open({800, 400});
    ASSERT_GT(view->maxScroll(), 0);
    const double offset = view->groupOffset("Games");
    // Makes sure the header really ends below the viewport of 400; otherwise the scroll checks
    // below would hold without any scrolling.
    ASSERT_GT(offset + H(), view->scrollOffset() + 400);
    // The offset taken before stays valid, because opening Games adds rows only below its header.
    // Nothing is pumped before the checks, so the scroll has to be done when the call returns.
    view->handleChange("Games");
    EXPECT_GE(offset, view->scrollOffset());
    EXPECT_LE(offset + H(), view->scrollOffset() + 400);
    EXPECT_TRUE(unfolded().contains("Games"));
}

TEST_F(ProxiesListViewTest, LocateLandsTheSelectedRowBelowThePinnedHeader) {
    container->holder(proxiesActionProvider).updateCurrentUnfoldSet([&] {
        OrderedSet<std::string> set;
        for (const std::string& name : {"Proxy", "Streaming", "Games"}) set.insert(name);
        return set;
    }());
    // The sixth index is chosen through the profile's selected map, while the group's own field
    // for the selection is left alone.
    container->holder(profilesActionProvider).updateCurrentSelectedMap("Streaming", "Streaming 6");
    ProxiesListView* view = open({800, 400});
    view->scrollToGroupSelected("Streaming");
    elapse(400ms);
    const auto columns = container->read(proxiesColumnsProvider);
    const double h = getItemHeight(ProxyCardType::expand);
    const std::int64_t rows = 6 / columns;
    // The selected row r starts at the group's offset + H + 8 + r * (h + 8). Scrolling to the
    // offset + r * (h + 8) leaves it H + 8 below the top, just under the pinned header and its
    // gap. With 2 columns, r = 6 / 2 = 3 and the target is the offset + 3h + 24; with r = 0 it is
    // the offset itself.
    const double expected = view->groupOffset("Streaming") + 8 + rows * h + (rows - 1) * 8;
    EXPECT_EQ(view->scrollOffset(), std::min(int(std::lround(expected)), view->maxScroll()));
    // The row with the selected proxy starts right under the pinned box.
    ProxyCard* selected = nullptr;
    for (ProxyCard* card : view->liveCards())
        if (card->data().proxy.name == "Streaming 6") selected = card;
    ASSERT_NE(selected, nullptr);
    const auto pinned = view->pinnedBox()->geometry();
    // QRect::bottom() is the last pixel row inside the rectangle, so the first free one is one
    // further. The tolerance takes up the rounding of the scroll offset and the heights.
    EXPECT_NEAR(selected->y(), pinned.bottom() + 1, 1.5);
}

TEST_F(ProxiesListViewTest, TheHeaderTestIgnoresASecondPressWhileItRuns) {
    container->holder(proxiesActionProvider).updateCurrentUnfoldSet([&] {
        OrderedSet<std::string> set;
        set.insert("Proxy");
        return set;
    }());
    ProxiesListView* view = open();
    ProxiesListHeader* header = view->liveHeaders().front();
    ASSERT_EQ(header->groupName(), "Proxy");
    // One hold is needed for each of the 11 members, so that the whole group test stays open.
    for (int i = 0; i < 11; ++i) core.hold("getDelay");
    auto first = header->delayTestGroup();
    pump();
    EXPECT_TRUE(header->isTesting());
    auto second = header->delayTestGroup();
    // The second call comes back already finished and sends nothing: the count stays at the 11
    // calls of the first.
    EXPECT_TRUE(second.isFinished());
    EXPECT_EQ(core.count("getDelay"), 11);
    while (core.release("getDelay")) pump();
    EXPECT_TRUE(first.isFinished());
    EXPECT_FALSE(header->isTesting());
    (void)header->delayTestGroup();
    pump();
    // With the first test done, the lock is gone and a new test asks for all 11 members again,
    // which makes 22.
    EXPECT_EQ(core.count("getDelay"), 22);
}

// Headers are reused for other groups as the list scrolls: a running test
// locks its group, whichever header shows it, and no other group.
TEST_F(ProxiesListViewTest, TheTestLockFollowsTheGroupAcrossRecycledHeaders) {
    std::vector<Group> groups;
    // With 40 open members each, the groups are much higher than the viewport of 300, so the
    // header of Proxy is long out of view when Final is reached.
    for (const std::string& name : {"Proxy", "Streaming", "Games", "Mail", "Final"}) groups.push_back(makeListGroup(name, 40));
    setGroups(groups);
    container->holder(proxiesActionProvider).updateCurrentUnfoldSet([&] {
        OrderedSet<std::string> set;
        for (const auto& g : groups) set.insert(g.name);
        return set;
    }());
    ProxiesListView* view = open({800, 300});
    // Looks the header up anew each time, since after a scroll the same widget may show another
    // group. Gives null when the group has no visible header.
    const auto headerOf = [&](const std::string& name) -> ProxiesListHeader* {
        // A header of the list itself, not the pinned copy over it.
        for (ProxiesListHeader* header : view->liveHeaders())
            if (header != view->pinnedHeader() && header->groupName() == name && header->isVisible()) return header;
        return nullptr;
    };
    ProxiesListHeader* first = headerOf("Proxy");
    ASSERT_NE(first, nullptr);
    // Both groups' tests are held: Proxy's first, then Final's.
    for (int i = 0; i < 80; ++i) core.hold("getDelay");
    click(first->testButton());
    pump();
    ASSERT_EQ(core.count("getDelay"), 40);

    // Far down, a reused header shows another group, which is free to test.
    view->jumpTo(view->groupOffset("Final"));
    pump();
    ProxiesListHeader* final = headerOf("Final");
    ASSERT_NE(final, nullptr);
    EXPECT_FALSE(final->isTesting());
    // Final starts its own 40 calls while Proxy's 40 are still held, so the lock can't be one flag
    // for the whole list. The count of 80 also uses up the holds made above.
    click(final->testButton());
    pump();
    EXPECT_EQ(core.count("getDelay"), 80);
    // The pinned header is a widget of its own that was not clicked, so it can know of the running
    // test only through the group it shows.
    EXPECT_EQ(view->pinnedHeader()->groupName(), "Final");
    EXPECT_TRUE(view->pinnedHeader()->isTesting()) << "the pinned header shows Final's test";

    // Back at the top, whichever header shows Proxy is still locked.
    view->jumpTo(0);
    pump();
    ProxiesListHeader* again = headerOf("Proxy");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isTesting());
    click(again->testButton());
    pump();
    EXPECT_EQ(core.count("getDelay"), 80) << "no second test of Proxy";
    while (core.release("getDelay")) pump();
    EXPECT_FALSE(headerOf("Proxy")->isTesting());
    // All 80 calls are released by now, so Proxy can be tested again and its 40 members bring the
    // count to 120.
    click(headerOf("Proxy")->testButton());
    pump();
    EXPECT_EQ(core.count("getDelay"), 120);
}

// A press belongs to the group it was made on: a header rebound to another
// group while the button is held folds nothing and tests nothing on release.
TEST_F(ProxiesListViewTest, AReleaseAfterTheHeaderWasReboundDoesNothing) {
    std::vector<std::string> folded;
    ProxiesListHeader::Callbacks callbacks;
    callbacks.onChange = [&](const std::string& name) { folded.push_back(name); };
    // A header on its own, without a list, lets the test rebind it at an exact moment. It is
    // declared after folded, which its callback refers to, so it is destroyed first.
    ProxiesListHeader header(*container, callbacks, host.get(), &clock);
    header.resize(600, int(H()));
    header.bind(makeListGroup("Proxy", 3), true);
    header.show();
    pump();
    const Group other = makeListGroup("Mail", 3);

    QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(40, header.height() / 2));
    // The rebind comes between press and release, as a scroll under a held mouse button would
    // cause it.
    header.bind(other, false);
    QTest::mouseRelease(&header, Qt::LeftButton, {}, QPoint(40, header.height() / 2));
    EXPECT_TRUE(folded.empty());
    // Once pressed on the group it shows, it folds that group.
    click(&header);
    EXPECT_EQ(folded, std::vector<std::string>{"Mail"});

    header.bind(makeListGroup("Proxy", 3), true);
    QAbstractButton* fold = header.foldButton();
    // The fold and test buttons are child widgets that take their own mouse events, so the rule is
    // checked again for each of them.
    QTest::mousePress(fold, Qt::LeftButton, {}, fold->rect().center());
    header.bind(other, true);
    QTest::mouseRelease(fold, Qt::LeftButton, {}, fold->rect().center());
    // Still only the one entry from the full click on Mail; the release on the fold button added
    // none.
    EXPECT_EQ(folded.size(), 1u);
    QTest::mousePress(header.testButton(), Qt::LeftButton, {}, header.testButton()->rect().center());
    header.bind(makeListGroup("Proxy", 3), true);
    QTest::mouseRelease(header.testButton(), Qt::LeftButton, {}, header.testButton()->rect().center());
    pump();
    EXPECT_EQ(core.count("getDelay"), 0);
}

TEST_F(ProxiesListViewTest, IconStylesShapeTheHeader) {
    ProxiesListView* view = open();
    ProxiesListHeader* header = view->liveHeaders().front();
    struct Case {
        ProxiesIconStyle style;
        bool square;
        bool shown;
    };
    for (const Case& c : {Case{ProxiesIconStyle::none, false, false}, Case{ProxiesIconStyle::standard, true, true},
                          Case{ProxiesIconStyle::icon, false, true}}) {
        container->holder(proxiesStyleSettingProvider).update([&](ProxiesStyleProps p) {
            p.iconStyle = c.style;
            return p;
        });
        // The same header is read after each change with no pump in between, so it has to take on
        // the new style during the update itself.
        EXPECT_EQ(header->iconStyle(), c.style);
        const QRectF icon = header->iconRect();
        EXPECT_EQ(!icon.isEmpty(), c.shown) << int(c.style);
        if (c.shown) {
            // The row is the header's height without the padding above and below. The standard
            // style fills it with a square, and the icon style stays 8 lower.
            const double row = header->height() - 2 * ProxiesListView::kStyle.headerPadV;
            EXPECT_NEAR(icon.height(), c.square ? row : row - 8, 0.5);
        }
    }
}

TEST_F(ProxiesListViewTest, TheLastRowKeepsTheWidthOfAFullRow) {
    container->holder(proxiesActionProvider).updateCurrentUnfoldSet([&] {
        OrderedSet<std::string> set;
        set.insert("Proxy");
        return set;
    }());
    ProxiesListView* view = open({800, 900});
    // A set keeps one entry for equal widths, so a size of 1 means that all cards are equally
    // wide. It also fails if no card is live.
    std::set<int> widths;
    for (ProxyCard* card : view->liveCards()) widths.insert(card->width());
    EXPECT_EQ(widths.size(), 1u);
    // Guards the test's own premise: if the column count divided 11, all rows would be full and
    // equal widths would prove nothing. With 3 columns, for example, 2 cards are left for the last
    // row.
    const auto columns = container->read(proxiesColumnsProvider);
    EXPECT_NE(11 % columns, 0);  // the last row is short
}

TEST_F(ProxiesListViewTest, CardsShowTheirDelayAndFollowItThroughReuseAndTheTestUrl) {
    std::vector<Group> groups{makeListGroup("Proxy", 400), makeListGroup("Streaming", 3)};
    // A member that is a group shows the delay of what it selects.
    std::vector<Proxy> members = listMembers("Proxy", 400);
    // The first card of Proxy now stands for the group Streaming, whose selected member is
    // \"Streaming 2\". A delay set for that member must therefore show on the card named
    // \"Streaming\".
    members[0] = Proxy{"Streaming", "Selector", std::nullopt};
    groups[0].all = members;
    groups[1].now = "Streaming 2";
    setGroups(groups);
    container->holder(proxiesActionProvider).updateCurrentUnfoldSet([] {
        OrderedSet<std::string> set;
        set.insert("Proxy");
        return set;
    }());
    const std::string url = container->read(appSettingProvider).testUrl;
    auto& table = container->holder(delayDataSourceProvider);
    // Stored before the view exists and for a proxy far below the first screen, so no live card
    // sees it arrive. The value must be looked up when a card is bound to that proxy.
    table.setDelay(Delay{"Proxy 399", url, 321});
    ProxiesListView* view = open({800, 400});
    const auto cardOf = [&](const std::string& name) -> ProxyCard* {
        for (ProxyCard* card : view->liveCards())
            if (card->data().proxy.name == name) return card;
        return nullptr;
    };
    struct Step {
        std::string name;
        std::optional<std::int64_t> value;
        DelayShow show;
    };
    // The value decides the look: a positive number is a delay, 0 means a test is running and -1 a
    // timeout. No value at all is a fourth state, checked on \"Proxy 2\" below.
    for (const Step& step : std::vector<Step>{{"Proxy 1", 120, DelayShow::value},
                                              {"Proxy 1", 0, DelayShow::testing},
                                              {"Proxy 1", -1, DelayShow::timeout},
                                              {"Streaming 2", 87, DelayShow::value}}) {
        table.setDelay(Delay{step.name, url, step.value});
        pump();
        // Streaming is folded, so \"Streaming 2\" has no card of its own and its delay is looked
        // for on the card of the group.
        const std::string shownBy = step.name == "Streaming 2" ? "Streaming" : step.name;
        ASSERT_NE(cardOf(shownBy), nullptr) << shownBy;
        EXPECT_EQ(cardOf(shownBy)->delay(), step.value) << shownBy;
        EXPECT_EQ(cardOf(shownBy)->delayLook().show, step.show) << shownBy;
    }
    EXPECT_EQ(cardOf("Proxy 2")->delay(), std::nullopt);
    // Cards reused at the end show the delay kept for their new proxy.
    view->jumpTo(view->maxScroll());
    pump();
    ASSERT_NE(cardOf("Proxy 399"), nullptr);
    EXPECT_EQ(cardOf("Proxy 399")->delay(), 321);
    // A reused card must also drop the delay of the proxy it showed before, so the neighbour
    // without a stored value shows none.
    EXPECT_EQ(cardOf("Proxy 398")->delay(), std::nullopt);
    // Another test URL in the settings: the delays kept under it.
    container->holder(appSettingProvider).update([](AppSettingProps a) {
        a.testUrl = "https://example.test/other";
        return a;
    });
    pump();
    // Delays are kept by name and test URL. The 321 was stored under the first URL, so it no
    // longer applies once the settings name another one.
    EXPECT_EQ(cardOf("Proxy 399")->delay(), std::nullopt);
    table.setDelay(Delay{"Proxy 398", "https://example.test/other", 45});
    pump();
    EXPECT_EQ(cardOf("Proxy 398")->delay(), 45);
    EXPECT_EQ(cardOf("Proxy 398")->delayLook().text, QStringLiteral("45 ms"));
}

TEST_F(ProxiesListViewTest, LiveWidgetsStayBoundedByTheViewportWithTwentyThousandProxies) {
    std::vector<Group> groups;
    OrderedSet<std::string> all;
    for (int g = 0; g < 500; ++g) {
        groups.push_back(makeListGroup("group " + std::to_string(g), 40));
        all.insert(groups.back().name);
    }
    setGroups(groups);
    container->holder(proxiesActionProvider).updateCurrentUnfoldSet(all);
    ProxiesListView* view = open({1280, 800});
    const int atTop = view->liveWidgetCount();
    // The lower limit makes sure the view shows something at all; the upper one is far below the
    // 500 * 40 = 20000 proxies.
    EXPECT_GT(atTop, 5);
    EXPECT_LT(atTop, 200);
    // Jumps of less than a screen and of a whole one: the cards that left
    // are rebound where they stand, and what shows is exactly what is live.
    int pool = 0;
    for (int step = 0; step < 50; ++step) {
        // Even steps move by 800, a full viewport, so no card can stay in view. Odd steps move by
        // 592, so some cards stay while others are rebound.
        view->jumpTo(view->scrollOffset() + (step % 2 ? 16 * 37 : 800));
        const std::vector<ProxyCard*> cards = view->liveCards();
        int shownCards = 0, shownHeaders = 0;
        // Counts the visible widgets in the viewport independently of the view's own lists. Hidden
        // children are skipped, since widgets waiting for reuse may stay there. The counts must
        // agree, or a card would be showing that the view no longer tracks.
        for (QWidget* child : view->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isVisible()) continue;
            shownCards += qobject_cast<ProxyCard*>(child) != nullptr;
            shownHeaders += qobject_cast<ProxiesListHeader*>(child) != nullptr;
        }
        ASSERT_EQ(shownCards, int(cards.size())) << step;
        ASSERT_EQ(shownHeaders, int(view->liveHeaders().size())) << step;
        // Names are unique over all groups, so fewer names than cards would mean that two cards
        // show the same proxy.
        std::set<std::string> names;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            names.insert(cards[i]->data().proxy.name);
            ASSERT_TRUE(cards[i]->geometry().intersects(view->viewport()->rect())) << step;
            // In proxy order, each card sits after the one before it.
            if (i > 0 && cards[i]->data().groupName == cards[i - 1]->data().groupName) {
                // Checks reading order: the next card of a group is in a lower row, or in the same
                // row to the right without overlap. QRect::right() is the last column inside, so a
                // left edge beyond it is enough.
                const QRect a = cards[i - 1]->geometry(), b = cards[i]->geometry();
                ASSERT_TRUE(b.top() > a.top() || (b.top() == a.top() && b.left() > a.right())) << step;
            }
        }
        ASSERT_EQ(names.size(), cards.size()) << step;
        // The first steps may still create widgets, so the count at step 10 is the baseline. From
        // then on scrolling has to reuse what is there, with room for two more.
        if (step == 10) pool = view->liveWidgetCount();
        if (step > 10) ASSERT_LE(view->liveWidgetCount(), pool + 2) << step;
    }
    view->jumpTo(view->maxScroll());
    EXPECT_LT(view->liveWidgetCount(), 200);
    // The groups count from 0, so at the end of the scroll the last of the 500 is pinned with
    // index 499.
    EXPECT_EQ(view->pinned()->currentIndex, 499);
}

}  // namespace
}  // namespace tessarin
