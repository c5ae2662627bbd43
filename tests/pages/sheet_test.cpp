/*
 * Opens sheets through a real Navigator and checks the route type, geometry, timings, colours and
 * ways of closing. The view width that picks the layout comes from a home state that the fixture
 * publishes through a port, while the window stays 1000 by 800, so expected positions are worked
 * out from the window and not from the view width. Content is a box with a fixed size hint, which
 * makes the expected sizes simple sums. Transitions run on a manual clock, so settle() has to
 * follow a push or pop before geometry is read. SheetProvider, looked up from the content, tells
 * which kind of sheet holds it.
 */
#include "pages/home_state_port.h"
#include "pages/sheet.h"
#include "widgets/bottom_sheet.h"
#include "widgets/buttons.h"
#include "widgets/manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/side_sheet.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class Box final : public QWidget {
public:
    // The hint is what the sheets measure their content by. A hint 200 high gives a bottom sheet
    // 200 high, and one 2000 high runs into the sheet's own limit.
    explicit Box(QSize hint = {500, 200}) : hint_(hint) {}
    [[nodiscard]] QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

class SheetTest : public test::ManualClockTest {
protected:
    SheetTest() {
        // The port holds a pointer to a member of this fixture, so it must be cleared before that
        // member dies. The destructor body does this, as it runs ahead of the members'
        // destruction.
        setHomeStatePort(&state);
        window.resize(1000, 800);
        // The navigator gets the test's clock, so route transitions stand still until a test
        // advances it. The plain widget becomes the page of route 0. The window has no layout, so
        // the navigator is resized by hand to fill it.
        nav = new Navigator(new QWidget(), &window, &clock);
        nav->resize(1000, 800);
        window.show();
    }
    ~SheetTest() override { setHomeStatePort(nullptr); }
    // Posted events such as layout requests are delivered first, so that the transition runs on
    // finished layouts. 400 ms then outlasts both the 250 ms opening and the 200 ms closing of a
    // bottom sheet.
    void settle() {
        QCoreApplication::sendPostedEvents();
        advance(400ms);
    }
    // Route 0 stays at the bottom of the stack, so this gives the same caller context whichever
    // sheets lie above it.
    QWidget* context() const { return nav->routeAt(0)->page(); }

    LocalHomeState state{{}};
    QWidget window;
    Navigator* nav = nullptr;
};

TEST_F(SheetTest, ShowSheetChoosesByTheViewWidthAtTheCall) {
    // 600 is the narrow layout: a bottom sheet that ignores the maximum width.
    state.setViewWidth(600);
    QWidget* seen = nullptr;
    QWidget* content = nullptr;
    const auto builder = [&](QWidget* ctx) {
        seen = ctx;
        return content = new Box({500, 200});
    };
    // The maximum width of 100 is passed to show that it has no effect here: the sheet still comes
    // out 640 wide.
    auto bottom = showSheet(context(), builder, {.maxWidth = 100, .isScrollControlled = false,
                                                 .backgroundColor = std::nullopt});
    // The builder has already run when showSheet returns, so seen and content can be read without
    // settling.
    EXPECT_EQ(seen, context());
    auto* bottomRoute = qobject_cast<ModalBottomSheetRoute*>(nav->topRoute());
    ASSERT_NE(bottomRoute, nullptr);
    EXPECT_EQ(SheetProvider::of(content)->type, SheetType::bottomSheet);
    settle();
    // The sheet is centred and rests on the bottom edge: (1000 - 640) / 2 = 180 from the left and
    // 800 - 200 = 600 from the top. The view width of 600 picked the kind of sheet but not its
    // width.
    EXPECT_EQ(bottomRoute->sheet()->geometry(), QRect(180, 600, 640, 200));
    nav->pop();
    settle();

    // 601: a side sheet of 360 by default, built from the caller's context.
    state.setViewWidth(601);
    auto side = showSheet(context(), builder);
    EXPECT_EQ(seen, context());
    auto* sideRoute = qobject_cast<ModalSideSheetRoute*>(nav->topRoute());
    ASSERT_NE(sideRoute, nullptr);
    EXPECT_TRUE(sideRoute->blurBehind);
    EXPECT_EQ(SheetProvider::of(content)->type, SheetType::sideSheet);
    settle();
    // The box asks for 500, yet the default width of 360 wins. The sheet touches the right edge at
    // 1000 - 360 = 640 and takes the full height of 800.
    EXPECT_EQ(sideRoute->sheet()->geometry(), QRect(640, 0, 360, 800));
}

