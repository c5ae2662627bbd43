/*
 * Checks a modal sheet that slides in from the right edge of a navigator's area, with a dark
 * barrier over the page. The tests push a sheet through showModalSideSheet, mostly move the manual
 * clock past its transition, and read geometry, signals, the returned future or grabbed pixels.
 * Most positions come from an area 800 wide with the sheet flush right, so a sheet of 300 rests at
 * x = 500. Tests that push more than once let the closing time run out in between, because the
 * push helper returns whatever route is on top.
 */
#include "manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/side_sheet.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class SheetBox final : public QWidget {
public:
    // The hint is how a test states the width its content wants; the sheet's expected width is
    // worked out from it.
    explicit SheetBox(QSize hint = {200, 100}) : hint_(hint) {}
    [[nodiscard]] QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

// Paints a solid colour, so blur or its absence shows in the pixels.
class Stripes final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // Red covers the first ten of every 20 pixels and white the other ten, so x = 5 and x =
        // 785 are red and x = 15 is white.
        for (int x = 0; x < width(); x += 20) p.fillRect(QRect(x, 0, 10, height()), Qt::red);
    }
};

class SideSheetTest : public test::ManualClockTest {
protected:
    SideSheetTest() {
        window.resize(800, 500);
        nav = new Navigator(new Stripes(), &window, &clock);
        nav->resize(800, 500);
        window.show();
    }
    static void click(QWidget* w, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }
    // The first route's page is the context from which the navigator is found. The future is
    // replaced at each push, so it belongs to the latest sheet. The result is null if the top
    // route is not a side sheet.
    ModalSideSheetRoute* push(QWidget* content, ModalSideSheetRoute::Options options = {}) {
        future = showModalSideSheet(nav->routeAt(0)->page(), content, options);
        return qobject_cast<ModalSideSheetRoute*>(nav->topRoute());
    }
    // Relies on a route's page being a direct child of its layer.
    RouteLayer* layerOf(Route* route) { return qobject_cast<RouteLayer*>(route->page()->parentWidget()); }
    // Grabbing renders the navigator with its children, so the barrier and the sheet are in the
    // picture.
    QImage frame() { return nav->grab().toImage(); }

    QWidget window;
    Navigator* nav = nullptr;
    QFuture<std::optional<QVariant>> future;
};

TEST_F(SideSheetTest, SlidesInFromOutsideTheRightEdgeOver300msAndOutOver200ms) {
    auto* route = push(new SheetBox({300, 100}));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->transitionDuration, 300ms);
    EXPECT_EQ(route->reverseTransitionDuration, 200ms);
    // At the start the sheet lies wholly outside: the right strip shows the page.
    const QImage start = frame();
    EXPECT_EQ(start.pixelColor(785, 250), QColor(Qt::red)) << "nothing covers the page yet";
    // x is the area's width less the part of the sheet that is in: 800 - 300 * 0 here and 800 -
    // 300 * 1 below.
    EXPECT_EQ(SideSheetMotion::sheetX(800, 300, SideSheetMotion::progress(0.0)), 800.0);
    EXPECT_EQ(SideSheetMotion::sheetX(800, 300, SideSheetMotion::progress(1.0)), 500.0);

    // 290 and then 310 ms bracket the 300 ms, so a transition more than 10 ms too short or too
    // long fails. The closing is bracketed the same way around 200 ms.
    advance(290ms);
    EXPECT_FALSE(layerOf(route)->isLive());
    advance(20ms);
    EXPECT_TRUE(layerOf(route)->isLive());
    EXPECT_EQ(route->sheet()->geometry(), QRect(500, 0, 300, 500));
    EXPECT_EQ(frame().pixelColor(700, 250), overlaySurface(currentTheme().colors, OverlayKind::sheet));
    // The barrier is black at 138 over the page: red darkened to 117.
    EXPECT_EQ(frame().pixelColor(5, 250), QColor(117, 0, 0));

    nav->pop();
    advance(190ms);
    EXPECT_TRUE(nav->isAnimating());
    advance(20ms);
    EXPECT_FALSE(nav->isAnimating());
    EXPECT_EQ(nav->routeCount(), 1);
}

TEST_F(SideSheetTest, BarrierFollowsTheEaseCurveAndSheetTheDecelerateCurve) {
    auto* route = push(new SheetBox({300, 100}));
    RouteMotion motion;
    for (double v : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        // The same raw progress goes through two different curves, so barrier and sheet are at
        // different stages at the same moment.
        motion.primary = v;
        EXPECT_DOUBLE_EQ(route->barrierProgress(motion), Curves::ease.transform(v)) << v;
        EXPECT_DOUBLE_EQ(SideSheetMotion::progress(v), Curves::standardDecelerate.transform(v)) << v;
    }
    // Halfway in time the standard-decelerate sheet is far more than halfway in.
    EXPECT_GT(SideSheetMotion::progress(0.5), 0.85);
    EXPECT_EQ(route->barrierColor, QColor(0, 0, 0, 138));
}

TEST_F(SideSheetTest, ClickOnTheBarrierClosesWithNoneAndClickOnTheSheetDoesNot) {
    auto* route = push(new SheetBox({300, 100}));
    advance(400ms);
    auto* layer = layerOf(route);
    EXPECT_EQ(layer->accessibleName(), QStringLiteral("Dismiss"));
    // x = 600 lies within the sheet's 500 to 800 and x = 100 outside it. Both presses go to the
    // layer itself, so it has to tell them apart by position.
    click(layer, {600, 250});
    EXPECT_FALSE(future.isFinished());
    click(layer, {100, 250});
    // The future is done as soon as the press is handled, before the closing transition. The
    // advance below lets that run out before the next push.
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::nullopt);
    advance(400ms);

    // Esc inside the sheet closes it too.
    auto* content = new SheetBox({300, 100});
    push(content);
    advance(400ms);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // SheetBox does not handle keys, so Qt offers the event to its parents in turn.
    QCoreApplication::sendEvent(content, &esc);
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::nullopt);
}

