/*
 * Checks the application shell: which layout a width gives, where pushed pages go, how the view
 * follows the navigation state, and what going back does. The fixture nests a HomePage in a root
 * Navigator inside a window, above a LocalHomeState that logs exit steps as strings. Tests tap,
 * push, resize or press keys, let the manual clock run, then read route counts, indices and that
 * log. A width of 600 is the last narrow one: up to there pushed pages go on the root navigator,
 * beyond it on one inside the page. The closing tests cover navigation items without a shell.
 */
#include "widgets/theme.h"
#include "pages/back_handling.h"
#include "pages/home_page.h"
#include "pages/navigation_bar.h"
#include "pages/navigation_items.h"
#include "pages/placeholder_page.h"
#include "widgets/manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/pop_scope.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPromise>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// The window owns the root navigator, which holds the shell, so home and root are plain pointers
// that make() renews together with the window.
class ShellTest : public test::ManualClockTest {
protected:
    ShellTest() { setHomeStatePort(&state); }
    // The order matters: the window goes first, while the state its widgets use is still
    // registered. The global port is then cleared so that it does not point at a destroyed member.
    ~ShellTest() override {
        window.reset();
        setHomeStatePort(nullptr);
    }

    // The first assignment destroys the previous window before the new shell is built, so pages
    // and navigators from an earlier call are gone. The state is kept, and with it the current
    // label.
    void make(int width) {
        window = std::make_unique<QWidget>();
        home = new HomePage(state, nullptr, &clock);
        root = new Navigator(home, nullptr, &clock);
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the navigator is exactly as wide as the window, so a test of 600 against
        // 601 really gives the shell those widths.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root);
        window->resize(width, 700);
        window->show();
        layout->activate();
        settle();
    }
    void resize(int width) {
        window->resize(width, 700);
        window->layout()->activate();
        settle();
    }
    // A second is longer than the transitions checked here, the longest of which takes 300 ms.
    // Events are flushed before, so pending layout work is seen, and after, for what the frames
    // themselves posted.
    void settle() {
        QCoreApplication::sendPostedEvents();
        advance(1000ms);
        QCoreApplication::sendPostedEvents();
    }
    // Null when the page is not built at the moment or is not a placeholder, so tests that reach
    // pages not in view have to allow for that.
    [[nodiscard]] PlaceholderPage* pageAt(int i) const {
        return qobject_cast<PlaceholderPage*>(home->pageView()->pageAt(i));
    }
    // Serves the bottom bar and the side rail alike, as both are NavigationBar objects. The
    // release reports no buttons held, as a real one does.
    void tap(NavigationBar* bar, int i) {
        const QPoint at = bar->destinationRect(i).center();
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, bar->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &e);
        }
    }
    // Keys go to the focused widget, as they would for a user, and to the shell when nothing has
    // focus.
    void altLeft() { QTest::keyClick(window->focusWidget() ? window->focusWidget() : home, Qt::Key_Left, Qt::AltModifier); }
    void escape() { QTest::keyClick(window->focusWidget() ? window->focusWidget() : home, Qt::Key_Escape); }
    // Pushes a sub-page from the page in view the way its views do.
    QFuture<std::optional<QString>> pushFromPage(PlaceholderSubPage** out = nullptr) {
        auto* sub = new PlaceholderSubPage(QStringLiteral("sub"));
        if (out) *out = sub;
        // The push starts from the page and not from a given navigator, so the code under test
        // decides by the layout which navigator takes the route.
        auto future = BaseNavigator::push<QString>(pageAt(home->pageView()->currentIndex()), sub);
        settle();
        return future;
    }

    LocalHomeState state{AccelNavigation::getItems()};
    std::unique_ptr<QWidget> window;
    HomePage* home = nullptr;
    Navigator* root = nullptr;
};

// A brightness change moves the shell's surface over 200 ms on the frame
// clock, in place: the shell and the page pushed over it stay.
TEST_F(ShellTest, TheSurfaceMovesToTheNewThemeOver200ms) {
    make(1000);
    const QColor light = currentTheme().colors.surface;
    EXPECT_EQ(home->surfaceColor(), light);
    ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::dark));
    const QColor dark = currentTheme().colors.surface;
    // Half of the 200 ms, so the colour must lie strictly between the two themes. A jump at either
    // end would fail one of the comparisons.
    advance(100ms);
    const QColor between = home->surfaceColor();
    EXPECT_LT(between.lightness(), light.lightness());
    EXPECT_GT(between.lightness(), dark.lightness());
    advance(100ms);
    EXPECT_EQ(home->surfaceColor(), dark);
    // ThemeHost is a single shared instance. Going back to light checks the other direction and
    // also avoids leaving a dark theme to later tests.
    ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::light));
    advance(200ms);
    EXPECT_EQ(home->surfaceColor(), light);
}

