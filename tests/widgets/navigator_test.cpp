/*
 * Drives a navigator through pushes, pops, guards and transitions, and checks the page painting by
 * reading pixels. The fixture gives the navigator the manual clock, so a transition moves only
 * when a test calls advance() or settle(), while work posted to the event loop needs its own turn
 * through processEvents() or a wait. A pop takes the route off the count and completes its future
 * at once; its exit animation then runs on by the clock. The shadow, slide and shared axis tests
 * at the end need no navigator and paint or compute directly.
 */
#include "manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/pop_scope.h"
#include "widgets/scopes.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPromise>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// A widget of a fixed preferred size, for dialogs.
class Box final : public QWidget {
public:
    explicit Box(QSize hint = {200, 100}) : hint_(hint) {}
    [[nodiscard]] QSize sizeHint() const override { return hint_; }
    void setHint(QSize hint) {
        hint_ = hint;
        // Tells the parent that the preferred size changed; without this call a layer already
        // showing the box would not hear of it.
        updateGeometry();
    }

private:
    QSize hint_;
};

// The clock belongs to the base class and so outlives the window and the navigator inside it,
// which are destroyed first.
class NavigatorTest : public test::ManualClockTest {
protected:
    NavigatorTest() {
        window.resize(400, 300);
        // The first page is there from the start, so routeCount() is 1 before any push and 2 after
        // one.
        nav = new Navigator(new QWidget(), &window, &clock);
        nav->resize(400, 300);
        window.show();
    }
    // One jump well past the longest transition tested here, 300 ms, so whatever was moving ends
    // in a single frame.
    void settle() { advance(1000ms); }
    // Sends only a press, straight to the given widget. Qt does no search for the child under the
    // point, so a layer gets the event even where its dialog covers it and has to judge the
    // position itself.
    static void click(QWidget* w, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }

    QWidget window;
    Navigator* nav = nullptr;
};

TEST_F(NavigatorTest, PushedPageCompletesWithThePoppedValueAndDismissalGivesNone) {
    auto* page = new QWidget();
    auto future = nav->push<QString>(std::make_unique<CommonRoute>(page));
    EXPECT_EQ(nav->routeCount(), 2);
    settle();
    EXPECT_FALSE(future.isFinished());
    // The pop starts from the page and has to find the navigator above it. The future is checked
    // before settle(), which shows that the caller gets the value without waiting for the exit
    // animation.
    safeNestedPop(page, QVariant(QStringLiteral("picked")));
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::optional<QString>(QStringLiteral("picked")));
    settle();
    EXPECT_EQ(nav->routeCount(), 1);

    // A route popped without a value, or thrown away, gives none.
    auto dismissed = nav->push<int>(std::make_unique<CommonRoute>(new QWidget()));
    settle();
    nav->pop();
    ASSERT_TRUE(dismissed.isFinished());
    EXPECT_EQ(dismissed.result(), std::nullopt);
    auto discarded = nav->push<int>(std::make_unique<CommonRoute>(new QWidget()));
    delete nav;
    // Deleting the navigator also takes it out of the window's children, so the window does not
    // delete it again.
    nav = nullptr;
    ASSERT_TRUE(discarded.isFinished());
    EXPECT_EQ(discarded.result(), std::nullopt);
}

TEST_F(NavigatorTest, RoutesMoveOnTheirOwnDurationsAndPaintSnapshotsMeanwhile) {
    struct Case {
        std::function<std::unique_ptr<Route>(QWidget*)> make;
        std::chrono::milliseconds in, out;
    };
    const std::vector<Case> cases{
        {[](QWidget* p) { return std::make_unique<CommonRoute>(p); }, 300ms, 300ms},
        {[](QWidget* p) { return std::make_unique<CommonDesktopRoute>(p); }, 200ms, 200ms},
        {[](QWidget* p) { return std::make_unique<DialogRoute>(p, false); }, 150ms, 75ms},
    };
    for (const auto& c : cases) {
        auto* page = new Box();
        nav->pushRoute(c.make(page));
        // A push moves the page into a layer, which is why its parent is looked up only
        // afterwards.
        auto* layer = qobject_cast<RouteLayer*>(page->parentWidget());
        ASSERT_NE(layer, nullptr);
        // Stops 10 ms before the end, then steps to 10 ms after it. For the 300 ms route that is
        // 290 ms, where a snapshot is still shown, and 310 ms, where the page itself is live.
        advance(c.in - 10ms);
        EXPECT_FALSE(layer->isLive()) << c.in.count();
        advance(20ms);
        EXPECT_TRUE(layer->isLive()) << c.in.count();
        nav->pop();
        advance(c.out - 10ms);
        // The route no longer counts although its exit is still drawn. A dialog leaves faster than
        // it comes: still moving at 65 ms, finished at 85 ms.
        EXPECT_EQ(nav->routeCount(), 1);
        EXPECT_TRUE(nav->isAnimating()) << c.out.count();
        advance(20ms);
        EXPECT_FALSE(nav->isAnimating()) << c.out.count();
    }
}

