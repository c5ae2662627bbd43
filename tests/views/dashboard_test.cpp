// The dashboard over the action fixture: its grid from the stored cards,
// edit mode storing every change, the add sheet, the core-status action,
// the start button's debounce and label, and the cards against the holders.

#include "views_fixture.h"

#include "common/layout.h"
#include "l10n/l10n.h"
#include "providers/runtime/network_detection.h"
#include "providers/runtime/network_state.h"
#include "widgets/list_tile.h"
#include "widgets/theme.h"
#include "pages/list_item.h"
#include "pages/sheet.h"
#include "views/dashboard/dashboard_tiles.h"
#include "views/dashboard/dashboard_view.h"
#include "views/dashboard/start_button.h"
#include "widgets/card.h"
#include "widgets/donut_chart.h"
#include "widgets/message_dialog.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/tab_bar.h"
#include "widgets/text_button.h"
#include "widgets/toggles.h"

#include <QTest>
#include <QVBoxLayout>

namespace tessarin {
namespace {

using DW = DashboardWidget;
using namespace std::chrono_literals;

// Holds the widgets the tests share: page carries the dashboard, and nav wraps page inside the
// base fixture's host so that sheets and dialogs have somewhere to open. view stays null until
// open() runs, so a test that uses gridOrder() must open the dashboard first. Tests of a single
// tile or button build it straight on the container and never call open().
class DashboardTest : public test::ViewsTest {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    // The base set-up comes first because the navigator is built on its host and the page is sized
    // from it.
    void SetUp() override {
        ViewsTest::SetUp();
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(page, host.get(), &clock);
        nav->resize(host->size());
        host->show();
    }
    // The navigator goes before the base fixture does, and events still posted at that point are
    // delivered while the fixture is up. view is cleared first so that no dangling pointer is left
    // behind.
    void TearDown() override {
        view = nullptr;
        delete nav;
        nav = nullptr;
        QCoreApplication::sendPostedEvents();
        ViewsTest::TearDown();
    }
    // Replaces only the card list. The update receives the present settings and hands them back
    // with that one field changed, so the other app settings survive.
    void store(std::vector<DW> widgets) {
        container->holder(appSettingProvider).update([&](AppSettingProps a) {
            a.dashboardWidgets = widgets;
            return a;
        });
    }
    std::vector<DW> stored() { return container->read(appSettingProvider).dashboardWidgets; }
    // Builds the dashboard on the test's own clock and debouncer, so animation and debounce follow
    // the test instead of real time. Adding it to the layout makes page its parent. A second call
    // would put a second dashboard on the same page, which is why the tests that loop over cases
    // guard it with a null check on view.
    DashboardView* open() {
        DashboardView::Options options;
        options.clock = &clock;
        options.debouncer = &debouncer;
        view = new DashboardView(*container, options);
        page->layout()->addWidget(view);
        settle();
        return view;
    }
    // Brings the widgets to rest after a change. Posted events are sent first so that pending
    // layout work is done, then 50 ms pass and twenty frames are ticked, and a second round
    // delivers whatever those frames posted in turn.
    void settle() {
        QCoreApplication::sendPostedEvents();
        elapse(50ms);
        for (int i = 0; i < 20; ++i) clock.tick();
        QCoreApplication::sendPostedEvents();
    }
    template <typename D>
    D* top() const {
        // The cast gives null when the top page is of another type, so a null result also serves
        // as the answer that no such dialog is open.
        return qobject_cast<D*>(nav->topRoute()->page());
    }
    QWidget* topPage() const { return nav->topRoute()->page(); }
    // One animation frame: time moves 16 ms, the clock ticks on the new time, and the resulting
    // events are handled. Sixty calls make 960 ms.
    void advance16() {
        scheduler.advance(16ms);
        clock.tick();
        QCoreApplication::processEvents();
    }
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
    // The cards shown, in order, read back from the grid.
    std::vector<DW> gridOrder() {
        // Editing and viewing use different grids, and superGrid() is null outside edit mode. The
        // plain grid hands out bare widgets, so each is wrapped in an item without a span for the
        // lookup. The result is dereferenced unchecked, which requires that the grid holds nothing
        // but known cards.
        std::vector<DW> out;
        if (view->superGrid())
            for (const auto& item : view->superGrid()->currentChildren()) out.push_back(*view->items().getDashboardWidget(item));
        else
            for (QWidget* tile : view->grid()->items())
                out.push_back(*view->items().getDashboardWidget(SuperGridItem{tile, std::nullopt}));
        return out;
    }