TEST_F(ShellTest, SixHundredIsNarrowWithTheBarAndSixHundredOneWideWithPageNavigators) {
    make(600);
    EXPECT_TRUE(home->isMobileLayout());
    EXPECT_TRUE(home->bar()->isVisible());
    EXPECT_FALSE(home->rail()->isVisible());
    EXPECT_EQ(home->bar()->height(), 80);
    // Pages have navigators of their own in the wide layout alone. In the narrow one this is null,
    // so callers have to check before using it.
    EXPECT_EQ(home->pageView()->navigatorAt(0), nullptr);
    resize(601);
    EXPECT_FALSE(home->isMobileLayout());
    EXPECT_FALSE(home->bar()->isVisible());
    EXPECT_TRUE(home->rail()->isVisible());
    EXPECT_NE(home->pageView()->navigatorAt(0), nullptr);
}

TEST_F(ShellTest, PushSlidesOverTheWholeWindowWhenNarrowAndFadesInsideThePageWhenWide) {
    struct Case {
        int width;
        bool onRoot;
        std::chrono::milliseconds duration;
    };
    for (const Case c : {Case{600, true, 300ms}, Case{601, false, 200ms}}) {
        make(c.width);
        auto* sub = new PlaceholderSubPage(QStringLiteral("sub"));
        auto future = BaseNavigator::push<QString>(pageAt(0), sub);
        // The same steps run against both navigators. Route counts include the bottom route, so 2
        // means one pushed page.
        Navigator* target = c.onRoot ? root : home->pageView()->navigatorAt(0);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->routeCount(), 2) << c.width;
        EXPECT_EQ(root->routeCount(), c.onRoot ? 2 : 1) << c.width;
        EXPECT_EQ(target->topRoute()->transitionDuration, c.duration);
        EXPECT_EQ(dynamic_cast<CommonRoute*>(target->topRoute()) != nullptr, c.onRoot);
        EXPECT_EQ(dynamic_cast<CommonDesktopRoute*>(target->topRoute()) != nullptr, !c.onRoot);
        // Stops 10 ms short of the end and then goes 10 ms past it: 290 and 310 ms for the narrow
        // case, 190 and 210 for the wide one.
        advance(c.duration - 10ms);
        EXPECT_TRUE(target->isAnimating());
        advance(20ms);
        EXPECT_FALSE(target->isAnimating());
        // Over the bar when narrow; beside the rail when wide.
        const QRect shown(sub->mapTo(window.get(), QPoint()), sub->size());
        // Comparing two truths covers both cases in one line: flush with the left edge when
        // narrow, and moved in by the rail when wide.
        EXPECT_EQ(shown.left() == 0, c.onRoot) << c.width;
        EXPECT_EQ(shown.width() == c.width, c.onRoot) << c.width;
        sub->field()->setText(QStringLiteral("typed"));
        QTest::mouseClick(sub->findChild<QPushButton*>(), Qt::LeftButton);
        ASSERT_TRUE(future.isFinished());
        // The future is finished as soon as the button is clicked, before the closing transition
        // has run; settle() then lets the route leave the navigator.
        EXPECT_EQ(future.result(), std::optional<QString>(QStringLiteral("typed")));
        settle();
        EXPECT_EQ(target->routeCount(), 1);
    }
}

TEST_F(ShellTest, StartsOnTheFirstItemWhenNoItemHasTheLabelAndAnUnknownLabelMovesNothing) {
    make(1000);
    // The state starts on dashboard, which these items lack: they are home, plans and profile. Bar
    // and view both fall back to index 0, but the label itself is not rewritten.
    EXPECT_EQ(state.currentPageLabel(), PageLabel::dashboard);
    EXPECT_EQ(home->pageView()->currentIndex(), 0);
    EXPECT_EQ(home->rail()->selectedIndex(), 0);
    EXPECT_EQ(pageAt(0)->label(), PageLabel::home);
    tap(home->rail(), 2);
    EXPECT_EQ(state.currentPageLabel(), PageLabel::profile);
    EXPECT_EQ(home->pageView()->currentIndex(), 2);
    EXPECT_EQ(home->rail()->selectedIndex(), 2);
    // The page stays; the highlight follows the label to the first item.
    state.setCurrentPageLabel(PageLabel::profiles);
    settle();
    // "profiles" is not among the items, unlike "profile" at index 2. View and highlight may
    // therefore disagree until a known label arrives, as plans does next.
    EXPECT_EQ(home->pageView()->currentIndex(), 2);
    EXPECT_EQ(home->rail()->selectedIndex(), 0);
    EXPECT_TRUE(pageAt(2)->isVisible());
    state.setCurrentPageLabel(PageLabel::plans);
    settle();
    EXPECT_EQ(home->pageView()->currentIndex(), 1);
    EXPECT_EQ(home->rail()->selectedIndex(), 1);
}