TEST_F(NavigatorTest, DialogBarrierIsDismissibleBlackAt38PercentAndBlursOnlyWithTheFilter) {
    auto* dialog = new Box({200, 100});
    auto route = std::make_unique<DialogRoute>(dialog, true);
    // The fields are read before the push, because the route is moved into the navigator and the
    // local pointer is empty from then on.
    EXPECT_TRUE(route->modal);
    EXPECT_TRUE(route->barrierDismissible);
    EXPECT_EQ(route->barrierColor, QColor::fromRgbF(0, 0, 0, 0.38f));
    EXPECT_TRUE(route->blurBehind);
    Box unpushed;  // a route that is never pushed does not own its page
    EXPECT_FALSE(DialogRoute(&unpushed, false).blurBehind);
    auto result = nav->push<bool>(std::move(route));
    settle();
    // Centred; a click on the dialog stays inside it, a click outside dismisses.
    EXPECT_EQ(dialog->geometry(), QRect(100, 100, 200, 100));
    auto* layer = dialog->parentWidget();
    EXPECT_EQ(layer->accessibleName(), QStringLiteral("Dismiss"));
    // The box spans x 100 to 299 and y 100 to 199, so (150, 150) is inside it and (10, 10) is on
    // the barrier.
    click(layer, {150, 150});
    EXPECT_FALSE(result.isFinished());
    click(layer, {10, 10});
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), std::nullopt);
}

// A page coming in shows nothing at first and is pictured a few turns after
// its push, as it draws itself: its translucent background, its children
// and what it leaves transparent.
TEST_F(NavigatorTest, APageComingInIsPicturedAsItDrawsItself) {
    const auto filled = [](QWidget* w, QColor colour) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, colour);
        w->setPalette(palette);
        // A child widget does not paint its Window colour unless it fills its own background.
        w->setAutoFillBackground(true);
    };
    auto* page = new QWidget();
    filled(page, QColor(0, 128, 0, 128));
    auto* child = new QWidget(page);
    child->setGeometry(10, 10, 50, 30);
    filled(child, Qt::red);
    nav->pushRoute(std::make_unique<CommonDesktopRoute>(page));
    auto* layer = qobject_cast<RouteLayer*>(page->parentWidget());
    ASSERT_NE(layer, nullptr);
    // Converting to one fixed format matters because images of different formats never compare
    // equal.
    const auto shown = [&] { return layer->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    QImage nothing(layer->size(), QImage::Format_ARGB32_Premultiplied);
    nothing.fill(Qt::transparent);
    EXPECT_EQ(shown(), nothing);
    // Half of the 200 ms transition, so the page is neither hidden nor live.
    advance(100ms);
    // The picture is made on turns of the event loop, not by the clock. Waiting here leaves the
    // clock where it is, so the motion read below is the one that was painted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() != nothing; }, 10'000));
    // Once live, the layer would show the page itself and the comparison would prove nothing about
    // the picture.
    ASSERT_FALSE(layer->isLive());
    QImage expected = nothing;
    {
        // Repeats by hand what the layer should show: the page's own picture at the origin, faded
        // by the progress. The progress is clamped because an opacity must lie between 0 and 1.
        // The inner block ends the painter before the image is compared.
        QPainter painter(&expected);
        painter.setOpacity(std::clamp(layer->motion().primary, 0.0, 1.0));
        painter.drawPixmap(0, 0, page->grab());
    }
    EXPECT_EQ(shown(), expected);
    // Guards against a match between two empty images.
    EXPECT_NE(expected, nothing);
}