    QWidget* page = nullptr;
    Navigator* nav = nullptr;
    DashboardView* view = nullptr;
};

// The widths sit on both sides of each step: 560 still gives 8 columns and 561 gives 12, 840 still
// gives 12 and 841 gives 16. The function is checked alone first, then through the open view,
// where the width arrives by way of viewSizeProvider.
TEST_F(DashboardTest, ColumnsFollowTheContentWidth) {
    const struct {
        double width;
        int columns;
    } cases[] = {{200, 8}, {560, 8}, {561, 12}, {840, 12}, {841, 16}};
    for (const auto& c : cases) EXPECT_EQ(dashboardColumns(c.width), c.columns) << c.width;
    open();
    for (const auto& c : cases) {
        // Only the width differs between cases; the height stays at 700.
        container->holder(viewSizeProvider).setState(Size{c.width, 700});
        settle();
        EXPECT_EQ(view->columns(), c.columns) << c.width;
        EXPECT_EQ(view->grid()->metrics().crossAxisCount, c.columns);
    }
    EXPECT_DOUBLE_EQ(view->grid()->metrics().crossAxisSpacing, 14);
}

TEST_F(DashboardTest, EveryCardHasOneKeptGridItemThatLeadsBackToIt) {
    // A separate item store with its own tile builder, so this test needs no open dashboard.
    DashboardWidgetItems items([this](DW widget) { return buildDashboardTile(widget, *container); });
    for (const DW widget : allValues<DW>()) {
        const SuperGridItem item = items.gridItem(widget);
        ASSERT_NE(item.content, nullptr);
        EXPECT_EQ(items.gridItem(widget), item) << "made once and kept";
        EXPECT_EQ(item.span, dashboardWidgetInfo(widget).crossAxisCellCount);
        EXPECT_EQ(items.getDashboardWidget(item), widget);
        // The tile's height is the height computed for its row count, rounded to whole pixels.
        EXPECT_EQ(item.content->height(), int(std::round(getWidgetHeight(dashboardTileRows(widget)))));
    }
    // A widget the store did not build must find no card, even when it comes with a plausible
    // span.
    QWidget foreign;
    EXPECT_EQ(items.getDashboardWidget(SuperGridItem{&foreign, 4}), std::nullopt);
}

// vpnButton is the card not offered here. In the second case it is stored beside tunButton, yet
// only tunButton is shown, and vpnButton is missing from the addable list as well. The third case
// stores every card, which leaves nothing to add.
TEST_F(DashboardTest, OnlyCardsOfThisPlatformAreShownOrOffered) {
    const struct {
        std::vector<DW> stored;
        std::vector<DW> shown;
        std::vector<DW> addable;
    } cases[] = {
        {{DW::systemProxyButton, DW::tunButton, DW::outboundMode, DW::networkDetection, DW::trafficUsage},
         {DW::systemProxyButton, DW::tunButton, DW::outboundMode, DW::networkDetection, DW::trafficUsage},
         {DW::outboundModeV2}},
        {{DW::vpnButton, DW::tunButton},
         {DW::tunButton},
         {DW::outboundModeV2, DW::outboundMode, DW::trafficUsage, DW::networkDetection, DW::systemProxyButton}},
        {{DW::trafficUsage, DW::outboundModeV2, DW::outboundMode, DW::networkDetection, DW::tunButton,
          DW::systemProxyButton, DW::vpnButton},
         {DW::trafficUsage, DW::outboundModeV2, DW::outboundMode, DW::networkDetection, DW::tunButton,
          DW::systemProxyButton},
         {}},
    };
    for (const auto& c : cases) {
        store(c.stored);
        // The first case is stored before the dashboard exists, the later ones under an open
        // dashboard, so both the first build and the live update are covered.
        if (!view) open();
        settle();
        EXPECT_EQ(view->shown(), c.shown);
        EXPECT_EQ(gridOrder(), c.shown);
        EXPECT_EQ(view->addable(), c.addable);
        EXPECT_EQ(stored(), c.stored) << "an unoffered card stays stored";
    }
    // All six on the grid: the add button is no more than an empty place in edit mode.
    view->handleUpdateIsEdit();
    settle();
    // Nothing is left to add after the last case, so the button stays hidden although edit mode is
    // on.
    EXPECT_FALSE(view->addButton()->isVisible());
}

// One long session in edit mode: add a card, drag one, then remove them all. After each step the
// stored list is read back, since changes are written as they happen and not on leaving. The steps
// build on each other, so their order matters.
TEST_F(DashboardTest, EditModeStoresAddsMovesAndRemovals) {
    store({DW::tunButton, DW::systemProxyButton, DW::vpnButton});
    open();
    // A width of 1000 is above 840 and gives 16 columns, which fixes the layout the drag below is
    // aimed at.
    container->holder(viewSizeProvider).setState(Size{1000, 700});
    settle();
    ASSERT_EQ(view->columns(), 16);
    view->handleUpdateIsEdit();
    settle();
    ASSERT_TRUE(view->isEdit());
    ASSERT_NE(view->superGrid(), nullptr);
    EXPECT_EQ(view->statusButton(), nullptr) << "the core status is not shown while editing";
    EXPECT_TRUE(view->addButton()->isVisibleTo(view));

    // The add sheet lists the missing offered cards in enumeration order and stays open.
    view->showAddWidgetsModal();
    settle();
    AddDashboardWidgetModal* sheet = view->addSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->items(), (std::vector<DW>{DW::outboundModeV2, DW::outboundMode, DW::trafficUsage, DW::networkDetection}));
    click(sheet->badgeOf(DW::trafficUsage));
    settle();
    // What gets stored is the order of the grid. vpnButton was in the stored list but is not shown
    // on the grid, so it drops out with the first edit.
    EXPECT_EQ(stored(), (std::vector<DW>{DW::tunButton, DW::systemProxyButton, DW::trafficUsage}));
    // The same sheet object is still open, and its list has lost just the card that was added.
    ASSERT_EQ(view->addSheet(), sheet);
    EXPECT_EQ(sheet->items(), (std::vector<DW>{DW::outboundModeV2, DW::outboundMode, DW::networkDetection}));