TEST_F(ShellTest, PagesSlideOnlyWhenNarrowWithTheSettingOn) {
    struct Case {
        int width;
        bool animate;
        bool slides;
    };
    for (const Case c : {Case{600, true, true}, Case{600, false, false}, Case{601, true, false}}) {
        state.setAnimateToPage(c.animate);
        // The state outlives make(), so the previous round has left it on the second page.
        // Starting from home gives the tap somewhere to move to.
        state.setCurrentPageLabel(PageLabel::home);
        make(c.width);
        tap(c.width <= 600 ? home->bar() : home->rail(), 1);
        EXPECT_EQ(home->pageView()->isMoving(), c.slides) << c.width << c.animate;
        if (c.slides) {
            // At 150 ms both pages must be visible, as one pushes the other out. Another 160 ms
            // makes 310, by when the slide must be over.
            advance(150ms);
            EXPECT_TRUE(pageAt(0) && pageAt(0)->isVisible());
            EXPECT_TRUE(pageAt(1)->isVisible());
            advance(160ms);
        }
        EXPECT_FALSE(home->pageView()->isMoving());
        EXPECT_EQ(home->pageView()->currentIndex(), 1);
        // The new page has to end exactly at the view's origin, whether it slid there or was put
        // in place at once.
        EXPECT_EQ(pageAt(1)->mapTo(home->pageView(), QPoint()), QPoint(0, 0));
    }
}

TEST_F(ShellTest, WheelAndDragNeverTurnPages) {
    make(600);
    auto* view = home->pageView();
    const QPointF at(300, 200);
    // A wheel step is 120 units, so this is two steps on both axes, enough to turn a page if the
    // view listened to the wheel.
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(-240, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(pageAt(0), &wheel);
    QTest::mousePress(pageAt(0), Qt::LeftButton, {}, QPoint(500, 300));
    // Drags left from 500 to 20, or 480 of the 600 pixels, far more than a swipe would need to
    // turn a page.
    for (int x = 480; x > 0; x -= 40) QTest::mouseMove(pageAt(0), QPoint(x, 300));
    QTest::mouseRelease(pageAt(0), Qt::LeftButton, {}, QPoint(20, 300));
    settle();
    EXPECT_EQ(view->currentIndex(), 0);
    EXPECT_FALSE(view->isMoving());
}

TEST_F(ShellTest, PagesNotKeptAreBuiltAfreshAndKeptPagesKeepTheirState) {
    make(1000);
    // QPointer becomes null when its widget is deleted, which is how the test tells a destroyed
    // page from a hidden one.
    QPointer<PlaceholderPage> homePage = pageAt(0);
    homePage->field()->setText(QStringLiteral("gone"));
    tap(home->rail(), 1);
    settle();
    EXPECT_TRUE(homePage.isNull());
    QPointer<PlaceholderPage> plans = pageAt(1);
    plans->field()->setText(QStringLiteral("kept"));
    tap(home->rail(), 0);
    settle();
    EXPECT_FALSE(plans.isNull());
    EXPECT_FALSE(plans->isVisible());
    // The home item is not kept, so this is a new page with an empty field and "gone" is lost. The
    // plans page was merely hidden and returns as the same object.
    EXPECT_TRUE(pageAt(0)->field()->text().isEmpty());
    tap(home->rail(), 1);
    settle();
    EXPECT_EQ(pageAt(1), plans.data());
    EXPECT_EQ(plans->field()->text(), QStringLiteral("kept"));
}

TEST_F(ShellTest, ResizingAcrossSixHundredKeepsAPushedPageAndItsText) {
    make(800);
    tap(home->rail(), 1);
    settle();
    PlaceholderSubPage* raw = nullptr;
    auto future = pushFromPage(&raw);
    QPointer<PlaceholderSubPage> sub = raw;
    sub->field()->setText(QStringLiteral("hello"));
    // Crossing 600 moves the route from the page's navigator to the root one. The widget itself
    // has to move with its state, as rebuilding it would lose the typed text.
    resize(500);
    ASSERT_FALSE(sub.isNull());
    EXPECT_EQ(root->routeCount(), 2);
    EXPECT_EQ(root->topRoute()->page(), sub.data());
    EXPECT_NE(dynamic_cast<CommonRoute*>(root->topRoute()), nullptr);
    EXPECT_TRUE(sub->isVisible());
    resize(800);
    ASSERT_FALSE(sub.isNull());
    EXPECT_EQ(root->routeCount(), 1);
    auto* nav = home->pageView()->navigatorAt(1);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->topRoute()->page(), sub.data());
    EXPECT_EQ(sub->field()->text(), QStringLiteral("hello"));
    // Moving a route is not closing it, so whoever awaits its result is still waiting after two
    // moves, and the button must still deliver the text.
    EXPECT_FALSE(future.isFinished());
    QTest::mouseClick(sub->findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), std::optional<QString>(QStringLiteral("hello")));
}

