/*
 * Checks how lists scroll under the app's own style, and how a window stops and restarts its
 * painting. The list tests apply a scroll behaviour, fill the list beyond its height and read the
 * scroll bar or the scroller attached to the viewport. Two kinds of waiting are at play: settle()
 * runs Qt's event loop for layouts and paints, while advance() moves the manual clock for
 * animations, so a test that depends on both needs both.
 */
#include "common/curves.h"
#include "common/render.h"
#include "manual_clock.h"
#include "support/test_support.h"
#include "widgets/material_style.h"
#include "widgets/render_surface.h"
#include "widgets/scroll.h"

#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QWheelEvent>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class ScrollTest : public test::ManualClockTest {
protected:
    // The style is application-wide and owned by QApplication, so the destructor sets a stock one
    // again for tests that run later in the same process.
    ScrollTest() { QApplication::setStyle(new MaterialStyle()); }
    ~ScrollTest() override { QApplication::setStyle(QStringLiteral("Fusion")); }

    // Starts at the present count, so a call with 110 after one with 100 appends ten entries
    // rather than refilling the list.
    static void fill(QListWidget& list, int count) {
        for (int i = list.count(); i < count; ++i) list.addItem(QStringLiteral("entry %1").arg(i));
    }
    // Handling one event can post another, such as a paint after a layout, hence several rounds.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(ScrollTest, VerticalListsGetTheThinBarAndHorizontalOnesNone) {
    QListWidget vertical, horizontal, ownBar;
    ScrollBehavior::apply(&vertical, Qt::Vertical);
    ScrollBehavior::apply(&horizontal, Qt::Horizontal);
    ScrollBehavior::apply(&ownBar, Qt::Vertical, {.hideBar = true});
    for (auto* list : {&vertical, &horizontal, &ownBar}) {
        // 200 entries overflow a height of 200, so a missing vertical bar is a choice and not a
        // lack of need.
        fill(*list, 200);
        list->resize(200, 200);
        list->show();
    }
    settle();
    EXPECT_TRUE(vertical.verticalScrollBar()->isVisible());
    EXPECT_EQ(vertical.verticalScrollBar()->width(), 6);
    EXPECT_FALSE(horizontal.verticalScrollBar()->isVisible());
    EXPECT_FALSE(horizontal.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(ownBar.verticalScrollBar()->isVisible());
}

TEST_F(ScrollTest, MouseDragScrollsOnlyWhereItMeansNothingElse) {
    QListWidget plain, selectable;
    ScrollBehavior::apply(&plain, Qt::Vertical);
    ScrollBehavior::apply(&selectable, Qt::Vertical, {.dragWithMouse = false});
    EXPECT_TRUE(QScroller::hasScroller(plain.viewport()));
    EXPECT_NE(QScroller::grabbedGesture(plain.viewport()), Qt::GestureType(0));
    // hasScroller only asks, whereas scroller() creates one when there is none, so absence has to
    // be tested this way.
    EXPECT_FALSE(QScroller::hasScroller(selectable.viewport()));
    // No overscroll on clamped lists.
    const auto metric = QScroller::scroller(plain.viewport())
                            ->scrollerProperties()
                            .scrollMetric(QScrollerProperties::VerticalOvershootPolicy);
    EXPECT_EQ(metric.value<QScrollerProperties::OvershootPolicy>(), QScrollerProperties::OvershootAlwaysOff);
}

TEST_F(ScrollTest, ListPastItsEndAfterShrinkingStandsAtTheEndAtOnce) {
    QListWidget list;
    ScrollBehavior::apply(&list, Qt::Vertical);
    fill(list, 200);
    list.resize(200, 200);
    list.show();
    settle();
    // Standing at the very end puts the old position out of range once 180 of the 200 entries go.
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    while (list.count() > 20) delete list.takeItem(list.count() - 1);
    settle();
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
    EXPECT_EQ(clock.tickerCount(), 0u);  // no spring-back running
}

TEST_F(ScrollTest, ScrollToEndFollowsNewEntriesUntilTheUserScrolls) {
    QListWidget list;
    ScrollBehavior::apply(&list, Qt::Vertical);
    // In per-item mode the bar counts rows, and ten new rows would be too coarse to compare with a
    // curve to within 1.
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    fill(list, 100);
    list.resize(200, 200);
    list.show();
    settle();
    int cancelled = 0;
    ScrollToEndBox box(&list, [&] { ++cancelled; }, &clock);
    auto* bar = list.verticalScrollBar();

    // Following off: new data is ignored.
    box.update(false, true);
    settle();
    EXPECT_EQ(bar->value(), 0);

    // Switched on: jumps to the end even though the data did not change,
    // and its own scrolling does not cancel.
    box.update(true, false);
    settle();
    advance(200ms);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(cancelled, 0);

    // A new entry: to the end over 200 ms along ease-out.
    fill(list, 110);
    box.update(true, true);
    settle();
    EXPECT_EQ(cancelled, 0);
    const int from = bar->value();
    // The clock has not moved since the update, so the bar must still be short of the new end;
    // otherwise there is no movement left to measure.
    ASSERT_LT(from, bar->maximum());
    advance(100ms);
    // 100 of 200 ms is half the time, so the bar has covered easeOut(0.5) of the way. The
    // tolerance allows for the bar's whole-number values.
    EXPECT_NEAR(bar->value(), from + (bar->maximum() - from) * Curves::easeOut.transform(0.5), 1.0);
    advance(100ms);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(box.isScrolling());

    // An equal list does nothing; a user scroll cancels.
    box.update(true, false);
    settle();
    EXPECT_FALSE(box.isScrolling());
    // triggerAction emits actionTriggered, as a click in the bar's groove does, and setValue does
    // not; that lets a user's scroll be told from a programmed one.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(cancelled, 1);
    // An angle delta of 120 is one notch of a usual wheel. It must count as a second cancel
    // although no update came in between.
    QWheelEvent wheel(QPointF(10, 10), list.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list.viewport(), &wheel);
    EXPECT_EQ(cancelled, 2);
}

// The paint count shows whether a drawing really happened, not just whether one was asked for.
class Canvas final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

TEST_F(ScrollTest, PausedWindowsStopUpdatingAndResumeRepaintsAtOnce) {
    Throttler throttler(scheduler);
    Render render(throttler, clock);
    Canvas window;
    window.resize(100, 100);
    window.show();
    settle();
    registerRenderSurface(render, &window);
    // Has to exist before pause() so that both log lines are caught.
    test::LogCapture logs;
    render.pause();
    scheduler.advance(5s);
    EXPECT_FALSE(window.updatesEnabled());
    const int before = window.paints;
    // A request made during the pause must not get through even when the event loop runs.
    window.update();
    settle();
    EXPECT_EQ(window.paints, before);  // nothing drawn while paused
    render.resume();
    EXPECT_TRUE(window.updatesEnabled());
    EXPECT_GT(window.paints, before);  // drawn at once, without waiting for the event loop
    EXPECT_TRUE(logs.containsLine("pause"));
    EXPECT_TRUE(logs.containsLine("resume"));
}

}  // namespace
}  // namespace tessarin
