/*
 * Drives a segmented bar with mouse and touch events and reads its thumb, highlight and reports.
 * The owner's callback records the choice but doesn't set it, so a test calls setValue() itself
 * where the owner is to adopt or reject one. A press under the thumb can become a thumb drag; a
 * press on another segment is a tap or a slide that ends on release. Positions follow from a width
 * of 302, and the spring is moved with the hand-driven clock. The last case reaches the segments
 * through the accessibility interface.
 */
#include "manual_clock.h"
#include "widgets/tab_bar.h"
#include "widgets/tab_bar_accessible.h"

#include <QAccessible>

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTouchEvent>

#include <cmath>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// The order counts: it fixes the column of each segment and the index the accessibility case uses.
std::vector<CommonTabBar::Segment> modes() {
    return {{"rule", "Rule"}, {"global", "Global"}, {"direct", "Direct"}};
}

class TabBarTest : public test::ManualClockTest {
protected:
    // 302 wide: three segments of 100 with two 1-wide gaps: 0-100, 101-201, 202-302.
    std::unique_ptr<CommonTabBar> make(std::optional<QString> value, std::vector<CommonTabBar::Segment> segments = modes(),
                                       int width = 302) {
        auto bar = std::make_unique<CommonTabBar>(std::move(segments), std::move(value), QColor(Qt::white), nullptr,
                                                  &clock, &scheduler);
        bar->resize(width, 28);
        // Records without calling setValue(), so the bar's value stays what the test last gave it.
        bar->setOnChanged([this](const QString& v) { reports.push_back(v); });
        return bar;
    }
    static void send(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // Qt names no changed button for a move and reports the held one in the button state;
        // press and release name the left button.
        QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }
    // The default y of 14 is the middle of a bar 28 high.
    static void press(QWidget* w, double x, double y = 14) { send(w, QEvent::MouseButtonPress, {x, y}, Qt::LeftButton); }
    static void move(QWidget* w, double x, double y = 14) { send(w, QEvent::MouseMove, {x, y}, Qt::LeftButton); }
    static void release(QWidget* w, double x, double y = 14) { send(w, QEvent::MouseButtonRelease, {x, y}, Qt::NoButton); }
    // Longer than the 560 ms after which the spring test expects the thumb to be at rest.
    void settle() { advance(700ms); }

    std::vector<QString> reports;
};

TEST_F(TabBarTest, WithoutAKnownValueThereIsNoThumbAndATapReports) {
    // A missing value and one that matches no segment are treated alike.
    for (const std::optional<QString>& value : {std::optional<QString>(), std::optional<QString>("tun")}) {
        reports.clear();
        auto bar = make(value);
        EXPECT_FALSE(bar->thumbRectNow());
        press(bar.get(), 150);
        release(bar.get(), 150);
        EXPECT_EQ(reports, std::vector<QString>{"global"});
        EXPECT_FALSE(bar->thumbRectNow());  // a tap never moves the thumb by itself
    }
}

TEST_F(TabBarTest, PressUnderTheThumbShrinksItAndReportsNothing) {
    auto bar = make("rule");
    // Copied before the press, since later calls return the shrunken thumb. It can be dereferenced
    // because "rule" is a known segment.
    const QRectF rest = *bar->thumbRectNow();
    EXPECT_EQ(rest, QRectF(-1, 0, 102, 28));  // widened by 1 on each side
    press(bar.get(), 50);
    advance(450ms);
    EXPECT_NEAR(bar->thumbScale(), 0.95, 1e-3);
    // The first segment shrinks from its right side alone, so the thumb doesn't pull away from the
    // bar's edge.
    EXPECT_NEAR(bar->thumbRectNow()->left(), rest.left(), 1e-9);  // the first segment keeps its left edge
    release(bar.get(), 50);
    settle();
    EXPECT_DOUBLE_EQ(bar->thumbScale(), 1.0);
    // The segment was already selected, so the release brings no report.
    EXPECT_TRUE(reports.empty());
}