// --- back handling ----------------------------------------------------------------------

TEST_F(ShellTest, ShellHandlerClosesThePagesRouteElseHidesOrQuits) {
    make(1000);
    auto pushed = pushFromPage();
    (void)home->handleBack();
    // The first back is used up by the pushed page. The exit steps are reached when nothing is
    // left to close.
    EXPECT_TRUE(pushed.isFinished());
    EXPECT_TRUE(state.actions.empty());
    settle();
    EXPECT_EQ(home->pageView()->navigatorAt(0)->routeCount(), 1);

    auto answer = home->handleBack();
    ASSERT_TRUE(answer.isFinished());
    // False means the shell must not be popped: the state has already handled the exit, by hiding
    // after a save or, with minimizeOnExit off, by quitting.
    EXPECT_FALSE(answer.result());
    EXPECT_EQ(state.actions, (std::vector<std::string>{"save", "hide"}));
    state.actions.clear();
    state.minimizeOnExit = false;
    (void)home->handleBack();
    EXPECT_EQ(state.actions, (std::vector<std::string>{"quit"}));
    EXPECT_EQ(root->routeCount(), 1);
}

TEST_F(ShellTest, KeysCloseRoutesButNeverReachBackOrExit) {
    make(1000);
    // With nothing pushed, the keys and the mouse button have to end without effect. They must not
    // fall through to handleBack(), which would hide the application.
    altLeft();
    escape();
    QTest::mouseClick(home, Qt::BackButton);
    EXPECT_TRUE(state.actions.empty());
    EXPECT_EQ(root->routeCount(), 1);

    // Alt+Left and the back button close the page's route; Esc only a modal.
    auto pushed = pushFromPage();
    escape();
    EXPECT_FALSE(pushed.isFinished());
    altLeft();
    EXPECT_TRUE(pushed.isFinished());
    settle();
    auto again = pushFromPage();
    QTest::mouseClick(home->pageView()->navigatorAt(0)->topRoute()->page(), Qt::BackButton);
    EXPECT_TRUE(again.isFinished());
    settle();
    // Even in the wide layout the dialog goes on the root navigator, over the whole shell, which
    // is why the root count rises to 2 here and did not for the page.
    auto dialog = showCommonDialog<bool>(pageAt(0), new PlaceholderDialog(QStringLiteral("x")));
    settle();
    EXPECT_EQ(root->routeCount(), 2);
    escape();
    ASSERT_TRUE(dialog.isFinished());
    // A dismissed dialog gives a finished future holding no value, which a caller can tell apart
    // from a chosen false.
    EXPECT_EQ(dialog.result(), std::nullopt);
    settle();
    EXPECT_EQ(root->routeCount(), 1);
    EXPECT_TRUE(state.actions.empty());
}

TEST_F(ShellTest, NarrowBackKeysCloseTheRouteOverTheShellOnly) {
    make(500);
    auto pushed = pushFromPage();
    EXPECT_EQ(root->routeCount(), 2);
    altLeft();
    EXPECT_TRUE(pushed.isFinished());
    settle();
    EXPECT_EQ(root->routeCount(), 1);
    // The same key again, now with nothing over the shell: it stops there and does not go on to
    // the exit steps.
    altLeft();
    QTest::mouseClick(home, Qt::BackButton);
    EXPECT_EQ(root->routeCount(), 1);
    EXPECT_TRUE(state.actions.empty());
    // The shell's handler on the narrow layout goes to back-or-exit.
    (void)home->handleBack();
    EXPECT_EQ(state.actions, (std::vector<std::string>{"save", "hide"}));
}

