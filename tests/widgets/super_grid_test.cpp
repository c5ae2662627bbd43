/*
 * Checks the ordering and placement functions directly, then drives a SuperGrid with synthetic
 * mouse events on a hand-moved clock. The fixture fills the grid with numbered tiles, so a reading
 * of currentChildren() gives the order the owner would see. A drag is a press, a small move and a
 * rest over other tiles; the order is saved on release, and a settle phase follows before the
 * owner is told. make() has to come first in a test, because the helpers use the grid it creates.
 */
#include "manual_clock.h"
#include "widgets/super_grid.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

TEST(SuperGridOrder, DraggedItemTakesTheHoveredPlace) {
    const std::vector<int> start{0, 1, 2, 3};
    // Item 1 onto item 3 gives 2, 3, 1, 4; item 4 onto item 2 gives 1, 4, 2, 3.
    EXPECT_EQ(moveInOrder(start, 0, 0, 2), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(moveInOrder(start, 3, 3, 1), (std::vector<int>{0, 3, 1, 2}));
    // A move onto its own place changes nothing, and neither does a target of 7, which lies
    // outside the four places.
    EXPECT_EQ(moveInOrder(start, 0, 0, 0), start);
    EXPECT_EQ(moveInOrder(start, 0, 0, 7), start);
}

TEST(SuperGridPreview, PlacesLikeTheGrid) {
    // Width 312, spacing 12: columns step 104, an item of one column is 92 wide.
    auto places = skylinePlaces(312, {{92, 10}, {92, 20}, {92, 30}, {92, 5}}, 12, 0);
    // The first three items fill the columns to 10, 20 and 30, so the fourth goes to the lowest
    // level, 10 in the first column.
    EXPECT_EQ(places, (std::vector<QPointF>{{0, 0}, {104, 0}, {208, 0}, {0, 10}}));
    // Columns at 100, 60, 60: a two-column item goes right at 60, not left at 100.
    places = skylinePlaces(312, {{92, 100}, {92, 60}, {92, 60}, {196, 5}}, 12, 0);
    // A two-column item is 2 x 92 + 12 = 196 wide and rests on the higher of the columns it
    // covers: 100 at the left, 60 one step to the right.
    EXPECT_EQ(places[3], QPointF(104, 60));
    // About equal levels: the first wins.
    places = skylinePlaces(312, {{92, 10.5}, {92, 10}, {92, 10}, {92, 1}}, 12, 0);
    // Level 10 is lower than 10.5, but the two count as equal, so the item stays in the leftmost
    // column.
    EXPECT_EQ(places[3], QPointF(0, 10.5));
    // An order needing more height than before still stacks without overlap.
    places = skylinePlaces(100, {{100, 500}, {100, 500}, {100, 500}}, 0, 4);
    // With a gap of 4 each item starts 504 below the one before it.
    EXPECT_EQ(places, (std::vector<QPointF>{{0, 0}, {0, 504}, {0, 1008}}));
    // Wider than the grid: no place.
    places = skylinePlaces(100, {{150, 10}}, 0, 0);
    // An item that doesn't fit keeps its entry in the result, with an infinite y, so the indexes
    // still match those of the sizes.
    EXPECT_TRUE(std::isinf(places[0].y()));
}

class Tile : public QWidget {
public:
    explicit Tile(int number) : number(number) {}
    QSize sizeHint() const override { return {10, 40}; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 200)); }
    int number;
};

// Holds the grid under test along with what its owner callback has seen.
class SuperGridTest : public test::ManualClockTest {
protected:
    // Builds a grid of one-column tiles numbered from 1. Without a parent the fixture owns and
    // shows it; with one, the parent deletes it and the test has to show it.
    void make(int count, QWidget* parent = nullptr) {
        std::vector<SuperGridItem> items;
        for (int i = 1; i <= count; ++i) items.push_back({new Tile(i), 1});
        SuperGrid::Options options;
        options.metrics = {4, 0, 0};
        options.onUpdate = [this] {
            ++updates;
            // The first update arrives while the constructor is still running and grid is null, so
            // it is counted but no order can be read.
            if (grid) seenOnUpdate = numbers();
        };
        double draw = 0;
        // Replaces chance with a repeatable series of about 0.2, 0.4, 0.6 and so on, wrapped below
        // 1. The comma operator returns the wrapped value, not the running sum.
        options.random = [draw]() mutable { return draw += 0.2, std::fmod(draw, 1.0); };
        options.debouncer = &debouncer;
        // After owned.reset() the pointer would still hold the address of the destroyed grid, and
        // the callback would read through it.
        grid = nullptr;  // onUpdate runs inside the constructor
        grid = new SuperGrid(std::move(items), options, parent);
        if (!parent) owned.reset(grid);
        // Four columns of 100 with 8 left over at the right, and 8 above tiles of height 40. That
        // puts the centre of the first tile at (50, 28), as cell() returns it.
        grid->resize(408, 48);
        if (!parent) grid->show();
    }

