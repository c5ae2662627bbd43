/*
 * Checks a set of small widgets and the star outline through the values they expose, such as
 * progress, transforms, size hints and geometry. Star path and text field cases are plain calls
 * with no clock. The timed cases hand the fixture's clock to the widget, change a property, move
 * time with advance() and compare the state with the fraction of the run that has passed. Ticker
 * counts on that clock show whether a widget has an animation registered.
 */
#include "common/curves.h"
#include "manual_clock.h"
#include "widgets/dismissible.h"
#include "widgets/effect.h"
#include "widgets/loading.h"
#include "widgets/scopes.h"
#include "widgets/star_path.h"
#include "widgets/text_field.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Sums the cross product of each edge's end points and halves the absolute total. For a 200 x 200
// square with a corner at the origin two edges give 40000 each and two give 0, so the result is
// 40000. The sign is dropped after all polygons are summed, so the direction of the outline
// doesn't matter.
double area(const QPainterPath& path) {
    // Shoelace over a fine polygon of the outline.
    double sum = 0;
    for (const QPolygonF& polygon : path.toFillPolygons()) {
        for (int i = 0; i < polygon.size(); ++i) {
            // The modulo joins the last point to the first. If the polygon already repeats its
            // first point, this extra edge has no length and adds 0.
            const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            sum += a.x() * b.y() - b.x() * a.y();
        }
    }
    return std::abs(sum) / 2;
}

// Sweeps the point count through fractional values, since an animated star passes through them and
// a jump in area would show as a flicker.
TEST(StarPath, AreaChangesContinuouslyWithThePointCount) {
    StarShape shape;
    shape.innerRadiusRatio = 0.8;
    shape.pointRounding = 0.5;
    shape.valleyRounding = 0.1;
    shape.squash = 0.5;
    const QRectF box(0, 0, 200, 200);
    // No area is negative, so -1 marks that there is no earlier sample to compare the first one
    // with.
    double previous = -1, worst = 0;
    for (double points = 3.0; points <= 9.0; points += 0.001) {
        shape.points = points;
        const double a = area(roundedStarPath(box, shape));
        // The change is relative to the previous area, so the limit below means 0.2 percent for a
        // step of 0.001 points.
        if (previous >= 0) worst = std::max(worst, std::abs(a - previous) / previous);
        previous = a;
    }
    EXPECT_LT(worst, 0.002);  // no jump where a corner appears
    // Whole counts give regular stars: 5 points have 5-fold symmetry.
    shape.points = 5;
    // With both roundings at 0 the tip should reach the edge of the box, which the check on the
    // top relies on.
    shape.pointRounding = shape.valleyRounding = 0;
    const QPainterPath star = roundedStarPath(box, shape);
    EXPECT_NEAR(star.boundingRect().top(), 0, 1e-6);  // the first point is at the top
    // A null rectangle has to give an empty path, so a widget without a size has nothing to draw.
    EXPECT_TRUE(roundedStarPath(QRectF(), shape).isEmpty());
}

// Adds nothing to its base; it gives the timed cases their suite name along with the clock and
// advance().
class ComponentTest : public test::ManualClockTest {};

TEST_F(ComponentTest, DismissibleBuiltDismissedRunsOnceAndReportsAfter400ms) {
    int dismissed = 0;
    ExternalDismissible row(new QLabel("row"), ExternalDismissibleEffect::normal, nullptr, &clock);
    row.setOnDismiss([&] { ++dismissed; });
    row.setDismiss(true);
    EXPECT_TRUE(row.isDismissing());
    advance(200ms);
    // Turning the flag on, off and on again must neither restart nor cancel the run. At 200 of 400
    // ms the progress is still 0.5.
    row.setDismiss(true);  // again during the run: still one run
    row.setDismiss(false);
    row.setDismiss(true);
    EXPECT_NEAR(row.progress(), 0.5, 1e-9);
    // 200 + 199 = 399 ms, one short of the end; the next millisecond must bring the report.
    advance(199ms);
    EXPECT_EQ(dismissed, 0);
    advance(1ms);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(row.isDismissing());
    EXPECT_EQ(row.heightFactor(), 0.0);
    EXPECT_EQ(row.sizeHint().height(), 0);
    // A further second shows that the report isn't repeated after the run.
    advance(1s);
    EXPECT_EQ(dismissed, 1);
}