TEST_F(ShellTest, BackFollowsThePageInViewNotALabelNoItemHas) {
    make(1000);
    auto pushed = pushFromPage();
    // The label changes to one that no item has while the first page stays in view. Back must
    // close the route on that page and not hide the application.
    state.setCurrentPageLabel(PageLabel::profiles);
    settle();
    (void)home->handleBack();
    EXPECT_TRUE(pushed.isFinished());
    EXPECT_TRUE(state.actions.empty());
}

TEST_F(ShellTest, TwoBackBlocksOneRemovedStillBlock) {
    make(1000);
    auto* first = new SystemBackBlock(new QWidget(), pageAt(0), &state, &clock);
    auto* second = new SystemBackBlock(new QWidget(), pageAt(0), &state, &clock);
    EXPECT_FALSE(state.isBackBlocked());  // from the frame after they appear
    // A block takes effect, and is lifted, with the next frame, so the clock has to move by 16 ms
    // before the state is asked.
    advance(16ms);
    EXPECT_TRUE(state.isBackBlocked());
    // With a simple on-off flag, removing the first block would let back through although the
    // second is still there.
    delete first;
    EXPECT_TRUE(state.isBackBlocked());
    advance(16ms);
    EXPECT_TRUE(state.isBackBlocked());
    (void)home->handleBack();
    EXPECT_TRUE(state.actions.empty());
    delete second;
    advance(16ms);
    EXPECT_FALSE(state.isBackBlocked());
    (void)home->handleBack();
    EXPECT_EQ(state.actions, (std::vector<std::string>{"save", "hide"}));
}

TEST_F(ShellTest, APageInSearchLeavesSearchOnBack) {
    for (int width : {500, 1000}) {
        make(width);
        bool searching = true;
        int asked = 0;
        QPointer<CommonPopScope> scope = new CommonPopScope(new QWidget(), [&](QWidget*) {
            ++asked;
            searching = false;
            return QtFuture::makeReadyFuture(false);
        }, pageAt(0));
        // Qt does not show a child added to a visible parent by itself, so the scope has to be
        // shown here.
        scope->show();
        altLeft();
        QCoreApplication::processEvents();
        // The callback answers false, so the request is spent on leaving search. It must be asked
        // once, and neither a route nor the exit may be touched.
        EXPECT_EQ(asked, 1) << width;
        EXPECT_FALSE(searching);
        EXPECT_EQ(root->routeCount(), 1);
        EXPECT_TRUE(state.actions.empty());
        // The callback refers to variables of this loop round, so the scope is deleted before they
        // go out of scope and before the next make().
        delete scope;
    }
}

// Back-or-exit that finishes only when the test says so.
class SlowExitState final : public LocalHomeState {
public:
    using LocalHomeState::LocalHomeState;
    QFuture<void> handleBackOrExit() override {
        ++calls;
        // Each call gets a promise of its own, and the newest is the one the test can finish.
        // Replacing one that is unfinished would cancel its future.
        promise = std::make_shared<QPromise<void>>();
        promise->start();
        return promise->future();
    }
    int calls = 0;
    std::shared_ptr<QPromise<void>> promise;
};

TEST_F(ShellTest, ASecondBackWhileBackOrExitRunsIsIgnored) {
    // Declared before the window, so it is destroyed after the shell that refers to it. The test
    // builds its own shell because make() would use the fixture's state.
    SlowExitState slow(AccelNavigation::getItems());
    QWidget window;
    auto* page = new HomePage(slow, nullptr, &clock);
    auto* nav = new Navigator(page, &window, &clock);
    window.resize(1000, 600);
    nav->resize(1000, 600);
    window.show();
    auto first = page->handleBack();
    auto second = page->handleBack();
    EXPECT_EQ(slow.calls, 1);
    // The second request is refused at once with false and is not queued, hence the single call
    // counted above.
    ASSERT_TRUE(second.isFinished());
    EXPECT_FALSE(second.result());
    slow.promise->finish();
    // Gives the continuation of the first request a chance to run. That also lifts the guard, so
    // the next back reaches the state again.
    QCoreApplication::processEvents();
    ASSERT_TRUE(first.isFinished());
    EXPECT_FALSE(first.result());
    (void)page->handleBack();
    EXPECT_EQ(slow.calls, 2);
    slow.promise->finish();
}