    std::vector<int> numbers() const {
        std::vector<int> out;
        // The cast holds because the tests put nothing but Tiles into the grid.
        for (const auto& item : grid->currentChildren()) out.push_back(static_cast<Tile*>(item.content)->number);
        return out;
    }

    // The centre of the tile in column `column`, in the grid's coordinates.
    static QPointF cell(int column) { return {column * 100.0 + 50, 28}; }

    // Sends the event straight to the grid, so it is handled before the call returns.
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, grid->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &event);
    }
    void press(QPointF pos) { mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton); }
    void moveTo(QPointF pos) { mouse(QEvent::MouseMove, pos, Qt::LeftButton); }
    // The button state of a release is the one after the event, hence no button.
    void release(QPointF pos) { mouse(QEvent::MouseButtonRelease, pos, Qt::NoButton); }

    // Moves in frames of 16 ms until the total is reached, so 200 ms becomes 13 frames or 208 ms.
    // Events queued by those frames are delivered at the end.
    void run(std::chrono::milliseconds total) {
        for (auto t = 0ms; t < total; t += 16ms) advance(16ms);
        QCoreApplication::processEvents();
    }
    void settle() {
        // Stops after 400 frames, or 6.4 s, so a spring that doesn't come to rest fails the test
        // instead of hanging it.
        for (int frame = 0; frame < 400 && grid->isSettling(); ++frame) advance(16ms);
        ASSERT_FALSE(grid->isSettling());
    }
    // Leaves the button down, so the caller has to release. The move of 12 pixels starts the drag
    // over the item's own place before any hover.
    void drag(int from, std::vector<int> hovers) {
        press(cell(from));
        moveTo(cell(from) + QPointF(0, 12));
        for (int h : hovers) {
            moveTo(cell(h));
            run(320ms);  // rest, then the glide
            run(320ms);
        }
    }

    // Declared before owned and therefore destroyed after it, because the grid was given a pointer
    // to it.
    Debouncer debouncer{scheduler};
    SuperGrid* grid = nullptr;
    std::unique_ptr<SuperGrid> owned;
    int updates = 0;
    std::vector<int> seenOnUpdate;
};

TEST_F(SuperGridTest, DragOntoAnItemReordersAfterTheSettle) {
    const struct {
        int from;
        int onto;
        std::vector<int> expected;
    } cases[] = {{0, 2, {2, 3, 1, 4}}, {3, 1, {1, 4, 2, 3}}};
    for (const auto& c : cases) {
        make(4);
        EXPECT_EQ(updates, 1);
        // Dragging 0 over 2 moves the hovered tile one column left, by -100; dragging 3 over 1
        // moves it right, by 100.
        drag(c.from, {c.onto});
        EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4})) << "only saved on release";
        // The others glided: the hovered tile now stands where the dragged one was.
        EXPECT_EQ(grid->translationOf(c.onto), QPointF((c.from - c.onto) > 0 ? 100 : -100, 0));
        release(cell(c.onto));
        EXPECT_EQ(numbers(), c.expected) << "new order before the settle ends";
        EXPECT_TRUE(grid->isSettling());
        settle();
        EXPECT_EQ(numbers(), c.expected);
        EXPECT_EQ(seenOnUpdate, c.expected);
        // One update came from the constructor and one from the finished drop.
        EXPECT_EQ(updates, 2);
        EXPECT_EQ(grid->translationOf(0), QPointF());
        // The old grid goes before the next make(), and the count restarts so that each case sees
        // its own two updates.
        owned.reset();
        updates = 0;
    }
}

