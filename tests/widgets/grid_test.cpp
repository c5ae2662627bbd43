/*
 * Checks a grid that places each item at the lowest level where its column span fits, taking the
 * leftmost such place. The tests build up in steps: choosing one origin, placing a whole list
 * without widgets, then the Grid widget with real children. The same example, heights 10, 20 and
 * 30 with a middle span of 2, runs through both placement and widget, so their numbers can be
 * compared. Layout passes are counted to show when the widget does no needless work.
 */
#include "widgets/grid.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace tessarin {
namespace {

// An item with a fixed height at any width.
class Block : public QWidget {
public:
    explicit Block(int h) : h_(h) {}
    // The hint depends on height alone, so expected positions can be added up by hand whatever
    // width the grid hands out.
    QSize sizeHint() const override { return {10, h_}; }

private:
    int h_;
};

TEST(GridOrigin, PlacementTable) {
    const struct {
        const char* name;
        std::vector<double> heights;
        int span;
        GridOrigin expected;
    } cases[] = {
        {"fourth under the first", {10, 20, 30}, 1, {0, 10}},
        {"span 2 beside a short one", {10, 0, 0}, 2, {1, 0}},
        {"lowest level where the span fits", {100, 60, 60}, 2, {1, 60}},
        {"about equal levels: first wins", {10.5, 10, 10}, 1, {0, 10.5}},
        {"full span takes the highest", {5, 40, 20}, 3, {0, 40}},
        {"no run at a low level", {0, 50, 0}, 2, {0, 50}},
    };
    // A span rests on the highest column beneath it. For heights 100, 60, 60 and span 2, the
    // columns from 0 give 100 and those from 1 give 60, so the origin is column 1 at level 60.
    // With 0, 50, 0 both choices give 50 and the first wins.
    for (const auto& c : cases) EXPECT_EQ(gridOrigin(c.heights, c.span), c.expected) << c.name;
}

std::vector<QPointF> place(const std::vector<std::optional<int>>& spans, const std::vector<double>& heights,
                           GridMetrics metrics = {3, 0, 0}, double width = 300, QSizeF* size = nullptr,
                           std::vector<double>* widths = nullptr) {
    // The measuring callback ignores the offered width and looks the height up by item index, so
    // heights needs one entry per span.
    const auto p = placeGridItems(width, metrics, spans, [&](int i, double) { return heights[std::size_t(i)]; });
    if (size) *size = p.size;
    if (widths) *widths = p.widths;
    return p.offsets;
}

TEST(GridPlacement, ItemsGoLowestThenLeftmost) {
    EXPECT_EQ(place({1, 1, 1, 1}, {10, 20, 30, 5})[3], QPointF(0, 10));
    EXPECT_EQ(place({1, 2}, {10, 10})[1], QPointF(100, 0));
    // Column heights 100, 60, 60 then a span-2 item.
    EXPECT_EQ(place({1, 1, 1, 2}, {100, 60, 60, 5})[3], QPointF(100, 60));
    // Spans: above n cut to n, absent counts one.
    std::vector<double> widths;
    QSizeF size;
    const auto offsets = place({7, std::nullopt}, {10, 10}, {3, 0, 0}, 300, &size, &widths);
    // Span 7 is cut to the 3 columns there are and fills 300; the item without a span takes a
    // single column of 100 and lands below it.
    EXPECT_EQ(widths, (std::vector<double>{300, 100}));
    EXPECT_EQ(offsets[1], QPointF(0, 10));
    EXPECT_EQ(size, QSizeF(300, 20));
}

TEST(GridPlacement, SpacingSeparatesItemsAndEndsFlushRight) {
    // Step (300 + 12) / 3 = 104: widths 92 and 196, the last column ending at 300.
    std::vector<double> widths;
    QSizeF size;
    const auto offsets = place({1, 2, 1}, {10, 20, 30}, {3, 12, 8}, 300, &size, &widths);
    // The third item goes under the first: 10 high plus 8 of spacing gives y = 18.
    EXPECT_EQ(offsets, (std::vector<QPointF>{{0, 0}, {104, 0}, {0, 18}}));
    EXPECT_EQ(widths, (std::vector<double>{92, 196, 92}));
    EXPECT_DOUBLE_EQ(offsets[1].x() + widths[1], 300);
    // Each item adds its height and one spacing to its columns, and the last spacing is taken off
    // the total: 18 + 30 + 8 - 8 = 48. An empty list has nothing to take it from, hence -8 below.
    EXPECT_EQ(size, QSizeF(300, 48));
    // Empty with spacing: the computed height is negative.
    place({}, {}, {3, 12, 8}, 300, &size);
    EXPECT_EQ(size.height(), -8);
}

TEST(GridPlacement, NoColumnsOrNoUsableWidthLaysOutNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int columns;
        double width;
    } cases[] = {{0, 300}, {-1, 300}, {3, 0}, {3, -5}, {3, nan}, {3, inf}};
    for (const auto& c : cases) {
        int asked = 0;
        // The callback counts its calls, so the test can show that unusable input is rejected
        // before any item is measured. NaN and infinity need their own cases because a plain check
        // for width <= 0 lets both pass.
        const auto p = placeGridItems(c.width, {c.columns, 0, 0}, {1, 1}, [&](int, double) { return ++asked, 1.0; });
        EXPECT_FALSE(p.laidOut) << c.columns << " " << c.width;
        EXPECT_TRUE(p.offsets.empty());
        EXPECT_EQ(asked, 0);
    }
}