// Collects what a widget paints.
class PaintRecorder final : public QObject {
public:
    // Watches without owning; the filter goes away when either object is destroyed.
    explicit PaintRecorder(QWidget* watched) { watched->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Adds up the regions of all paints, in the watched widget's coordinates. Returning false
        // lets the widget go on and paint as usual.
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// A dialog that grows or shrinks takes its new place at once, and its
// shadow is drawn again around the old and the new place in that frame, so
// no ring of the old size and no cut shadow of the new one stays behind.
TEST_F(NavigatorTest, ADialogsShadowFollowsItsSizeInTheSameFrame) {
    struct Case {
        QSize from;
        QSize to;
    };
    // Painted for real, as on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The first dialog gets shorter, the second grows both ways and the third gets narrower, so
    // each direction leaves or needs a different part of the shadow.
    for (const auto& c : {Case{{200, 200}, {200, 80}}, Case{{160, 80}, {240, 200}}, Case{{200, 100}, {120, 100}}}) {
        SCOPED_TRACE(testing::Message() << c.from.width() << "x" << c.from.height() << " -> " << c.to.width()
                                        << "x" << c.to.height());
        auto* dialog = new Box(c.from);
        auto result = nav->push<bool>(std::make_unique<DialogRoute>(dialog, false));
        settle();
        // Lets paints left over from the opening finish before the recorder is attached, so that
        // it sees only those caused by the new size.
        QCoreApplication::processEvents();
        auto* layer = dialog->parentWidget();
        const double elevation = nav->topRoute()->elevation;
        ASSERT_GT(elevation, 0);
        const QRect before = dialog->geometry();
        PaintRecorder paints(layer);

        dialog->setHint(c.to);
        // The size change is handled, then the frame that shows it is drawn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // The expected place is worked out from the layer's centre: 200 by 80 in a layer of 400 by
        // 300 lands at (100, 110).
        QRect after(QPoint(), c.to);
        after.moveCenter(layer->rect().center());
        EXPECT_EQ(dialog->geometry(), after);
        // Everything a shadow of either size reaches.
        const int reach = static_cast<int>(std::ceil(
            elevation * (ElevationTokens::shadowBlurPerDp + ElevationTokens::shadowOffsetPerDp)));
        const QRegion shadows =
            QRegion(before.adjusted(-reach, -reach, reach, reach)) + after.adjusted(-reach, -reach, reach, reach);
        // What was painted may be larger than needed; the test fails only if some pixel of the old
        // or new shadow was left out.
        EXPECT_TRUE((shadows - paints.painted).isEmpty())
            << "not painted again: " << (shadows - paints.painted).boundingRect().width() << "x"
            << (shadows - paints.painted).boundingRect().height();
        // Closes the dialog and lets its exit finish, so the next size starts with only the first
        // page.
        nav->maybePop();
        settle();
    }
}

TEST_F(NavigatorTest, FocusCyclesInsideTheTopRoute) {
    auto* under = new QLineEdit(nav->routeAt(0)->page());
    (void)under;
    auto* dialog = new Box();
    auto* a = new QLineEdit(dialog);
    auto* b = new QLineEdit(dialog);
    new QVBoxLayout(dialog);
    dialog->layout()->addWidget(a);
    dialog->layout()->addWidget(b);
    nav->pushRoute(std::make_unique<DialogRoute>(dialog, false));
    settle();
    a->setFocus();
    std::vector<QWidget*> seen;
    for (int i = 0; i < 4; ++i) {
        // The key goes to the window's own focus widget, which works even if the window is not the
        // active one.
        QTest::keyClick(window.focusWidget(), Qt::Key_Tab);
        seen.push_back(window.focusWidget());
    }
    // Starting from a, two fields give b, a, b, a: the focus wraps around at the end. It rests on
    // a after the loop, so one step back must wrap the other way, to b.
    EXPECT_EQ(seen, (std::vector<QWidget*>{b, a, b, a}));
    QTest::keyClick(window.focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(window.focusWidget(), b);
}

TEST_F(NavigatorTest, PopGuardDecidesAndAnAnswerAfterTheScopeWentPopsNothing) {
    // Keeps the promise behind each guard's answer, so the test decides when and how to answer.
    // Its size tells how often a handler was asked.
    std::vector<std::shared_ptr<QPromise<bool>>> asked;
    auto* page = new QWidget();
    auto* scope = new CommonPopScope(new QWidget(), [&asked](QWidget*) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        asked.push_back(promise);
        return promise->future();
    }, page);
    (void)scope;
    nav->pushRoute(std::make_unique<CommonRoute>(page));
    settle();

    // A second request while the first handler is awaited is ignored.
    EXPECT_TRUE(nav->maybePop());
    EXPECT_TRUE(nav->maybePop());
    ASSERT_EQ(asked.size(), 1u);
    asked[0]->addResult(false);
    asked[0]->finish();
    // The answer may be acted on from the event loop, so the loop gets its turn before the count
    // is read; otherwise an unchanged count would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->routeCount(), 2);

    // True pops.
    EXPECT_TRUE(nav->maybePop());
    ASSERT_EQ(asked.size(), 2u);
    asked[1]->addResult(true);
    asked[1]->finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->routeCount(), 1);
    settle();

    // True after the scope was removed: nothing pops.
    auto* page2 = new QWidget();
    auto* scope2 = new CommonPopScope(new QWidget(), [&asked](QWidget*) {
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        asked.push_back(promise);
        return promise->future();
    }, page2);
    nav->pushRoute(std::make_unique<CommonRoute>(page2));
    settle();
    EXPECT_TRUE(nav->maybePop());
    ASSERT_EQ(asked.size(), 3u);
    // The handler is still waiting for its answer when its scope goes. The page stays, so the
    // count of 2 below shows that the late answer was dropped.
    delete scope2;
    asked[2]->addResult(true);
    asked[2]->finish();
    QCoreApplication::processEvents();
    EXPECT_EQ(nav->routeCount(), 2);
    // A direct pop ignores guards; with nothing to pop a back request is not taken.
    nav->pop();
    settle();
    EXPECT_FALSE(nav->maybePop());
    EXPECT_EQ(nav->routeCount(), 1);
}

TEST_F(NavigatorTest, SafeNestedPopUsesTheSheetsCallbackWhenThereIsOne) {
    std::optional<QVariant> nested;
    auto* sheet = new QWidget();
    SheetProvider::place(sheet, SheetScopeValue{SheetType::bottomSheet, [&nested](std::optional<QVariant> v) {
                                                    nested = std::move(v);
                                                }});
    auto* inner = new QWidget(sheet);
    auto result = nav->push<int>(std::make_unique<CommonRoute>(sheet));
    settle();
    // Called from a child of the sheet, so the callback has to be found by looking upward. It
    // receives the 7, while the route stays in place and its future stays open.
    safeNestedPop(inner, QVariant(7));
    EXPECT_EQ(nested, std::optional<QVariant>(QVariant(7)));
    EXPECT_EQ(nav->routeCount(), 2);
    EXPECT_FALSE(result.isFinished());
}

// --- edge shadow and page slide ---------------------------------------------------------

QImage paintShadow(const EdgeShadowDecoration& d, Qt::LayoutDirection direction) {
    QImage image(300, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    d.paint(painter, QRectF(100, 0, 100, 10), direction);
    return image;
}

TEST(EdgeShadow, BandsLieOutsideTheEdgeThePageComesFromAndNoColoursPaintNothing) {
    const EdgeShadowDecoration strong{std::vector<QColor>{QColor(0, 0, 0, 200), QColor(0, 0, 0, 0)}};
    // 5 % of 100 wide: five one-pixel columns, fading outward.
    const QImage ltr = paintShadow(strong, Qt::LeftToRight);
    // Column 99 touches the page and has the full alpha of 200; 95 is the last one tinted and 94
    // is clear. Columns 150 and 200 show that neither the page nor its far side gets any.
    EXPECT_EQ(qAlpha(ltr.pixel(99, 5)), 200);
    EXPECT_GT(qAlpha(ltr.pixel(95, 5)), 0);
    EXPECT_LT(qAlpha(ltr.pixel(95, 5)), qAlpha(ltr.pixel(98, 5)));
    EXPECT_EQ(qAlpha(ltr.pixel(94, 5)), 0);
    EXPECT_EQ(qAlpha(ltr.pixel(150, 5)), 0);
    EXPECT_EQ(qAlpha(ltr.pixel(200, 5)), 0);
    const QImage rtl = paintShadow(strong, Qt::RightToLeft);
    // From right to left the band starts at column 200, whose alpha equals that of column 98, the
    // second one out on the other side.
    EXPECT_EQ(qAlpha(rtl.pixel(200, 5)), qAlpha(ltr.pixel(98, 5)));
    EXPECT_GT(qAlpha(rtl.pixel(203, 5)), 0);
    EXPECT_EQ(qAlpha(rtl.pixel(99, 5)), 0);
    EXPECT_EQ(qAlpha(rtl.pixel(205, 5)), 0);

    const QImage none = paintShadow({}, Qt::LeftToRight);
    for (int x = 0; x < none.width(); ++x) ASSERT_EQ(qAlpha(none.pixel(x, 5)), 0) << x;
}

TEST(EdgeShadow, InterpolationFadesColoursInFromNoShadow) {
    const EdgeShadowDecoration end{std::vector<QColor>{QColor(0, 0, 0, 200), QColor(0, 0, 0, 0)}};
    EXPECT_EQ(EdgeShadowDecoration::lerp(end, end, 0.3), end);
    // No shadow counts as alpha 0, so halfway to 200 is 100; a quarter of the way from 200 to none
    // leaves 150.
    const auto half = EdgeShadowDecoration::lerp({}, end, 0.5);
    ASSERT_TRUE(half.colors);
    EXPECT_EQ((*half.colors)[0].alpha(), 100);
    const auto out = EdgeShadowDecoration::lerp(end, {}, 0.25);
    EXPECT_EQ((*out.colors)[0].alpha(), 150);
    EXPECT_FALSE(EdgeShadowDecoration::lerp({}, {}, 0.5).colors);
    const EdgeShadowDecoration full{std::vector<QColor>{QColor(0, 0, 0, 4), QColor(0, 0, 0, 0)}};
    EXPECT_EQ(CommonPageTransition::shadowAt(1.0), full);
    EXPECT_FALSE(CommonPageTransition::shadowAt(0.0) == full);
}

TEST(PageSlide, IncomingPageComesFromTheTrailingSideAndTheCoveredOneMovesAThird) {
    RouteMotion motion;
    motion.primary = 0.0;
    // At progress 0 the page is a full width away, 300 to the right, or 300 to the left when the
    // layout runs right to left.
    EXPECT_DOUBLE_EQ(CommonPageTransition::offset(motion, 300), 300);
    motion.direction = Qt::RightToLeft;
    EXPECT_DOUBLE_EQ(CommonPageTransition::offset(motion, 300), -300);
    // Going back to the default motion also drops the direction set before. That default is a page
    // at rest, as the last check shows with an offset of 0.
    motion = {};
    motion.secondary = 1.0;
    EXPECT_NEAR(CommonPageTransition::offset(motion, 300), -100, 1e-9);
    motion.direction = Qt::RightToLeft;
    EXPECT_NEAR(CommonPageTransition::offset(motion, 300), 100, 1e-9);
    motion = {};
    EXPECT_DOUBLE_EQ(CommonPageTransition::offset(motion, 300), 0);
}

TEST(SharedAxis, IncomingPageSlidesInFromTheTrailingSideInBothDirections) {
    QPixmap page(100, 10);
    page.fill(Qt::red);
    // The route is used only for its painting, so it needs no page.
    CommonRoute route(nullptr);
    for (auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QImage image(200, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        RouteMotion motion;
        motion.primary = 0.5;
        motion.direction = direction;
        // At rest the page would cover columns 50 to 149. Paint at 151 and none at 50 means that
        // it has moved right; 48 and 149 show the same for the left.
        route.paintTransition(painter, page, QRect(50, 0, 100, 10), motion);
        // Ends the painting before pixels are read from the image.
        painter.end();
        // Still on its way in: shifted toward the side it comes from, part faded.
        const bool ltr = direction == Qt::LeftToRight;
        EXPECT_EQ(qAlpha(image.pixel(ltr ? 151 : 48, 5)) > 0, true) << direction;
        EXPECT_EQ(qAlpha(image.pixel(ltr ? 50 : 149, 5)), 0) << direction;
        EXPECT_LT(qAlpha(image.pixel(100, 5)), 255);
    }
}

}  // namespace
}  // namespace tessarin