TEST_F(SuperGridTest, Resting_briefly_then_moving_on_reorders_only_to_the_last) {
    make(4);
    press(cell(0));
    moveTo(cell(0) + QPointF(0, 12));
    moveTo(cell(1));
    run(200ms);
    // 208 ms over column 1 is too short a rest to reorder anything.
    EXPECT_EQ(grid->order(), (std::vector<int>{0, 1, 2, 3}));
    moveTo(cell(3));
    run(320ms);
    run(320ms);
    // The order holds indexes from 0, the tiles are numbered from 1: {1, 2, 3, 0} is read below as
    // 2, 3, 4, 1.
    EXPECT_EQ(grid->order(), (std::vector<int>{1, 2, 3, 0}));
    release(cell(3));
    settle();
    EXPECT_EQ(numbers(), (std::vector<int>{2, 3, 4, 1}));
}

TEST_F(SuperGridTest, ReleaseWithoutHoverReturnsTheCopyAndStillTellsTheOwner) {
    make(4);
    press(cell(1));
    moveTo(cell(1) + QPointF(0, 30));
    release(cell(1) + QPointF(0, 30));
    ASSERT_TRUE(grid->isSettling());
    // The copy starts from where it was dropped: column 1 begins at x = 100, and the pointer had
    // moved 30 down.
    EXPECT_EQ(grid->settleCopyOffset(), QPointF(100, 30));
    settle();
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4}));
    // The owner is told even though the order is the same as before.
    EXPECT_EQ(updates, 2);
}

TEST_F(SuperGridTest, TransformCompleterFinishesBeforeDragsAndWhenTheSpringEnds) {
    make(4);
    auto idle = grid->isTransformCompleter();
    EXPECT_FALSE(idle.isFinished()) << "on a later turn, not at once";
    QCoreApplication::processEvents();
    ASSERT_TRUE(idle.isFinished());
    EXPECT_TRUE(idle.result());

    drag(0, {2});
    release(cell(2));
    // Asked for during the settle, this future has to wait for the spring.
    auto settling = grid->isTransformCompleter();
    int frames = 0;
    while (!settling.isFinished() && frames++ < 400) {
        // As long as the future is open the grid must still be settling, so neither may end a
        // frame before the other.
        EXPECT_TRUE(grid->isSettling());
        advance(16ms);
    }
    ASSERT_TRUE(settling.isFinished());
    EXPECT_FALSE(grid->isSettling());
    EXPECT_EQ(numbers(), (std::vector<int>{2, 3, 1, 4}));
    // The copy springs past its slot and back; it took far longer than one frame.
    EXPECT_GT(frames, 20);
    EXPECT_TRUE(grid->isTransformCompleter().isFinished());
}

TEST_F(SuperGridTest, BadgeTakesAClickOutsideItsItem) {
    make(4);
    QWidget* first = grid->currentChildren()[0].content;
    DeleteBadge* badge = grid->badgeOf(first);
    ASSERT_NE(badge, nullptr);
    // A Qt widget is clipped to its parent and gets no clicks beyond it, so a badge that overhangs
    // its item has to be a child of the grid.
    EXPECT_EQ(badge->parentWidget(), grid);
    EXPECT_EQ(badge->size(), QSize(24, 24));
    const QRect item(first->mapTo(grid, QPoint(0, 0)), first->size());
    EXPECT_EQ(badge->geometry().topRight(), item.topRight() + QPoint(8, -8));
    // Two pixels in from the badge's top right corner, which is 6 to the right of the item and 6
    // above it.
    const QPoint outside(badge->geometry().right() - 2, badge->geometry().top() + 2);
    ASSERT_FALSE(item.contains(outside));
    ASSERT_EQ(grid->childAt(outside), badge);
    // mouseClick expects the position in the badge's own coordinates.
    QTest::mouseClick(badge, Qt::LeftButton, {}, badge->mapFrom(grid, outside));
    run(320ms);
    run(320ms);
    EXPECT_EQ(numbers(), (std::vector<int>{2, 3, 4}));
}