    // A drag of the first card onto the second.
    SuperGrid* grid = view->superGrid();
    // The drag is aimed with laid-out positions, so the grid first gets the full height its cards
    // need at this width.
    grid->resize(grid->width(), grid->heightForWidth(grid->width()));
    // Gives a grab point on a card in the editable grid's coordinates: 20 px in from the left edge
    // and halfway down. The offset comes from the inner grid's layout data, so it has to be mapped
    // from the inner grid to the outer one that receives the mouse events.
    const auto centre = [&](DW widget) {
        QWidget* tile = view->items().gridItem(widget).content;
        const GridParentData* data = grid->grid()->parentData(tile);
        return grid->grid()->mapTo(grid, (data->offset + QPointF(20, tile->height() / 2.0)).toPoint());
    };
    // Sends the event directly to the grid, so the test decides the position and the held buttons
    // of every step.
    const auto mouse = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, grid->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &event);
    };
    // Both points are taken before the press, because the cards move once the drag is under way.
    const QPointF from = centre(DW::tunButton), onto = centre(DW::systemProxyButton);
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
    // A short 12 px move while still near the grab point lets the drag begin on the first card
    // before the pointer jumps to the second.
    mouse(QEvent::MouseMove, from + QPointF(0, 12), Qt::LeftButton);
    mouse(QEvent::MouseMove, onto, Qt::LeftButton);
    // The card is held over its target for 960 ms, so the others have time to make room before the
    // release.
    for (int i = 0; i < 60; ++i) advance16();
    mouse(QEvent::MouseButtonRelease, onto, Qt::NoButton);
    // Waits for the released card to arrive, but for 200 frames (3.2 s) at most, so a grid that
    // never settles cannot hang the test.
    for (int i = 0; i < 200 && grid->isSettling(); ++i) advance16();
    settle();
    EXPECT_EQ(stored(), (std::vector<DW>{DW::systemProxyButton, DW::tunButton, DW::trafficUsage}));

    // Removing every card never stores an empty dashboard.
    for (const DW widget : {DW::tunButton, DW::systemProxyButton, DW::trafficUsage}) {
        // The badge is looked up by the tile it sits on. The 60 frames that follow let one removal
        // finish before the next begins.
        click(grid->badgeOf(view->items().gridItem(widget).content));
        for (int i = 0; i < 60; ++i) advance16();
        settle();
    }
    EXPECT_TRUE(grid->currentChildren().empty());
    // Removing tunButton stores two cards, removing systemProxyButton stores trafficUsage alone,
    // and removing that one writes nothing. The grid is empty while the stored list still has one
    // card.
    EXPECT_EQ(stored(), (std::vector<DW>{DW::trafficUsage})) << "the last non-empty order stays";
    view->handleUpdateIsEdit();
    settle();
    EXPECT_FALSE(view->isEdit());
    EXPECT_EQ(gridOrder(), (std::vector<DW>{DW::trafficUsage}));
    // The tile was taken off the editable grid by its removal, and the same kept tile must be
    // visible again in the plain grid.
    for (const DW widget : gridOrder()) EXPECT_TRUE(view->items().gridItem(widget).content->isVisibleTo(view));
}

