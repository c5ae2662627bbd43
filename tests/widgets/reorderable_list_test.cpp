#include "widgets/reorderable_list.h"

#include "manual_clock.h"
#include "widgets/scopes.h"
#include "widgets/transform_host.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// A plain row of a fixed height that counts the clicks it gets.
class TestRow final : public QWidget {
public:
    explicit TestRow(int index) : index(index) { setObjectName(QString::number(index)); }
    [[nodiscard]] QSize sizeHint() const override { return {200, 56}; }
    int index;
    int clicks = 0;

protected:
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override { ++clicks; }
};

class ReorderableListTest : public test::ManualClockTest {
protected:
    ReorderableListTest() {
        list.resize(360, 400);
        list.show();
    }
    void build(int count) { list.setCount(count); }

    // Sends a mouse event at a global position to the widget.
    static void send(QWidget* to, QEvent::Type type, QPoint global) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::MouseButtons(Qt::NoButton) : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(to->mapFromGlobal(global)), QPointF(global), button, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(to, &event);
    }
    [[nodiscard]] QPoint centreOf(int index) const {
        QWidget* row = list.rowAt(index);
        return row->mapToGlobal(row->rect().center());
    }
    [[nodiscard]] QStringList order() const {
        QStringList names;
        for (int i = 0; i < list.count(); ++i) names << list.rowAt(i)->objectName();
        return names;
    }
    // Press and hold on a row until the drag starts; the row keeps the pointer.
    QWidget* hold(int index) {
        QWidget* row = list.rowAt(index);
        send(row, QEvent::MouseButtonPress, centreOf(index));
        advance(500ms);
        return row;
    }

    ReorderableList list{[](int index) { return new TestRow(index); },
                         ReorderableList::Options{.scheduler = &scheduler, .clock = &clock}};
};

TEST_F(ReorderableListTest, RowsReplacedByANewCountLeaveTheScreenAtOnce) {
    build(3);
    QPointer<QWidget> old = list.rowAt(0);
    build(1);
    ASSERT_TRUE(old);  // deleted later: the caller may be one of the rows
    EXPECT_FALSE(old->isVisible());
    EXPECT_TRUE(list.rowAt(0)->isVisible());
}

TEST_F(ReorderableListTest, AHeldRowIsDroppedAtItsFinalPosition) {
    struct Case {
        const char* name;
        int from;
        int over;        // the row whose centre the pointer is taken to
        int dy;          // and this far below it
        int to;          // -1: no re-order
        QStringList after;
    };
    for (const Case& c : {Case{"first below the third", 0, 2, 10, 2, {"1", "2", "0"}},
                          Case{"third above the first", 2, 0, -10, 0, {"2", "0", "1"}},
                          Case{"a small move stays", 1, 1, 12, -1, {"0", "1", "2"}}}) {
        SCOPED_TRACE(c.name);
        build(3);
        QSignalSpy reordered(&list, &ReorderableList::reordered);
        const QPoint target = centreOf(c.over) + QPoint(0, c.dy);
        auto* row = static_cast<TestRow*>(hold(c.from));
        ASSERT_TRUE(list.isDragging());
        send(row, QEvent::MouseMove, target);
        send(row, QEvent::MouseButtonRelease, target);
        EXPECT_FALSE(list.isDragging());
        EXPECT_EQ(list.dragProxy(), nullptr);
        EXPECT_EQ(order(), c.after);
        EXPECT_EQ(row->clicks, 0);  // the drop is no click
        if (c.to < 0) {
            EXPECT_EQ(reordered.count(), 0);
        } else {
            ASSERT_EQ(reordered.count(), 1);
            EXPECT_EQ(reordered.front(), QVariantList({c.from, c.to}));
        }
        // The rows stand in their new order, top to bottom.
        for (int i = 1; i < list.count(); ++i) EXPECT_LT(list.rowAt(i - 1)->y(), list.rowAt(i)->y());
    }
}

TEST_F(ReorderableListTest, TheDraggedCopyIsTheDecoratedRowAndTheGapTravels) {
    build(3);
    auto* row = static_cast<TestRow*>(list.rowAt(0));
    send(row, QEvent::MouseButtonPress, centreOf(0));
    advance(499ms);
    EXPECT_FALSE(list.isDragging());
    advance(1ms);
    ASSERT_TRUE(list.isDragging());
    TransformHost* proxy = list.dragProxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(static_cast<TestRow*>(proxy->child())->index, 0);
    EXPECT_EQ(ProxyDecoratorProvider::of(proxy->child()), true);
    EXPECT_TRUE(proxy->testAttribute(Qt::WA_TransparentForMouseEvents));
    // It lifts: 2 % larger once the lift is over.
    advance(300ms);
    EXPECT_NEAR(proxy->childTransform().scale, 1.02, 1e-9);

    // Over the third row the gap moves below it and the others close up.
    const int firstTop = list.rowAt(1)->y();
    send(row, QEvent::MouseMove, centreOf(2) + QPoint(0, 10));
    EXPECT_EQ(list.targetIndex(), 2);
    EXPECT_EQ(list.rowAt(1)->y(), firstTop - 56);
    send(row, QEvent::MouseButtonRelease, centreOf(2));
}