TEST_F(SheetTest, BottomSheetTakesNineSixteenthsUnlessScrollControlledAndMovesOnItsTimes) {
    state.setViewWidth(400);
    for (bool scroll : {false, true}) {
        // A hint of 2000 is taller than the window, so the height that results is the sheet's
        // limit and not the content's.
        showSheet(context(), [](QWidget*) { return new Box({300, 2000}); },
                  {.maxWidth = std::nullopt, .isScrollControlled = scroll, .backgroundColor = std::nullopt});
        auto* route = qobject_cast<ModalBottomSheetRoute*>(nav->topRoute());
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->transitionDuration, 250ms);
        EXPECT_EQ(route->reverseTransitionDuration, 200ms);
        EXPECT_EQ(route->barrierColor, QColor(0, 0, 0, 138));
        settle();
        // Without scroll control the limit is 800 * 9 / 16 = 450. With it the sheet may take the
        // whole 800.
        EXPECT_EQ(route->sheet()->height(), scroll ? 800 : 450) << scroll;
        EXPECT_EQ(route->sheet()->background(), currentTheme().colors.surfaceContainerLow);
        nav->pop();
        settle();
    }
}

TEST_F(SheetTest, BottomSheetClosesOnADownwardDragPastHalfItsHeight) {
    state.setViewWidth(400);
    auto future = showSheet(context(), [](QWidget*) { return new Box({300, 200}); });
    settle();
    auto* sheet = qobject_cast<ModalBottomSheetRoute*>(nav->topRoute())->sheet();
    // The sheet is 200 high, so closing needs a drag of more than 100. This one goes from 10 to
    // 60, which is 50, and leaves the sheet open.
    QTest::mousePress(sheet, Qt::LeftButton, {}, {150, 10});
    QTest::mouseMove(sheet, {150, 60});
    QTest::mouseRelease(sheet, Qt::LeftButton, {}, {150, 60});
    EXPECT_FALSE(future.isFinished()) << "a short drag springs back";
    QTest::mousePress(sheet, Qt::LeftButton, {}, {150, 10});
    // This drag covers 150 - 10 = 140, past the half. The event is built by hand so that it states
    // the held left button itself: a move changes no button, hence NoButton first and LeftButton
    // as the buttons still down.
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 150), sheet->mapToGlobal(QPointF(150, 150)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(150, 150), sheet->mapToGlobal(QPointF(150, 150)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sheet, &release);
    // The future finishes on the release, with no time advanced. Its result is empty because a
    // drag hands back no value.
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::nullopt);
}

TEST_F(SheetTest, ShowExtendPushesAPageWhenForcedAndBuildsSideSheetsFromTheSheet) {
    state.setViewWidth(1000);
    QWidget* seen = nullptr;
    QWidget* content = nullptr;
    const auto builder = [&](QWidget* ctx) {
        seen = ctx;
        return content = new Box({300, 100});
    };
    // A view width of 1000 would give a side sheet, as the second call shows. forceFull overrides
    // that and pushes an ordinary page, built from the caller's context.
    showExtend(context(), builder, {.maxWidth = std::nullopt, .blur = true, .forceFull = true});
    EXPECT_EQ(qobject_cast<ModalSideSheetRoute*>(nav->topRoute()), nullptr);
    EXPECT_NE(qobject_cast<CommonDesktopRoute*>(nav->topRoute()), nullptr);
    EXPECT_EQ(SheetProvider::of(content)->type, SheetType::page);
    EXPECT_EQ(seen, context());
    settle();
    nav->pop();
    settle();

    showExtend(context(), builder, {.maxWidth = std::nullopt, .blur = false, .forceFull = false});
    auto* route = qobject_cast<ModalSideSheetRoute*>(nav->topRoute());
    ASSERT_NE(route, nullptr);
    EXPECT_FALSE(route->blurBehind);
    // Unlike showSheet, the side sheet here passes itself to the builder, so content can look
    // things up from inside the sheet while it is being built.
    EXPECT_EQ(seen, route->sheet()) << "built from the sheet's own context";
    EXPECT_EQ(SheetProvider::of(content)->type, SheetType::sideSheet);
    settle();
    // The sheet takes the box's hinted width of 300, so its left edge is at 1000 - 300 = 700.
    EXPECT_EQ(route->sheet()->geometry(), QRect(700, 0, 300, 800));
}

TEST_F(SheetTest, CloseButtonSitsAtTheEndWithoutActionsAndLeadsWithOne) {
    state.setViewWidth(400);
    struct Case {
        std::vector<IconButtonData> actions;
        bool leads;
    };
    // With no actions the close button stands at the end of the bar; one action moves it to the
    // front.
    const std::vector<Case> cases{{{}, false}, {{IconButtonData{"edit", {}}}, true}};
    for (const auto& c : cases) {
        AdaptiveSheetScaffold* scaffold = nullptr;
        showSheet(context(), [&](QWidget*) {
            return scaffold = new AdaptiveSheetScaffold(new Box({300, 100}), {.title = QStringLiteral("Title"),
                                                                               .floatingHeader = false,
                                                                               .actions = c.actions,
                                                                               .backAction = {}});
        });
        settle();
        EXPECT_EQ(scaffold->presentation(), SheetType::bottomSheet);
        ASSERT_NE(scaffold->dismissButton(), nullptr);
        EXPECT_EQ(scaffold->dismissButton()->iconName(), QStringLiteral("close"));
        EXPECT_EQ(scaffold->dismissLeads(), c.leads);
        EXPECT_EQ(scaffold->bar()->height(), 48);
        EXPECT_EQ(scaffold->dismissButton()->role(), IconButtonRole::filledTonal);
        const int x = scaffold->dismissButton()->mapTo(scaffold, QPoint()).x();
        // The flag alone would not prove the layout, so the button's real position is compared
        // with the middle of the scaffold.
        EXPECT_EQ(x < scaffold->width() / 2, c.leads);
        QTest::mouseClick(scaffold->dismissButton(), Qt::LeftButton);
        settle();
        // The one route left is the root page, so the click popped the sheet. The scaffold pointer
        // must not be used past this point.
        EXPECT_EQ(nav->routeCount(), 1);
    }
}