TEST(GridWidget, LaysOutChildrenAndReportsHeightForWidth) {
    Grid grid;
    grid.setCrossAxisCount(3);
    grid.setCrossAxisSpacing(12);
    grid.setMainAxisSpacing(8);
    auto* a = new Block(10);
    auto* b = new Block(20);
    auto* c = new Block(30);
    grid.addItem(a);
    grid.addItem(b, 2);
    grid.addItem(c);
    // The height is asked for before the grid has its size, so it must be computed from the given
    // width alone.
    EXPECT_EQ(grid.heightForWidth(300), 48);
    grid.resize(300, 48);
    grid.show();
    EXPECT_EQ(b->geometry(), QRect(104, 0, 196, 20));
    EXPECT_EQ(c->geometry(), QRect(0, 18, 92, 30));
    EXPECT_EQ(grid.parentData(c)->offset, QPointF(0, 18));
    EXPECT_EQ(toString(*grid.parentData(b)), "crossAxisCellCount=2; mainAxisCellCount=null;");
    EXPECT_FALSE(grid.overflowed());

    // A changed span lays out again; the same span does not.
    const int passes = grid.layoutPasses();
    grid.setSpan(b, 2);
    grid.setCrossAxisCount(3);
    grid.setCrossAxisSpacing(12);
    grid.setMainAxisSpacing(8);
    // Setters given their present value must leave the pass count alone; otherwise code that
    // reapplies its settings would trigger a layout each time.
    EXPECT_EQ(grid.layoutPasses(), passes);
    grid.setSpan(b, 1);
    EXPECT_GT(grid.layoutPasses(), passes);
    EXPECT_EQ(b->geometry().width(), 92);

    // A deleted child leaves the grid.
    delete a;
    EXPECT_EQ(grid.items().size(), 2);
    // The remaining items close up without an explicit relayout, so b moves into the corner that a
    // has left.
    EXPECT_EQ(b->geometry().topLeft(), QPoint(0, 0));
}

TEST(GridWidget, EmptyGridTakesItsMinimumAndLimitsSetOverflow) {
    Grid grid;
    grid.setCrossAxisCount(2);
    grid.setMainAxisSpacing(8);
    grid.setMinimumHeight(4);
    // The computed height is -8, raised to the minimum of 4. Having to adjust it in either
    // direction counts as overflow, as the maximum of 50 does further down.
    EXPECT_EQ(grid.heightForWidth(200), 4);
    grid.resize(200, 4);
    grid.show();
    EXPECT_TRUE(grid.overflowed());

    grid.setMaximumHeight(50);
    grid.addItem(new Block(100));
    EXPECT_EQ(grid.heightForWidth(200), 50);
    EXPECT_TRUE(grid.overflowed());
    grid.setMaximumHeight(QWIDGETSIZE_MAX);
    grid.relayout();
    EXPECT_FALSE(grid.overflowed());
}

// Without columns or width the children keep their last geometry instead of collapsing to nothing.
TEST(GridWidget, ZeroColumnsOrZeroWidthMoveNoChild) {
    Grid grid;
    auto* a = new Block(10);
    grid.addItem(a);
    grid.resize(0, 0);
    grid.show();
    const QRect before = a->geometry();
    const int passes = grid.layoutPasses();
    grid.setCrossAxisCount(2);  // width still zero
    EXPECT_EQ(a->geometry(), before);
    grid.resize(200, 10);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 100, 10));
    grid.setCrossAxisCount(0);
    EXPECT_EQ(a->geometry(), QRect(0, 0, 100, 10));
    EXPECT_EQ(grid.heightForWidth(200), grid.minimumHeight());
    // Only the resize to 200 counts as a pass; the changes made at zero width and with zero
    // columns do not.
    EXPECT_EQ(grid.layoutPasses(), passes + 1);
}

TEST(GridWidget, FollowsItsLayoutsWidth) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new Grid;
    grid->setCrossAxisCount(2);
    grid->addItem(new Block(30));
    grid->addItem(new Block(40), 2);
    layout->addWidget(grid);
    layout->addStretch();
    host.resize(400, 300);
    host.show();
    layout->activate();
    EXPECT_EQ(grid->width(), 400);
    // The layout takes the height from the grid's answer for its width: 30 for the first row plus
    // 40 for the full-width item. The stretch absorbs the rest of the 300, so the grid is not
    // pulled taller.
    EXPECT_EQ(grid->height(), 70);
    EXPECT_EQ(grid->items()[1]->geometry(), QRect(0, 30, 400, 40));
}

}  // namespace
}  // namespace tessarin