TEST_F(SideSheetTest, BlursTheBackdropOnlyWithAFilter) {
    for (bool blur : {false, true}) {
        auto* route = push(new SheetBox({300, 100}), {.maxWidth = SideSheetMotion::defaultMaxWidth, .backgroundColor = std::nullopt, .scrollControlled = false, .blur = blur});
        EXPECT_EQ(route->blurBehind, blur);
        advance(400ms);
        // Without blur the stripes stay sharp under the barrier: a red column
        // next to a white one, both darkened.
        const QImage image = frame();
        const QColor red = image.pixelColor(5, 250);
        const QColor white = image.pixelColor(15, 250);
        if (blur) {
            // Sharp stripes differ by 117 in green, white's 117 against red's 0, so a gap below 60
            // needs real mixing of neighbours.
            EXPECT_LT(std::abs(red.green() - white.green()), 60) << "stripes blurred together";
        } else {
            // Black at alpha 138 leaves 255 * (1 - 138 / 255) = 117 of a full channel, and an
            // empty channel stays 0.
            EXPECT_EQ(red, QColor(117, 0, 0));
            EXPECT_EQ(white, QColor(117, 117, 117));
        }
        nav->pop();
        advance(400ms);
    }
}

TEST_F(SideSheetTest, WidthComesFromTheContentUpToTheLimitAndHeightIsFull) {
    struct Case {
        QSize content;
        int limit;
        int width;
    };
    const std::vector<Case> cases{
        {{300, 50}, 360, 300},   // narrower content, narrower sheet
        {{500, 50}, 360, 360},   // wider content, the limit
        {{500, 50}, SideSheetMotion::unboundedWidth, 500},
        {{1200, 50}, SideSheetMotion::unboundedWidth, 800},  // never wider than the area
    };
    for (const auto& c : cases) {
        auto* route = push(new SheetBox(c.content), {.maxWidth = c.limit, .backgroundColor = std::nullopt});
        advance(400ms);
        // The width is the least of content, limit and area, and x is 800 less that: content of
        // 500 with a limit of 360 stands at x = 440. The content's height of 50 plays no part.
        EXPECT_EQ(route->sheet()->geometry(), QRect(800 - c.width, 0, c.width, 500)) << c.content.width();
        nav->pop();
        advance(400ms);
    }
}

TEST_F(SideSheetTest, ReportsTheSizeOncePerRealChange) {
    auto* route = push(new SheetBox({300, 100}));
    std::vector<QSize> reports;
    QObject::connect(route->sheet(), &SideSheet::sizeReported, [&](QSize s) { reports.push_back(s); });
    std::vector<QMargins> clips;
    QObject::connect(route, &ModalSideSheetRoute::barrierClipChanged, [&](QMargins m) { clips.push_back(m); });
    advance(400ms);
    // The clip's right margin equals the sheet's width. It has to be in place without a signal
    // during the opening, since clips is not cleared here and must still be empty below.
    EXPECT_EQ(route->barrierClip(), QMargins(0, 0, 300, 0));
    reports.clear();
    // The sheet grows from 500 to 600 in height and moves from x = 500 to 600, yet only the size
    // may be reported.
    nav->resize(900, 600);
    EXPECT_EQ(reports, std::vector<QSize>{QSize(300, 600)});
    EXPECT_TRUE(clips.empty()) << "same width, same clip";
    nav->resize(1000, 600);
    EXPECT_EQ(reports.size(), 1u) << "only the position changed";
    // 250 is narrower than the sheet's 300, so this time the width shrinks and both signals must
    // fire.
    nav->resize(250, 600);
    EXPECT_EQ(reports.back(), QSize(250, 600));
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips.back(), QMargins(0, 0, 250, 0));
}

TEST_F(SideSheetTest, CoversOnlyTheNearestNavigatorsArea) {
    // A page navigator beside a sidebar: the sheet lands in the page area.
    QWidget shell;
    shell.resize(1000, 500);
    auto* sidebar = new QWidget(&shell);
    sidebar->setGeometry(0, 0, 200, 500);
    auto* root = new Navigator(new QWidget(), &shell, &clock);
    root->setGeometry(200, 0, 800, 500);
    auto* inner = new QWidget();
    root->pushRoute(std::make_unique<Route>(inner));
    auto* pageNav = new Navigator(new QWidget(), inner, &clock);
    pageNav->resize(800, 500);
    shell.show();
    advance(400ms);
    auto sheetFuture = showModalSideSheet(pageNav->routeAt(0)->page(), new SheetBox({300, 100}), {});
    // Both navigators cover the same part of the shell, so the position alone could not tell which
    // one took the sheet. The counts do: the page navigator gains a route, while the root keeps
    // its first page and the pushed one.
    EXPECT_EQ(pageNav->routeCount(), 2);
    EXPECT_EQ(root->routeCount(), 2);
    advance(400ms);
    auto* sheet = qobject_cast<ModalSideSheetRoute*>(pageNav->topRoute())->sheet();
    // 200 for the sidebar plus 800 - 300 inside the page area.
    EXPECT_EQ(sheet->mapTo(&shell, QPoint()), QPoint(700, 0));
}

}  // namespace
}  // namespace tessarin