// After a plain tap the highlight stays on "rule", because it waits for the owner. After a slide
// it stays on the segment where the pointer was let go.
TEST_F(TabBarTest, PressAndSlide) {
    struct Case {
        const char* name;
        std::vector<QPointF> path;  // press, moves..., release
        std::vector<QString> reported;
        std::optional<QString> highlightedAfter;
    };
    // The bar is 28 high, so y = 79 is 51 below it and cancels, while y = 77 is 49 below it and
    // still selects.
    const Case cases[] = {
        {"tap another segment", {{150, 14}, {150, 14}}, {"global"}, "rule"},
        {"press one, release over a third", {{150, 14}, {250, 14}, {250, 14}}, {"direct"}, "direct"},
        {"slide back to the selected one", {{150, 14}, {50, 14}, {50, 14}}, {}, "rule"},
        {"more than 50 outside", {{150, 14}, {150, 28 + 51}, {150, 28 + 51}}, {}, "rule"},
        {"just inside 50", {{150, 14}, {150, 28 + 49}, {150, 28 + 49}}, {"global"}, "global"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        auto bar = make("rule");
        press(bar.get(), c.path.front().x(), c.path.front().y());
        // Sends the points between the first and the last as moves. A path of two points has none
        // and is a plain tap.
        for (std::size_t i = 1; i + 1 < c.path.size(); ++i) move(bar.get(), c.path[i].x(), c.path[i].y());
        release(bar.get(), c.path.back().x(), c.path.back().y());
        EXPECT_EQ(reports, c.reported);
        EXPECT_EQ(bar->highlighted(), c.highlightedAfter);
        // No press may stay active after the release, cancelled or not.
        EXPECT_FALSE(bar->pressed());
    }
}

TEST_F(TabBarTest, PressingAnotherSegmentDimsItUntilTooFar) {
    auto bar = make("rule");
    press(bar.get(), 150);
    advance(470ms);
    EXPECT_NEAR(bar->labelOpacity("global"), 0.2, 1e-9);
    EXPECT_DOUBLE_EQ(bar->labelOpacity("rule"), 1.0);
    // 60 outside is beyond the limit of 50, so the press no longer aims at a segment.
    move(bar.get(), 150, 28 + 60);  // too far: undimmed
    advance(470ms);
    EXPECT_DOUBLE_EQ(bar->labelOpacity("global"), 1.0);
    release(bar.get(), 150, 28 + 60);
    EXPECT_TRUE(reports.empty());
    // Weights: highlighted 600, others 500, changing over 200 ms.
    EXPECT_EQ(bar->labelWeight("rule"), 600);
    // Pressing a segment dims its label but doesn't make it the highlighted one, so its weight
    // stays at 500.
    EXPECT_EQ(bar->labelWeight("global"), 500);
}

TEST_F(TabBarTest, ThumbDragFollowsLiveAndReportsOnceAtTheEnd) {
    auto bar = make("rule");
    press(bar.get(), 50);
    // The press began under the thumb, so this move drags the thumb instead of aiming at another
    // segment.
    move(bar.get(), 150);
    EXPECT_TRUE(bar->isThumbDragging());
    EXPECT_EQ(bar->highlighted(), "global");
    // 598 beyond the end, far more than the 50 that cancels a press elsewhere: a thumb drag is
    // held at the ends and not cancelled.
    move(bar.get(), 900);  // past the right end: the last segment
    EXPECT_EQ(bar->highlighted(), "direct");
    move(bar.get(), -300);  // past the left end
    EXPECT_EQ(bar->highlighted(), "rule");
    move(bar.get(), 250);
    // The highlight has changed four times by now, but the owner hears nothing until the release.
    EXPECT_TRUE(reports.empty());
    release(bar.get(), 250);
    EXPECT_EQ(reports, std::vector<QString>{"direct"});

    // A drag that ends where it began reports nothing.
    reports.clear();
    auto other = make("rule");
    press(other.get(), 50);
    move(other.get(), 150);
    // x = 40 is inside the first segment again, so start and end are the same choice.
    move(other.get(), 40);
    release(other.get(), 40);
    EXPECT_TRUE(reports.empty());
    // Holding 500 ms also makes it a drag.
    press(other.get(), 50);
    advance(500ms);
    // Three pixels alone wouldn't start a drag; the 500 ms hold has already done so.
    move(other.get(), 53);  // below the drag distance, yet a drag now
    move(other.get(), 150);
    EXPECT_EQ(other->highlighted(), "global");
    release(other.get(), 150);
    EXPECT_EQ(reports, std::vector<QString>{"global"});
}

// While the pointer holds the thumb, a value from the owner is kept but not shown.
TEST_F(TabBarTest, OwnerValuesDuringAndAfterADrag) {
    auto bar = make("rule");
    press(bar.get(), 50);
    move(bar.get(), 150);
    bar->setValue(QString("direct"));  // during the drag: the thumb stays with the pointer
    EXPECT_EQ(bar->highlighted(), "global");
    release(bar.get(), 150);
    EXPECT_EQ(reports, std::vector<QString>{"global"});
    // The bar already got this value during the drag, so setValue() must not return early on an
    // equal value: the thumb has to leave "global".
    bar->setValue(QString("direct"));  // the owner did not adopt it: back to its value
    EXPECT_EQ(bar->highlighted(), "direct");
    settle();
    // The last segment starts at 202, and the thumb is widened by 1 on each side.
    EXPECT_EQ(*bar->thumbRectNow(), QRectF(201, 0, 102, 28));
}

TEST_F(TabBarTest, AnUnadoptedChoiceSlidesBack) {
    auto bar = make("rule");
    press(bar.get(), 150);
    move(bar.get(), 250);
    release(bar.get(), 250);
    EXPECT_EQ(bar->highlighted(), "direct");
    advance(100ms);
    const double away = bar->thumbRectNow()->left();
    // The first segment's thumb rests at -1, so past 100 it is well on its way to the last one.
    EXPECT_GT(away, 100);
    // Equal to the value the bar was made with, but the thumb is elsewhere and has to be sent
    // back.
    bar->setValue(QString("rule"));
    settle();
    EXPECT_EQ(bar->thumbRectNow()->left(), -1);
}

TEST_F(TabBarTest, ANewMoveStartsWhereTheThumbIsDrawnAndTheSpringTiming) {
    auto bar = make("rule");
    bar->setValue(QString("direct"));
    const double from = bar->thumbRectNow()->left(), to = 201;
    advance(412ms);
    // The way is from -1 to 201, so a thousandth of it allows an error of about 0.2.
    EXPECT_NEAR(bar->thumbRectNow()->left(), to, std::abs(to - from) * 1e-3);
    advance(148ms);  // 560 ms: at rest
    // Compared exactly: at rest the thumb has to be on its target, not merely near it.
    EXPECT_EQ(bar->thumbRectNow()->left(), to);
    EXPECT_EQ(clock.tickerCount(), 0u);

    bar->setValue(QString("rule"));
    advance(100ms);
    // Taken in the middle of a move, to check that a new target neither jumps nor starts from the
    // old goal.
    const double drawn = bar->thumbRectNow()->left();
    bar->setValue(QString("global"));
    EXPECT_DOUBLE_EQ(bar->thumbRectNow()->left(), drawn);
    advance(16ms);
    // Moving right towards 100 means the thumb had already passed that point on its way left
    // within the first 100 ms.
    EXPECT_GT(bar->thumbRectNow()->left(), drawn);  // on its way to global from there
    settle();
    EXPECT_EQ(bar->thumbRectNow()->left(), 100);
}

TEST_F(TabBarTest, ASecondTouchDuringAThumbDragIsIgnored) {
    auto bar = make("rule");
    // Static, so the test device is created once even if the test is repeated in the same process.
    static auto* device = QTest::createTouchDevice();
    // Builds one event from several fingers, each with its id, state and position in the bar. The
    // bar has to tell the fingers apart by id.
    auto touch = [&](QEvent::Type type, std::initializer_list<std::tuple<int, QEventPoint::State, QPointF>> points) {
        QList<QEventPoint> list;
        for (const auto& [id, state, at] : points) list.append(QEventPoint(id, state, at, bar->mapToGlobal(at)));
        QTouchEvent event(type, device, Qt::NoModifier, list);
        QCoreApplication::sendEvent(bar.get(), &event);
    };
    touch(QEvent::TouchBegin, {{0, QEventPoint::Pressed, {50, 14}}});
    // The second finger lands on "direct", while the first one has dragged the thumb to "global".
    touch(QEvent::TouchUpdate, {{0, QEventPoint::Updated, {150, 14}}, {1, QEventPoint::Pressed, {250, 14}}});
    EXPECT_EQ(bar->highlighted(), "global");
    // Lifting the second finger must not end the drag, so there is still no report after this.
    touch(QEvent::TouchUpdate, {{0, QEventPoint::Stationary, {150, 14}}, {1, QEventPoint::Released, {250, 14}}});
    EXPECT_EQ(bar->highlighted(), "global");
    EXPECT_TRUE(reports.empty());
    touch(QEvent::TouchEnd, {{0, QEventPoint::Released, {150, 14}}});
    EXPECT_EQ(reports, std::vector<QString>{"global"});
}

TEST_F(TabBarTest, RightToLeftMapsPositionsBack) {
    auto bar = make("rule");
    bar->setLayoutDirection(Qt::RightToLeft);
    // Mirrored: the first segment is now the rightmost, from 202 to 302.
    EXPECT_EQ(bar->segmentRect("rule"), QRectF(202, 0, 100, 28));
    EXPECT_EQ(bar->segmentRect("direct"), QRectF(0, 0, 100, 28));
    press(bar.get(), 50);
    release(bar.get(), 50);
    // x = 50 is over "direct" here; left to right it would have been "rule".
    EXPECT_EQ(reports, std::vector<QString>{"direct"});
    // The rightmost thumb keeps its right edge while shrinking.
    const QRectF rest = *bar->thumbRectNow();
    press(bar.get(), 250);
    advance(450ms);
    // The edge that stays fixed is mirrored too: the first segment now keeps its right side.
    EXPECT_NEAR(bar->thumbRectNow()->right(), rest.right(), 1e-9);
    EXPECT_LT(bar->thumbRectNow()->width(), rest.width());
    release(bar.get(), 250);
}

TEST_F(TabBarTest, WidthsAndASingleSegment) {
    // The minimum and maximum are widths of the whole bar, the other two are widths of one
    // segment.
    struct Case {
        double minWidth, maxWidth, widestLabel, expected;
    };
    // A label of 40 plus 20 gives 60. A bar of 92 less two gaps leaves 90 / 3 = 30, and one of 602
    // gives 600 / 3 = 200. A label of 200 would want 220, but a bar held at 302 allows just 100.
    for (const auto& c : {Case{0, 1000, 40, 60}, Case{0, 92, 40, 30}, Case{602, 602, 40, 200}, Case{302, 302, 200, 100}}) {
        EXPECT_DOUBLE_EQ(tabSegmentWidth(c.minWidth, c.maxWidth, 3, c.widestLabel), c.expected);
    }
    auto narrow = make("rule", modes(), 92);
    EXPECT_DOUBLE_EQ(narrow->segmentWidth(), 30);
    auto wide = make("rule", modes(), 602);
    EXPECT_DOUBLE_EQ(wide->segmentWidth(), 200);
    // The natural width holds the bold label plus 20.
    EXPECT_GE(wide->sizeHint().width(), 3 * 20 + 2);

    auto single = make("only", {{"only", "Only"}}, 100);
    const QRectF rest = *single->thumbRectNow();
    press(single.get(), 50);
    advance(450ms);
    // A single segment is both first and last; it follows the rule for the first and keeps its
    // left edge.
    EXPECT_NEAR(single->thumbRectNow()->left(), rest.left(), 1e-9);
    EXPECT_LT(single->thumbRectNow()->right(), rest.right());
    release(single.get(), 50);
    EXPECT_TRUE(reports.empty());
    single->activateSegment(0);  // a screen reader's press reports even the current value
    EXPECT_EQ(reports, std::vector<QString>{"only"});
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST_F(TabBarTest, EverySegmentIsAnAccessibleButtonCheckedWhenCurrent) {
    // Has to come before the query below, which would otherwise not find the bar's own interface
    // with its segments.
    installTabBarAccessibility();
    auto bar = make("global");
    // Qt keeps and deletes this interface itself, so the test doesn't free it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(bar.get());
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* segment = face->child(i);
        ASSERT_NE(segment, nullptr);
        EXPECT_EQ(segment->role(), QAccessible::RadioButton);
        EXPECT_EQ(segment->state().checked, i == 1);
        EXPECT_EQ(segment->text(QAccessible::Name), modes()[i].label);
        // indexOfChild() has to be the inverse of child(), so that a screen reader can tell which
        // segment it is on.
        EXPECT_EQ(face->indexOfChild(segment), i);
    }
    // Pressing through the screen reader reports, even the current value.
    face->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    face->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(reports, (std::vector<QString>{"global", "direct"}));
    // The press on "direct" was just recorded, so the owner's value is what moves the check mark.
    // The state is asked for again through face and has to follow the bar.
    bar->setValue(QString("direct"));
    EXPECT_TRUE(face->child(2)->state().checked);
    EXPECT_FALSE(face->child(1)->state().checked);
}

}  // namespace
}  // namespace tessarin