// Rows that carry their group position: while one is lifted the rows that
// stay form the group (the first keeps its rounded top), the copy stands in
// the gap and never over a neighbour wherever the pointer is, and the drop
// gives each row the position of its new place.
TEST_F(ReorderableListTest, TheRowsThatStayFormTheGroupAndTheCopyKeepsOffThem) {
    ReorderableList grouped([](int index) {
        auto* row = new TestRow(index);
        ItemPositionProvider::place(row, index == 0 ? ItemPosition::start
                                         : index == 3 ? ItemPosition::end
                                                      : ItemPosition::middle);
        return row;
    }, ReorderableList::Options{.scheduler = &scheduler, .clock = &clock});
    grouped.resize(360, 400);
    grouped.show();
    grouped.setCount(4);
    auto positions = [&grouped] {
        std::vector<std::pair<QString, ItemPosition>> out;
        for (int i = 0; i < grouped.count(); ++i) {
            QWidget* row = grouped.rowAt(i);
            if (i != grouped.dragIndex()) out.emplace_back(row->objectName(), *ItemPositionProvider::of(row));
        }
        return out;
    };
    using P = ItemPosition;
    QWidget* row = grouped.rowAt(0);
    send(row, QEvent::MouseButtonPress, row->mapToGlobal(row->rect().center()));
    advance(500ms);
    ASSERT_TRUE(grouped.isDragging());
    advance(300ms);
    EXPECT_EQ(positions(), (std::vector<std::pair<QString, P>>{{"1", P::start}, {"2", P::middle}, {"3", P::end}}));

    QWidget* viewport = grouped.viewport();
    for (const int dy : {0, 10, 27, 28, 40, 70, 100, 130, 160, -20}) {
        SCOPED_TRACE(dy);
        const QPoint at = viewport->mapToGlobal(QPoint(100, 16 + 28 + 56 + dy));
        send(row, QEvent::MouseMove, at);
        const QRect copy = grouped.dragProxy()->geometry();
        for (int i = 0; i < grouped.count(); ++i) {
            if (i == grouped.dragIndex()) continue;
            QWidget* other = grouped.rowAt(i);
            const QRect placed(other->mapTo(viewport, QPoint(0, 0)), other->size());
            EXPECT_FALSE(copy.intersects(placed)) << "row " << i;
        }
    }
    send(row, QEvent::MouseMove, viewport->mapToGlobal(QPoint(100, 16 + 56 * 2 + 40)));
    send(row, QEvent::MouseButtonRelease, viewport->mapToGlobal(QPoint(100, 16 + 56 * 2 + 40)));
    ASSERT_FALSE(grouped.isDragging());
    EXPECT_EQ(positions(), (std::vector<std::pair<QString, P>>{
                               {"1", P::start}, {"2", P::middle}, {"0", P::middle}, {"3", P::end}}));
}

TEST_F(ReorderableListTest, APressThatMovesOrEndsEarlyIsTheRowsOwn) {
    build(3);
    auto* row = static_cast<TestRow*>(list.rowAt(1));
    send(row, QEvent::MouseButtonPress, centreOf(1));
    send(row, QEvent::MouseMove, centreOf(1) + QPoint(0, 30));
    advance(600ms);
    EXPECT_FALSE(list.isDragging());
    send(row, QEvent::MouseButtonRelease, centreOf(1));
    EXPECT_EQ(row->clicks, 1);

    send(row, QEvent::MouseButtonPress, centreOf(1));
    advance(200ms);
    send(row, QEvent::MouseButtonRelease, centreOf(1));
    advance(600ms);
    EXPECT_FALSE(list.isDragging());
    EXPECT_EQ(row->clicks, 2);
}

TEST_F(ReorderableListTest, ADragHeldNearAnEdgeScrollsTheList) {
    build(20);
    QScrollBar* bar = list.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QWidget* row = hold(1);
    QWidget* viewport = list.viewport();
    const QPoint nearBottom = viewport->mapToGlobal(QPoint(100, viewport->height() - 4));
    send(row, QEvent::MouseMove, nearBottom);
    advance(160ms);
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);
    advance(160ms);
    EXPECT_GT(bar->value(), scrolled);
    // The copy stays under the pointer while the rows pass below it.
    EXPECT_GT(list.targetIndex(), 5);

    // Away from the edges it stops.
    send(row, QEvent::MouseMove, viewport->mapToGlobal(QPoint(100, viewport->height() / 2)));
    const int resting = bar->value();
    advance(320ms);
    EXPECT_EQ(bar->value(), resting);
    const int target = list.targetIndex();
    QSignalSpy reordered(&list, &ReorderableList::reordered);
    send(row, QEvent::MouseButtonRelease, viewport->mapToGlobal(QPoint(100, viewport->height() / 2)));
    ASSERT_EQ(reordered.count(), 1);
    EXPECT_EQ(reordered.front(), QVariantList({1, target}));
    EXPECT_EQ(list.rowAt(target)->objectName(), "1");

    // And back at the top edge it scrolls up again.
    QWidget* again = hold(target);
    send(again, QEvent::MouseMove, viewport->mapToGlobal(QPoint(100, 2)));
    advance(160ms);
    EXPECT_LT(bar->value(), resting);
    send(again, QEvent::MouseButtonRelease, viewport->mapToGlobal(QPoint(100, 2)));
}

}  // namespace
}  // namespace tessarin