TEST_F(SuperGridTest, TwoQuickDeletionsRemoveExactlyTheClickedItems) {
    make(4);
    // Both widgets are looked up before the first click, since positions may shift once a tile
    // goes.
    QWidget* one = grid->currentChildren()[0].content;
    QWidget* three = grid->currentChildren()[2].content;
    const auto painted = [&](int column) { return grid->grab().toImage().pixelColor(cell(column).toPoint()); };
    EXPECT_EQ(painted(0), QColor(0, 0, 200)) << "items are painted from their snapshots";
    QTest::mouseClick(grid->badgeOf(one), Qt::LeftButton);
    advance(16ms);
    QTest::mouseClick(grid->badgeOf(three), Qt::LeftButton);
    // A drag is refused while items are going.
    press(cell(1));
    moveTo(cell(1) + QPointF(0, 30));
    // An index of -1 means that no drag has begun.
    EXPECT_EQ(grid->dragIndex(), -1);
    release(cell(1) + QPointF(0, 30));
    run(300ms);
    EXPECT_NE(painted(0), QColor(0, 0, 200)) << "faded out";
    for (int i = 0; i < 4; ++i) run(320ms);
    // Removal has to follow the widget and not the position: after tile 1 is gone, index 2 of {2,
    // 3, 4} would be tile 4 instead of 3.
    EXPECT_EQ(numbers(), (std::vector<int>{2, 4}));
    EXPECT_EQ(seenOnUpdate, (std::vector<int>{2, 4}));
}

TEST_F(SuperGridTest, DeletingTheLastItemLeavesNothing) {
    make(1);
    QTest::mouseClick(grid->badgeOf(grid->currentChildren()[0].content), Qt::LeftButton);
    run(320ms);
    run(320ms);
    EXPECT_TRUE(grid->currentChildren().empty());
    EXPECT_TRUE(seenOnUpdate.empty());
    // The recorded order is also empty before any update, so this count is what proves that the
    // owner was told.
    EXPECT_EQ(updates, 2);
    // The grid takes new items afterwards.
    grid->handleAdd({new Tile(9), 2});
    EXPECT_EQ(numbers(), (std::vector<int>{9}));
    EXPECT_EQ(grid->length(), 1);
}

TEST_F(SuperGridTest, ShakeSwingsAllItemsOnOneClockWithTheirOwnAmplitude) {
    make(4);
    run(60ms);
    for (int i = 0; i < 4; ++i) {
        const double a = grid->shakeAngle(i);
        EXPECT_LE(std::abs(a), 0.012);
        EXPECT_GT(std::abs(a), 0.0);
        // One clock: every item leans the same way.
        EXPECT_EQ(std::signbit(a), std::signbit(grid->shakeAngle(0)));
    }
    // A shared amplitude would give both items the same angle at the same instant.
    EXPECT_NE(grid->shakeAngle(0), grid->shakeAngle(1));
}

TEST_F(SuperGridTest, AutoScrollOnlyInsideAScrollArea) {
    make(4);
    QSignalSpy alone(grid, &SuperGrid::scrolledBy);
    press(cell(0));
    // Far below the grid, yet without a scroll area there is nothing to scroll.
    moveTo(cell(0) + QPointF(0, 900));
    release(cell(0) + QPointF(0, 900));
    settle();
    EXPECT_EQ(alone.count(), 0);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4}));
    owned.reset();

    QScrollArea area;
    auto* page = new QWidget;
    page->resize(408, 2000);
    // The scroll area takes ownership of the page and the page owns the second grid, so owned
    // stays empty from here on.
    area.setWidget(page);
    area.resize(420, 200);
    make(4, page);
    grid->show();
    area.show();
    QSignalSpy spy(grid, &SuperGrid::scrolledBy);
    press(cell(0));
    moveTo(cell(0) + QPointF(0, 12));
    // y = 328 lies below the 200 high area, so this one move causes the first scroll step.
    moveTo(cell(0) + QPointF(0, 300));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_GT(spy.first().first().toInt(), 0);
    // Held at the edge, it goes on scrolling without further moves.
    run(200ms);
    EXPECT_GT(spy.count(), 3);
    release(cell(0) + QPointF(0, 300));
    // Counted after the release, so any later step would show up as a difference.
    const int steps = spy.count();
    settle();
    run(200ms);
    EXPECT_EQ(spy.count(), steps) << "stops with the release";
}

}  // namespace
}  // namespace tessarin