// --- navigation items -------------------------------------------------------------------

TEST(NavigationItems, StandardListAndEditionItems) {
    const auto items = navigation().getOriginalItems();
    std::vector<PageLabel> labels;
    for (const auto& i : items) labels.push_back(i.label);
    EXPECT_EQ(labels, (std::vector<PageLabel>{PageLabel::dashboard, PageLabel::proxies, PageLabel::profiles,
                                              PageLabel::requests, PageLabel::connections, PageLabel::resources,
                                              PageLabel::logs, PageLabel::tools}));
    for (const auto& i : items) {
        // Dashboard is the one standard item that is not kept, so it is rebuilt on each visit
        // while the others hold their state.
        EXPECT_EQ(i.keep, i.label != PageLabel::dashboard);
        const bool onlyMore = i.modes == std::vector<NavigationItemMode>{NavigationItemMode::more};
        // Resources is listed for the "more" mode alone, which is why it is missing from the wide
        // count below.
        EXPECT_EQ(onlyMore, i.label == PageLabel::resources);
    }
    auto proxies = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.label == PageLabel::proxies; });
    EXPECT_EQ(proxies - items.begin(), 1);
    // Fresh objects every call.
    EXPECT_FALSE(navigation().getOriginalItems()[0].builder == items[0].builder);

    const auto edition = AccelNavigation::getItems();
    ASSERT_EQ(edition.size(), 3u);
    EXPECT_EQ(edition[0].label, PageLabel::home);
    EXPECT_FALSE(edition[0].keep);
    EXPECT_TRUE(edition[1].keep && edition[2].keep);
    EXPECT_EQ(currentNavigationItems(edition, 600).size(), 3u);
    EXPECT_EQ(currentNavigationItems(items, 600).size(), 4u);
    // Eight items without resources leave seven beyond 600. The narrow bar shows four of them,
    // while the edition's three fit both ways.
    EXPECT_EQ(currentNavigationItems(items, 601).size(), 7u);
}

TEST(NavigationItems, ARegisteredPageReplacesThePlaceholderUntilCleared) {
    auto toolsItem = [] {
        for (auto& i : navigation().getOriginalItems())
            if (i.label == PageLabel::tools) return i;
        // Reached if no tools item exists; the default item then carries no page of its own.
        return NavigationItem{};
    };
    // The item's builder looks up the registration when it is called, so lists made earlier pick
    // up a page registered later.
    const auto item = toolsItem();  // built before the registration: asks at build time
    setPageBuilder(PageLabel::tools, [] {
        auto* page = new QWidget;
        page->setObjectName("tools page");
        return page;
    });
    std::unique_ptr<QWidget> built(item.builder());
    EXPECT_EQ(built->objectName(), "tools page");
    std::unique_ptr<QWidget> other(navigation().getOriginalItems()[0].builder());
    EXPECT_NE(qobject_cast<PlaceholderPage*>(other.get()), nullptr) << "other labels keep their placeholder";
    // An empty builder removes the registration. It is shared by the whole program, so leaving it
    // in place would change what other tests get.
    setPageBuilder(PageLabel::tools, {});
    std::unique_ptr<QWidget> cleared(toolsItem().builder());
    EXPECT_NE(qobject_cast<PlaceholderPage*>(cleared.get()), nullptr);
}

TEST(NavigationItems, DestinationLabelsAreFixedChinese) {
    // Home and dashboard share one text on purpose of the table, and no localisation is loaded
    // here, so the labels must not depend on a chosen language.
    const std::vector<std::pair<PageLabel, QString>> table{
        {PageLabel::dashboard, "仪表盘"}, {PageLabel::proxies, "代理"},   {PageLabel::profiles, "配置"},
        {PageLabel::tools, "工具"},       {PageLabel::logs, "日志"},      {PageLabel::requests, "请求"},
        {PageLabel::resources, "资源"},   {PageLabel::connections, "连接"}, {PageLabel::home, "仪表盘"},
        {PageLabel::plans, "套餐商城"},   {PageLabel::more, "更多"},      {PageLabel::profile, "用户中心"},
    };
    for (const auto& [label, text] : table) EXPECT_EQ(destinationLabel(label), text);
}

}  // namespace
}  // namespace tessarin