// Leaving edit mode drops the editable grid at once; whatever the user did
// there must be stored even while its animation is still running.
TEST_F(DashboardTest, LeavingEditModeMidMotionStoresTheMoveAndTheRemoval) {
    // The fade and the slide run on the test's clock, frame by frame.
    clock.setAnimationsEnabled(true);
    // The two ways out of edit mode: pressing the edit button again, or navigating back.
    enum class Leave { saveIcon, back };
    // Where the motion is when edit mode ends: a dropped card is travelling to its place, a
    // removed card is fading out, or the remaining cards are sliding together.
    enum class Stage { gliding, fading, sliding };
    const struct {
        Stage stage;
        Leave leave;
        std::vector<DW> stored;
    } cases[] = {
        {Stage::gliding, Leave::saveIcon, {DW::systemProxyButton, DW::tunButton, DW::trafficUsage}},
        {Stage::gliding, Leave::back, {DW::systemProxyButton, DW::tunButton, DW::trafficUsage}},
        {Stage::fading, Leave::saveIcon, {DW::systemProxyButton, DW::trafficUsage}},
        {Stage::sliding, Leave::back, {DW::systemProxyButton, DW::trafficUsage}},
    };
    for (const auto& c : cases) {
        // Packs both enums into one number for the failure output: 0 and 1 are gliding left by
        // icon and by back, 10 is fading left by icon, 21 is sliding left by back.
        SCOPED_TRACE(int(c.stage) * 10 + int(c.leave));
        // Each case changes the stored list, so the three cards are put back in their starting
        // order before the next one.
        store({DW::tunButton, DW::systemProxyButton, DW::trafficUsage});
        if (!view) open();
        container->holder(viewSizeProvider).setState(Size{1000, 700});
        settle();
        // This call toggles. It enters edit mode here because the case before has left it.
        view->handleUpdateIsEdit();
        settle();
        SuperGrid* grid = view->superGrid();
        ASSERT_NE(grid, nullptr);
        grid->resize(grid->width(), grid->heightForWidth(grid->width()));
        if (c.stage == Stage::gliding) {
            const auto centre = [&](DW widget) {
                QWidget* tile = view->items().gridItem(widget).content;
                const GridParentData* data = grid->grid()->parentData(tile);
                return grid->grid()->mapTo(grid, (data->offset + QPointF(20, tile->height() / 2.0)).toPoint());
            };
            const auto mouse = [&](QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
                QMouseEvent event(type, pos, grid->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
                QCoreApplication::sendEvent(grid, &event);
            };
            const QPointF from = centre(DW::tunButton), onto = centre(DW::systemProxyButton);
            mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
            mouse(QEvent::MouseMove, from + QPointF(0, 12), Qt::LeftButton);
            mouse(QEvent::MouseMove, onto, Qt::LeftButton);
            for (int i = 0; i < 60; ++i) advance16();
            mouse(QEvent::MouseButtonRelease, onto, Qt::NoButton);
            // No frames run after the release, so edit mode is left while the card is still
            // moving. The order in the store has to come from where the card will land.
            ASSERT_TRUE(grid->isSettling()) << "the released card is still on its way";
        } else {
            click(grid->badgeOf(view->items().gridItem(DW::tunButton).content));
            // Half of the 300 ms fade, or past it into the others' slide.
            for (int i = 0; i < (c.stage == Stage::fading ? 9 : 24); ++i) advance16();
            // At 16 ms a frame, 9 frames are 144 ms, about the middle of the fade, and 24 frames
            // are 384 ms, 84 ms after its end. In both cases the grid still counts the removed
            // card among its children, so the store cannot simply copy that list.
            ASSERT_TRUE(grid->isRemoving());
            ASSERT_EQ(grid->currentChildren().size(), 3u) << "the removal has not landed yet";
        }
        if (c.leave == Leave::saveIcon) {
            click(view->editButton());
        } else {
            // Back must end edit mode and keep the dashboard, storing the same result as the icon
            // does.
            nav->maybePop();
        }
        settle();
        EXPECT_FALSE(view->isEdit());
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(gridOrder(), c.stored);
    }
    clock.setAnimationsEnabled(false);
}

// While the core is connecting, a press opens no dialog at all. Connected and disconnected each
// have their own question, and only a confirmed one restarts the core. The cancelled case proves
// that asking alone has no effect.
TEST_F(DashboardTest, TheStatusButtonAsksBeforeRestartingTheCore) {
    const struct {
        CoreStatus status;
        std::optional<QString> asks;
        bool confirm;
        int restarts;
    } cases[] = {
        {CoreStatus::connecting, std::nullopt, false, 0},
        {CoreStatus::connected, "Are you sure you want to force restart the core?", false, 0},
        {CoreStatus::connected, "Are you sure you want to force restart the core?", true, 1},
        {CoreStatus::disconnected, "Are you sure you want to restart the core?", true, 1},
    };
    open();
    for (const auto& c : cases) {
        container->holder(coreStatusProvider).setState(c.status);
        settle();
        ASSERT_NE(view->statusButton(), nullptr);
        EXPECT_EQ(view->statusButton()->status(), c.status);
        // Earlier cases may have restarted the core, so the record is emptied to count this press
        // alone.
        core.clearCalls();
        click(view->statusButton());
        settle();
        auto* dialog = top<MessageDialog>();
        EXPECT_EQ(dialog != nullptr, c.asks.has_value());
        if (dialog) {
            EXPECT_EQ(dialog->plainMessage(), *c.asks);
            click(c.confirm ? dialog->confirmButton() : dialog->cancelButton());
            settle();
        }
        // A restart asked for while one runs joins it, so each case lets its own finish
        // (connecting alone takes 300 ms).
        for (int i = 0; i < 500 && coreAction().restarting(); ++i) elapse(10ms);
        // The wait ends after 500 steps of 10 ms, so a restart that has not finished within 5 s
        // fails here instead of looping forever.
        EXPECT_FALSE(coreAction().restarting());
        // Each restart sends one shutdown to the core, so counting shutdowns counts restarts.
        EXPECT_EQ(core.count("shutdown"), c.restarts) << int(c.status);
    }
}

TEST_F(DashboardTest, StartButtonDebouncesPressesAndShowsTheRunTime) {
    StartButton button(*container, nullptr, &clock, &debouncer);
    EXPECT_FALSE(button.isHidden()) << "a profile exists";
    core.clearCalls();
    // Two presses within 300 ms cancel out: one call, 300 ms after the second, stopping.
    button.click();
    // The button flips at once, before anything reaches the state layer. Only the call behind it
    // is debounced.
    EXPECT_TRUE(button.isStart());
    elapse(200ms);
    button.click();
    EXPECT_FALSE(button.isStart());
    elapse(290ms);
    // The second press, at 200 ms, restarts the 300 ms wait. This check is at 490 ms, when nothing
    // may have been sent, and the next step of 20 ms passes the due time of 500 ms.
    EXPECT_EQ(core.count("stopListener") + core.count("resetTraffic"), 0);
    elapse(20ms);
    EXPECT_FALSE(container->read(isStartProvider));
    EXPECT_EQ(core.count("resetTraffic"), 1) << "one stop reached the state layer";

    // 3,723,000 ms is 3723 s, or 1 h 2 min 3 s. 359,999,000 ms is the last second that fits, and
    // 360,000,000 ms, a full 100 hours, stays at 99:59:59. No run time reads as zero, and
    // suspension replaces the time altogether.
    const struct {
        std::optional<std::int64_t> ms;
        bool suspended;
        QString label;
    } labels[] = {
        {std::nullopt, false, "00:00:00"},
        {3'723'000, false, "01:02:03"},
        {359'999'000, false, "99:59:59"},
        {360'000'000, false, "99:59:59"},
        {3'723'000, true, "Suspended..."},
    };
    for (const auto& l : labels) {
        container->holder(runTimeProvider).setState(l.ms);
        // The network name is the same in every case. Being suspended depends on whether that name
        // is in the excluded list.
        container->holder(currentSSIDProvider).setState(std::optional<std::string>("office"));
        container->holder(excludeSSIDsProvider).setState(l.suspended ? std::vector<std::string>{"office"}
                                                                     : std::vector<std::string>{});
        EXPECT_EQ(button.label(), l.label);
    }
}

TEST_F(DashboardTest, StartButtonWidthAndPresenceFollowTheState) {
    StartButton button(*container, nullptr, &clock, &debouncer);
    EXPECT_EQ(button.sizeHint(), QSize(56, 56)) << "a stopped button is a plain play button";
    // Zero counts as running. It is a missing run time, not a zero one, that means stopped.
    container->holder(runTimeProvider).setState(std::int64_t{0});
    settle();
    ASSERT_TRUE(button.isStart()) << "a start from elsewhere moves the button";
    // 30 frames, or 480 ms, let the button finish widening before its label is measured.
    for (int i = 0; i < 30; ++i) advance16();
    const QFontMetricsF time(TextStyleExtension::toSoftBold(currentTheme().text.titleMedium).font());
    // The time is measured in the soft-bold title font with 16 px added, while the suspended text
    // below uses the plain title font with 24 px added. Half a pixel of tolerance absorbs
    // rounding.
    EXPECT_NEAR(button.labelWidth(), time.horizontalAdvance("00:00:00") + 16, 0.5);
    container->holder(currentSSIDProvider).setState(std::optional<std::string>("office"));
    container->holder(excludeSSIDsProvider).setState(std::vector<std::string>{"office"});
    const QFontMetricsF title(currentTheme().text.titleMedium.font());
    EXPECT_NEAR(button.labelWidth(), title.horizontalAdvance("Suspended...") + 24, 0.5);
    EXPECT_EQ(button.sizeHint().height(), 56);

    // Without a profile the button is not there; the first one brings it back.
    container->holder(profilesProvider).setState({});
    EXPECT_TRUE(button.isHidden());
    Profile profile;
    profile.id = 2;
    container->holder(profilesProvider).setState({profile});
    EXPECT_FALSE(button.isHidden());
}

TEST_F(DashboardTest, APressBeforeStartUpFinishedStartsAsTheFirstStart) {
    StartButton button(*container, nullptr, &clock, &debouncer);
    const struct {
        bool init;
        bool firstStart;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        container->holder(initProvider).setState(c.init);
        // Clearing the run time puts the button back to stopped, so that the press below is a
        // start in both cases.
        container->holder(runTimeProvider).setState(std::nullopt);
        settle();
        // Set again in each round because the first case clears it.
        globalState().needsInitStatus = true;
        button.click();
        // The press takes effect when its 300 ms debounce runs out.
        elapse(300ms);
        // Only the first start clears the start-up flag.
        EXPECT_EQ(!globalState().needsInitStatus, c.firstStart) << c.init;
        // Drops any update still waiting, so that it cannot fire during the next case.
        debouncer.cancel(FunctionTag::updateStatus);
    }
}

// Two tiles edit the same mode setting, one as a list and one as segments. The taps alternate
// between them, so each has to follow changes made through the other.
TEST_F(DashboardTest, ModeCardsChangeTheModeAndGlobalSelectsItsGroupAgain) {
    OutboundModeTile list(*container);
    OutboundModeV2Tile segments(*container);
    // The state layer pushes the live settings on every change, as the running application does.
    kept.push_back(container->listen(updateParamsProvider, [this](const auto&, const auto&) {
        (void)setup().updateConfigDebounce();
    }));
    core.answerAlways("updateConfig", std::string());
    core.clearCalls();
    const std::int64_t checks = checkIpNum();
    const struct {
        // The segments are picked by position: 1 is global and 2 is direct.
        std::function<void()> tap;
        Mode mode;
    } taps[] = {
        {[&] { list.row(Mode::global)->tap(); }, Mode::global},
        {[&] { segments.tabBar()->activateSegment(2); }, Mode::direct},
        {[&] { list.row(Mode::rule)->tap(); }, Mode::rule},
        {[&] { segments.tabBar()->activateSegment(1); }, Mode::global},
    };
    int asked = 0;
    for (const auto& t : taps) {
        t.tap();
        ++asked;
        EXPECT_EQ(container->read(patchClashConfigProvider).mode, t.mode);
        // Checked after taps on the list as well, so the segments must follow the stored mode and
        // not just their own presses.
        EXPECT_EQ(segments.tabBar()->value(), QString::fromLatin1(enumName(t.mode).data()));
    }
    EXPECT_EQ(checkIpNum(), checks + asked) << "each tap asks for a new public-IP check";
    // 590 ms after the last tap nothing has been sent, and at 610 ms one call has, so the four
    // taps share a single debounced update.
    elapse(590ms);
    EXPECT_EQ(core.count("updateConfig"), 0);
    elapse(20ms);
    ASSERT_EQ(core.count("updateConfig"), 1) << "quick taps reach the core once";
    // The one call carries the mode of the last tap, global, and none of those passed through on
    // the way.
    for (const auto& call : core.calls())
        if (call.operation == "updateConfig") EXPECT_EQ(Json::parse(call.arguments.at(0)).at("mode"), "global");
    // The selected mode tapped again: nothing stored, but the group is made current again.
    Profile current = *container->read(currentProfileProvider);
    // The profile is moved to another group first, otherwise the repeated tap would have no
    // visible effect.
    current.currentGroupName = "Proxy";
    container->holder(profilesProvider).put(current);
    pump();
    list.row(Mode::global)->tap();
    pump();
    EXPECT_EQ(container->read(currentProfileProvider)->currentGroupName, "GLOBAL");
    // The repeated tap leaves the mode as it was but still asks for one more check.
    EXPECT_EQ(checkIpNum(), checks + asked + 1);
    EXPECT_EQ(container->read(patchClashConfigProvider).mode, Mode::global);
}

// Compares whole settings objects against a copy with one field flipped, so a switch that
// disturbed a neighbouring field would fail the test.
TEST_F(DashboardTest, QuickSwitchesChangeOnlyTheirField) {
    const PatchClashConfig before = container->read(patchClashConfigProvider);
    const NetworkProps network = container->read(networkSettingProvider);
    QuickSwitchTile tun(DW::tunButton, *container);
    QuickSwitchTile proxy(DW::systemProxyButton, *container);
    EXPECT_EQ(tun.switchControl()->value(), before.tun.enable);
    EXPECT_EQ(proxy.switchControl()->value(), network.systemProxy);

    tun.switchControl()->click();
    PatchClashConfig expected = before;
    expected.tun.enable = !before.tun.enable;
    EXPECT_EQ(container->read(patchClashConfigProvider), expected) << "device, stack, routes and DNS hijack kept";
    EXPECT_EQ(tun.switchControl()->value(), expected.tun.enable);

    proxy.switchControl()->click();
    NetworkProps next = network;
    next.systemProxy = !network.systemProxy;
    EXPECT_EQ(container->read(networkSettingProvider), next);
    // The two switches write to different stores: the proxy switch changes the network settings
    // and leaves the core configuration as the TUN switch left it.
    EXPECT_EQ(container->read(patchClashConfigProvider), expected);

    // The sheets hold the network rows of their card.
    const struct {
        QuickSwitchTile* tile;
        QStringList rows;
    } sheets[] = {{&tun, {"TUN", "Stack mode"}}, {&proxy, {"System proxy", "Bypass domain"}}};
    for (const auto& s : sheets) {
        // The sheet body has no parent here, so the test owns it and deletes it at the end of each
        // round.
        std::unique_ptr<QWidget> body(s.tile->buildSheetBody());
        QStringList titles;
        for (ListItem* item : body->findChildren<ListItem*>())
            if (auto* text = qobject_cast<TileText*>(item->tile()->title())) titles << text->text();
        EXPECT_EQ(titles, s.rows);
    }
}

// Two letters in either case become a pair of regional indicators, counted from U+1F1E6 for A: U
// is 20 further, U+1F1FA, and S is 18 further, U+1F1F8. Any other text, such as three letters, a
// letter with a digit or nothing, comes back unchanged.
TEST_F(DashboardTest, CountryCodesBecomeFlags) {
    const struct {
        QString code;
        QString shown;
    } cases[] = {
        {"us", QString::fromUtf8("\U0001F1FA\U0001F1F8")}, {"US", QString::fromUtf8("\U0001F1FA\U0001F1F8")},
        {"jP", QString::fromUtf8("\U0001F1EF\U0001F1F5")}, {"USA", "USA"}, {"", ""}, {"u1", "u1"},
    };
    for (const auto& c : cases) EXPECT_EQ(countryCodeToEmoji(c.code), c.shown) << c.code.toStdString();
}

// A known address wins over the loading flag: the fourth case is still loading and shows its
// address. Without one, the flag decides between loading and timeout. The last case goes back to
// loading after an address, so nothing of the old address may linger on the card.
TEST_F(DashboardTest, NetworkCardShowsTheAddressTheStarOrTimeout) {
    NetworkDetectionTile card(*container);
    const struct {
        NetworkDetectionState state;
        QString leading;
        QString bottom;
    } cases[] = {
        {{true, std::nullopt}, "icon", "loading"},
        {{false, std::nullopt}, "icon", "timeout"},
        {{false, IpInfo{"203.0.113.7", "us"}}, QString::fromUtf8("flag:\U0001F1FA\U0001F1F8"), "ip:203.0.113.7"},
        {{true, IpInfo{"203.0.113.7", "XYZ"}}, "flag:XYZ", "ip:203.0.113.7"},
        {{true, std::nullopt}, "icon", "loading"},
    };
    for (const auto& c : cases) {
        container->holder(networkDetectionProvider).setState(c.state);
        EXPECT_EQ(card.leadingKey(), c.leading);
        EXPECT_EQ(card.bottomKey(), c.bottom);
    }
}

TEST_F(DashboardTest, TrafficCardDrawsHalvesAtZeroAndFollowsTheTick) {
    // In a parent, as in the grid: a window would keep it at its minimum width.
    QWidget cell;
    cell.resize(400, 300);
    TrafficUsageTile card(*container);
    card.setParent(&cell);
    card.setGeometry(0, 0, 300, card.height());
    cell.show();
    settle();
    EXPECT_GT(card.chart()->width(), 24) << "the chart takes the card's free height";
    EXPECT_EQ(card.chart()->width(), card.chart()->height());
    EXPECT_EQ(card.card()->height(), card.height()) << "the card fills its tile";
    ASSERT_EQ(card.chart()->data().size(), 2u);
    // With no traffic the chart must not be empty, so both sections get the same value and split
    // the ring evenly.
    EXPECT_EQ(card.chart()->data()[0].value(), card.chart()->data()[1].value()) << "two equal halves";
    EXPECT_EQ(card.upText(), (std::pair<QString, QString>{"0", "B"}));
    EXPECT_EQ(card.downText(), (std::pair<QString, QString>{"0", "B"}));
    EXPECT_TRUE(card.legendShown());

    // The running tick's samples reach the card.
    // Start-up has finished: a start before then does nothing.
    container->holder(initProvider).setState(true);
    // The totals are chosen for easy reading: 1536 bytes are 1.5 KB, and 3 * 1024 * 1024 bytes are
    // 3 MB.
    core.answerAlways("getTotalTraffic", Traffic{1536, 3 * 1024 * 1024});
    core.answerAlways("getTraffic", Traffic{10, 20});
    finish(setup().updateStatus(true));
    // A little over a second, enough for the running tick to fetch a sample.
    elapse(1100ms);
    EXPECT_EQ(card.upText(), (std::pair<QString, QString>{"1.5", "KB"}));
    EXPECT_EQ(card.downText(), (std::pair<QString, QString>{"3", "MB"}));
    // The section's value is 1537, one more than the 1536 bytes uploaded, so it is not the raw
    // byte count.
    EXPECT_EQ(card.chart()->data()[0].value(), 1537);

    // A narrow card keeps the chart and lines but drops the legend.
    card.setGeometry(0, 0, 120, card.height());
    settle();
    // At 300 px the legend was shown; at 120 px it has to give way so that the chart keeps its
    // place.
    EXPECT_FALSE(card.legendShown());
    EXPECT_GT(card.chart()->width(), 0);
}

}  // namespace
}  // namespace tessarin