TEST_F(SheetTest, NestedSecondPageShowsABackButtonThatReturnsToTheFirst) {
    state.setViewWidth(1000);
    auto* first = new AdaptiveSheetScaffold(new Box({300, 100}), {.title = QStringLiteral("One"), .floatingHeader = false, .actions = {}, .backAction = {}});
    // The nested navigator starts without a parent and has the first scaffold as its root page. It
    // shares the manual clock, so settle() drives its transitions too.
    auto* inner = new Navigator(first, nullptr, &clock);
    bool nestedPopped = false;
    showSheet(context(), [&](QWidget*) { return inner; });
    // Nested sheets install their own pop callback.
    SheetProvider::place(inner, SheetScopeValue{SheetType::sideSheet, [&](std::optional<QVariant>) { nestedPopped = true; }});
    settle();
    // The first scaffold was made before this scope was placed around it, so it has to rebuild to
    // take the scope into account.
    first->rebuild();
    EXPECT_EQ(first->dismissButton()->iconName(), QStringLiteral("close"));
    auto* second = new AdaptiveSheetScaffold(new Box({300, 100}), {.title = QStringLiteral("Two"), .floatingHeader = false, .actions = {}, .backAction = {}});
    inner->pushRoute(std::make_unique<CommonDesktopRoute>(second));
    settle();
    ASSERT_NE(second->dismissButton(), nullptr);
    // The inner navigator now holds two routes, so dismissing means going back one page inside the
    // sheet, and the icon changes from a cross to an arrow.
    EXPECT_EQ(second->dismissButton()->iconName(), QStringLiteral("arrow_back"));
    EXPECT_TRUE(second->dismissLeads());
    EXPECT_EQ(second->bar()->height(), 56);
    QTest::mouseClick(second->dismissButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(inner->routeCount(), 1);
    // The two outer routes are the root page and the sheet: the back button popped the inner stack
    // alone.
    EXPECT_EQ(nav->routeCount(), 2) << "the sheet stays";
    QTest::mouseClick(first->dismissButton(), Qt::LeftButton);
    // On the inner root page the button calls the callback placed in the scope. The flag is set
    // during the click, so no settling is needed.
    EXPECT_TRUE(nestedPopped);
}

TEST_F(SheetTest, FloatingHeaderTurnsTranslucentPastSixAndSolidAtSixOrLess) {
    state.setViewWidth(400);
    auto* list = new QListWidget();
    for (int i = 0; i < 200; ++i) list->addItem(QStringLiteral("Row %1").arg(i));
    // Per-pixel mode makes the scroll bar's value a pixel offset. By item, a value of 7 would mean
    // seven rows and the threshold below would not be tested.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    AdaptiveSheetScaffold* scaffold = nullptr;
    showSheet(context(), [&](QWidget*) {
        return scaffold = new AdaptiveSheetScaffold(list, {.title = QStringLiteral("Pick"), .floatingHeader = true,
                                                           .actions = {}, .backAction = {}});
    }, {.maxWidth = std::nullopt, .isScrollControlled = true, .backgroundColor = std::nullopt});
    settle();
    const QColor solid = currentTheme().colors.surfaceContainerLow;
    EXPECT_EQ(scaffold->headerColor(), solid);
    EXPECT_EQ(scaffold->header()->geometry().top(), 0) << "the header lies over the content";
    EXPECT_EQ(list->mapTo(scaffold, QPoint()).y(), 0);
    // The offsets alternate, so each step has to flip the state. 7 and 6 sit on either side of the
    // threshold, and 6 itself still counts as not scrolled. An alpha of 153 out of 255 is 60
    // percent.
    for (const auto& [offset, translucent] : std::vector<std::pair<int, bool>>{{7, true}, {6, false}, {40, true}, {0, false}}) {
        list->verticalScrollBar()->setValue(offset);
        EXPECT_EQ(scaffold->isScrolled(), translucent) << offset;
        EXPECT_EQ(scaffold->headerColor().alpha(), translucent ? 153 : 255) << offset;
    }
    // Painting the blurred header works while scrolled.
    list->verticalScrollBar()->setValue(40);
    // Grabbing renders the header at once, which runs its paint code in the translucent state. The
    // loop ended at offset 0, hence the scroll back to 40 first.
    EXPECT_FALSE(scaffold->header()->grab().isNull());
}

}  // namespace
}  // namespace tessarin