// Compares two effects on the same 400 ms timeline: one slides the row before it collapses, the
// other fades it.
TEST_F(ComponentTest, DismissibleEffectsAndTheirIntervals) {
    ExternalDismissible slide(new QLabel("a"), ExternalDismissibleEffect::normal, nullptr, &clock);
    ExternalDismissible fade(new QLabel("b"), ExternalDismissibleEffect::resize, nullptr, &clock);
    slide.resize(200, 40);
    fade.resize(200, 40);
    slide.setDismiss(true);
    fade.setDismiss(true);
    advance(80ms);  // t = 0.2
    EXPECT_EQ(slide.heightFactor(), 1.0);  // collapses only from 0.3
    EXPECT_GT(slide.host()->childTransform().translation.x(), 0.0);
    // 80 of 400 ms is exactly 0.2, the start of this collapse, so the height hasn't yet changed.
    EXPECT_EQ(fade.heightFactor(), 1.0);  // collapses from 0.2
    EXPECT_LT(fade.host()->childTransform().opacity, 1.0);
    // 80 + 160 = 240 ms, which is 0.6 of the run.
    advance(160ms);  // t = 0.6
    EXPECT_LT(slide.heightFactor(), 1.0);
    // The fade is over while the height is still shrinking. The comparison allows an opacity below
    // 0.
    EXPECT_LE(fade.host()->childTransform().opacity, 0.0);
    EXPECT_GT(fade.heightFactor(), 0.0);
}

TEST_F(ComponentTest, DismissibleRemovedEarlyNeverReportsAndMayBeDeletedByItsReport) {
    int dismissed = 0;
    auto* row = new ExternalDismissible(new QLabel("row"), ExternalDismissibleEffect::resize, nullptr, &clock);
    row->setOnDismiss([&] { ++dismissed; });
    row->setDismiss(true);
    advance(100ms);
    // Deleted at 100 of 400 ms; the unfinished run has to go with the row, or the following second
    // would raise the count.
    delete row;
    advance(1s);
    EXPECT_EQ(dismissed, 0);

    // The owner removes the row from its list inside the report.
    QWidget list;
    auto* layout = new QVBoxLayout(&list);
    // A QPointer turns null when its object is destroyed, which is how the last check sees the
    // deletion.
    QPointer<ExternalDismissible> removed = new ExternalDismissible(new QLabel("x"), ExternalDismissibleEffect::normal, &list, &clock);
    layout->addWidget(removed);
    removed->setOnDismiss([&] {
        ++dismissed;
        // The row is destroyed while its own callback is running, so the code that makes the
        // report must not use the row afterwards.
        delete removed.data();
    });
    removed->setDismiss(true);
    advance(400ms);
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(removed.isNull());
}

TEST_F(ComponentTest, ExpandIconTurnsHalfATurnAndStartsUpWhenCreatedExpanded) {
    CommonExpandIcon expanded(true, nullptr, &clock);
    EXPECT_DOUBLE_EQ(expanded.turns(), 0.5);
    EXPECT_EQ(clock.tickerCount(), 0u);  // no animation
    CommonExpandIcon icon(false, nullptr, &clock);
    EXPECT_EQ(icon.turns(), 0.0);
    icon.setExpanded(true);
    advance(100ms);
    // 100 ms is half of the 200 ms run, so half a turn is scaled by the curve's value at 0.5.
    EXPECT_NEAR(icon.turns(), 0.5 * Curves::standard.transform(0.5), 1e-9);
    // Had this call started a new run, the icon would be only half way after the next 100 ms
    // instead of at 0.5 turns.
    icon.setExpanded(true);  // unchanged: nothing
    advance(100ms);
    EXPECT_DOUBLE_EQ(icon.turns(), 0.5);
    icon.setExpanded(false);
    advance(200ms);
    EXPECT_EQ(icon.turns(), 0.0);
    EXPECT_EQ(icon.sizeHint(), QSize(24, 24));
}

// The scale follows the controller passed in, so the test plays the drag forward and back itself.
TEST_F(ComponentTest, ProxyDecoratorLiftsByTwoPercentAndMarksTheCopy) {
    AnimationController drag(200ms, nullptr, &clock);
    auto* row = new QLabel("row");
    std::unique_ptr<TransformHost> copy(commonProxyDecorator(row, &drag));
    EXPECT_TRUE(copy->isLive());
    EXPECT_TRUE(ProxyDecoratorProvider::of(row).has_value());
    drag.forward();
    advance(100ms);
    // At 100 of 200 ms the 2 percent lift is multiplied by the eased value of 0.5.
    EXPECT_NEAR(copy->childTransform().scale, 1.0 + 0.02 * Curves::easeInOut.transform(0.5), 1e-9);
    advance(100ms);
    EXPECT_NEAR(copy->childTransform().scale, 1.02, 1e-9);
    drag.reverse();
    advance(200ms);
    // The copy must remain live after the controller has run back to its start.
    EXPECT_TRUE(copy->isLive());
}

TEST_F(ComponentTest, LoaderSizesTurnsAndMorphs) {
    // With both sides given the smaller one counts, with one given that one is used, and with none
    // the size is 32.
    EXPECT_EQ(CommonCircleLoading::resolveDimension(200, 200), 200);
    EXPECT_EQ(CommonCircleLoading::resolveDimension(std::nullopt, std::nullopt), 32);
    EXPECT_EQ(CommonCircleLoading::resolveDimension(40, std::nullopt), 40);
    EXPECT_EQ(CommonCircleLoading::resolveDimension(std::nullopt, 50), 50);
    EXPECT_EQ(CommonCircleLoading::resolveDimension(120, 60), 60);

    CommonCircleLoading loader(nullptr, &clock);
    EXPECT_EQ(loader.sizeHint(), QSize(32, 32));
    loader.resize(200, 200);
    EXPECT_DOUBLE_EQ(loader.points(), 3.0);
    const QRectF bounds = loader.starPath().boundingRect();
    EXPECT_TRUE(QRectF(-0.5, -0.5, 201, 201).contains(bounds));  // within the 200 x 200 square
    EXPECT_GT(bounds.width(), 150);
    EXPECT_GT(bounds.height(), 150);
    loader.resize(300, 100);  // the smaller side wins, centred
    // In 300 x 100 the square is 100 wide and starts at (300 - 100) / 2 = 100. The half pixel on
    // each side is tolerance.
    EXPECT_TRUE(QRectF(99.5, -0.5, 101, 101).contains(loader.starPath().boundingRect()));
    loader.resize(200, 200);
    advance(1000ms);
    EXPECT_NEAR(loader.points(), 9.0, 1e-9);  // 3 to 9 in one second
    // One second of the 3 second turn is a third.
    EXPECT_NEAR(loader.turns(), 1.0 / 3, 1e-9);
    advance(1000ms);
    EXPECT_NEAR(loader.points(), 3.0, 1e-9);  // and back
    advance(1000ms);
    // The value wraps to 0 at the end of a turn instead of reaching 1.
    EXPECT_NEAR(loader.turns(), 0.0, 1e-9);  // a full turn in 3 s, endless
    EXPECT_EQ(clock.tickerCount(), 2u);
    // Animations off: a still star, no endless frames.
    clock.setAnimationsEnabled(false);
    CommonCircleLoading still(nullptr, &clock);
    // Both tickers belong to the first loader, which is still alive; the new one must add none.
    EXPECT_EQ(clock.tickerCount(), 2u);
}

// Marks at a field's ends that paint themselves at a fixed size, with no
// size hint, and those with one: both sit inside the field, centred across.
TEST(TextFieldEnds, ChildrenOfFixedSizeSitInsideTheField) {
    TextField field;
    field.resize(320, TextFieldShape{}.height);
    auto* mark = new QWidget;
    mark->setFixedSize(24, 24);
    auto* hinted = new QLabel(QStringLiteral("OK"));
    // The cast gives both entries one pointer type. Each widget is checked right after it is set,
    // and mark isn't used again once hinted has replaced it.
    for (QWidget* trailing : {mark, static_cast<QWidget*>(hinted)}) {
        field.setTrailingWidget(trailing);
        const QRect at = trailing->geometry();
        EXPECT_TRUE(field.rect().contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        EXPECT_EQ(at.center().y(), field.rect().center().y());
        // The field is 320 wide, so a trailing widget has to start to the right of 160.
        EXPECT_GT(at.left(), field.width() / 2) << "at the end";
    }
    auto* lead = new QWidget;
    lead->setFixedSize(24, 24);
    // The trailing label is still set, so both ends are occupied here.
    field.setLeadingWidget(lead);
    EXPECT_TRUE(field.rect().contains(lead->geometry()));
    EXPECT_EQ(lead->geometry().center().y(), field.rect().center().y());
}

}  // namespace
}  // namespace tessarin
