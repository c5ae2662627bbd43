/*
 * Checks the page frame: its bar with search, keyword chips, progress line, floating button and
 * scroll tint. Most tests fill in ScaffoldOptions, hand them to make(), act through the scaffold's
 * own widgets, and call settle() or advance the manual clock so that frame-bound work happens.
 * Search texts land in `reports` through one shared callback, and the back block is read from a
 * local home state. Two tests build their scaffold another way, one inside a navigator and one
 * through makeBaseScaffold().
 */
#include "widgets/theme.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/home_state_port.h"
#include "pages/scaffold.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/chip.h"
#include "widgets/fab.h"
#include "widgets/manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/pop_scope.h"
#include "widgets/text.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class ScaffoldTest : public test::ManualClockTest {
protected:
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }

    // Gives fresh options around the fixture's one callback, the way a rebuilding page would. With
    // autoAdd false the options are present but ask for no search button.
    AppBarSearchState searchOptions(bool autoAdd = true) {
        AppBarSearchState search;
        search.onSearch = onSearch;
        search.autoAddSearch = autoAdd;
        return search;
    }
    // Replaces the scaffold of an earlier call, so pointers taken from that one are dead
    // afterwards. The first frame has already been drawn on return, which means first-build
    // reports have arrived by then.
    CommonScaffold* make(ScaffoldOptions options, QWidget* body = nullptr) {
        scaffold.reset(new CommonScaffold(body ? body : new QLabel(QStringLiteral("body")), std::move(options), nullptr,
                                          &clock, &state));
        scaffold->resize(600, 500);
        scaffold->show();
        settle();
        return scaffold.get();
    }
    // Runs deferred deletions and draws a frame.
    void settle() {
        // Deferred deletions are requested by type because, with no event loop running, the plain
        // call below can leave them queued. Without this, widgets already replaced could still be
        // found as children of the scaffold.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        advance(16ms);
    }

    std::vector<std::string> reports;
    // Shared by every set of options made here. Options count as unchanged when they carry the
    // same callback, so a new lambda for each call would end a running search.
    Callback<void(const std::string&)> onSearch{[this](const std::string& text) { reports.push_back(text); }};
    LocalHomeState state{{}};
    // Declared last so that it is destroyed first, while the state and the callback it uses still
    // exist.
    std::unique_ptr<CommonScaffold> scaffold;
};

TEST_F(ScaffoldTest, SearchFollowsTheStateTableRowByRow) {
    ScaffoldOptions options;
    options.title = QStringLiteral("Logs");
    options.search = searchOptions();
    auto* s = make(options);
    ASSERT_NE(s->searchButton(), nullptr);
    EXPECT_FALSE(s->isSearching());

    // normal --search button--> searching: query "", field, only the close action
    s->searchButton()->click();
    settle();
    EXPECT_TRUE(s->isSearching());
    // An empty query and no query are different states: "" means searching with nothing typed,
    // while nullopt, checked further down, means not searching.
    EXPECT_EQ(s->appBarState().searchState->query, std::optional<std::string>(""));
    ASSERT_NE(s->searchField(), nullptr);
    EXPECT_NE(s->closeButton(), nullptr);
    EXPECT_EQ(s->searchButton(), nullptr);
    EXPECT_EQ(s->searchField()->placeholderText(), AppLocalizations::of(s).search());

    // typing reports each change
    QTest::keyClicks(s->searchField(), QStringLiteral("ab"));
    EXPECT_EQ(reports, (std::vector<std::string>{"a", "ab"}));

    // close with text: cleared, "" reported, still searching
    s->closeButton()->click();
    settle();
    EXPECT_TRUE(s->isSearching());
    EXPECT_TRUE(s->searchText().isEmpty());
    EXPECT_EQ(reports.back(), "");
    // Kept so that the second close can be shown to add nothing. Comparing the last report alone
    // would not tell, since it is "" either way.
    const auto count = reports.size();

    // close with an empty field: leaves, nothing reported
    s->closeButton()->click();
    settle();
    EXPECT_FALSE(s->isSearching());
    EXPECT_FALSE(s->appBarState().searchState->query.has_value());
    EXPECT_EQ(reports.size(), count);
    EXPECT_NE(s->searchButton(), nullptr);

    // back arrow, Escape and handleExitSearching: text cleared, "" reported, left
    for (int way = 0; way < 3; ++way) {
        s->enterSearch();
        settle();
        QTest::keyClicks(s->searchField(), QStringLiteral("x"));
        // Drops the report of the typed "x", so what remains is only what leaving the search
        // reports.
        reports.clear();
        if (way == 0) {
            // findChild() returns the first icon button it meets, so the icon name is checked
            // before the click to be sure it is the arrow.
            auto* back = s->topBar()->findChild<CommonIconButton*>();
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->iconName(), QStringLiteral("arrow_back"));
            back->click();
        } else if (way == 1) {
            QTest::keyClick(s->searchField(), Qt::Key_Escape);
        } else {
            s->handleExitSearching();
        }
        settle();
        EXPECT_FALSE(s->isSearching()) << way;
        EXPECT_EQ(reports, (std::vector<std::string>{""})) << way;
    }
    // outside search mode it does nothing
    reports.clear();
    s->handleExitSearching();
    EXPECT_TRUE(reports.empty());
}

TEST_F(ScaffoldTest, NewOptionsLeaveSearchSilentlyButRebuiltEqualOptionsKeepIt) {
    ScaffoldOptions options;
    options.title = QStringLiteral("Proxies");
    options.search = searchOptions();
    auto* s = make(options);
    s->enterSearch();
    settle();
    QTest::keyClicks(s->searchField(), QStringLiteral("hk"));
    // The reports for "h" and "hk" are dropped here, so the check at the end covers both option
    // changes at once.
    reports.clear();
    // A page rebuild hands options made afresh around the same callback.
    s->setSearchOptions(searchOptions());
    EXPECT_TRUE(s->isSearching());
    EXPECT_EQ(s->searchText(), QStringLiteral("hk"));
    // A different callback is different options: search ends, nothing reported.
    AppBarSearchState other;
    // It does as little as possible; what matters is that it is not the fixture's callback.
    other.onSearch = [](const std::string&) {};
    s->setSearchOptions(other);
    settle();
    EXPECT_FALSE(s->isSearching());
    EXPECT_TRUE(reports.empty());
}

TEST_F(ScaffoldTest, BackInSearchLeavesSearchKeepsThePageAndHoldsTheBlockMeanwhile) {
    auto* first = new QLabel(QStringLiteral("first"));
    // This test needs a real route stack, because back is decided by the navigator. It shares the
    // fixture's clock, so pushes and pops advance together with the scaffold.
    Navigator navigator(first, nullptr, &clock);
    navigator.resize(600, 500);
    navigator.show();
    ScaffoldOptions options;
    options.title = QStringLiteral("Page");
    options.search = searchOptions();
    auto* page = new CommonScaffold(new QLabel(QStringLiteral("body")), options, nullptr, &clock, &state);
    navigator.pushRoute(std::make_unique<CommonDesktopRoute>(page));
    advance(1000ms);
    settle();
    EXPECT_EQ(navigator.routeCount(), 2);
    // The automatic back arrow of a page that can go back.
    auto* arrow = page->topBar()->findChild<CommonIconButton*>();
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->iconName(), QStringLiteral("arrow_back"));
    // The scope that catches back exists only while searching; outside it the page leaves back to
    // the navigator.
    EXPECT_EQ(page->backScope(), nullptr);

    page->enterSearch();
    settle();
    // While the search is open the shared state also reports back as blocked, so code that asks
    // the state instead of the route gets the same answer.
    EXPECT_TRUE(state.isBackBlocked());
    QTest::keyClicks(page->searchField(), QStringLiteral("q"));
    reports.clear();
    // True means the request was dealt with, not that a route went. The search consumed it, so the
    // count below is still 2.
    EXPECT_TRUE(navigator.maybePop());
    QCoreApplication::processEvents();
    settle();
    EXPECT_FALSE(page->isSearching());
    EXPECT_EQ(reports, (std::vector<std::string>{""}));
    EXPECT_EQ(navigator.routeCount(), 2);
    // The block and its scope get one more frame to go. The test promises only that they are gone
    // by then, not that they vanish in the same frame as the search.
    settle();
    EXPECT_FALSE(state.isBackBlocked());
    EXPECT_EQ(page->backScope(), nullptr);

    // Outside search the pop goes through.
    EXPECT_TRUE(navigator.maybePop());
    QCoreApplication::processEvents();
    advance(1000ms);
    EXPECT_EQ(navigator.routeCount(), 1);
}

TEST_F(ScaffoldTest, KeywordsReachTheListenerAfterTheFrameWithoutRebuildsForDuplicates) {
    std::vector<QStringList> told;
    ScaffoldOptions options;
    options.title = QStringLiteral("Logs");
    // Records whole lists, not single changes, so each entry is the full set of keywords at that
    // moment.
    options.onKeywordsChanged = [&](const QStringList& list) { told.push_back(list); };
    auto* s = make(options);
    ASSERT_EQ(told.size(), 1u);  // the first build, an empty list
    EXPECT_TRUE(told.back().isEmpty());
    EXPECT_FALSE(s->chipRow()->isVisible());
    told.clear();

    s->addKeyword(QStringLiteral("error"));
    EXPECT_TRUE(told.empty());  // never during the build
    advance(16ms);
    EXPECT_EQ(told, (std::vector<QStringList>{{QStringLiteral("error")}}));
    EXPECT_TRUE(s->chipRow()->isVisible());

    s->addKeyword(QStringLiteral("error"));  // exact duplicate
    advance(16ms);
    EXPECT_EQ(told.size(), 1u);
    s->addKeyword(QStringLiteral("Error"));  // case counts
    advance(16ms);
    // The list keeps the order of adding, and the comparison is case-sensitive: "error" twice
    // gives one entry, "error" and "Error" give two.
    EXPECT_EQ(told.back(), (QStringList{QStringLiteral("error"), QStringLiteral("Error")}));

    // Deleting chips through their marks; the last one leaves an empty list.
    for (int i = 0; i < 2; ++i) {
        auto chips = s->chipRow()->findChildren<CommonChip*>();
        // A chip already taken away may still be a child of the row for a while, so hidden ones
        // are skipped before the front one is used.
        chips.removeIf([](CommonChip* c) { return c->isHidden(); });
        ASSERT_FALSE(chips.isEmpty());
        auto* chip = chips.front();
        // The mark's rectangle is in chip coordinates, which suits the event's local position; the
        // global one has to be mapped from it.
        const QPointF mark = chip->deleteMarkRect().center();
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // In Qt the pressed-buttons state of a release no longer includes the button being
            // released, hence NoButton for the second event.
            QMouseEvent e(type, mark, chip->mapToGlobal(mark), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(chip, &e);
        }
        // The chip row is rebuilt here, so the next pass must search for its chips again instead
        // of keeping the old list.
        settle();
    }
    EXPECT_TRUE(s->keywords().isEmpty());
    EXPECT_TRUE(told.back().isEmpty());
    EXPECT_FALSE(s->chipRow()->isVisible());
}

TEST_F(ScaffoldTest, SearchButtonOnlyWithOptionsThatAskForIt) {
    ScaffoldOptions off;
    off.title = QStringLiteral("A");
    off.search = searchOptions(false);
    EXPECT_EQ(make(off)->searchButton(), nullptr);

    ScaffoldOptions none;
    none.title = QStringLiteral("B");
    none.onKeywordsChanged = [](const QStringList&) {};
    auto* s = make(none);
    EXPECT_EQ(s->searchButton(), nullptr);
    // Without search options there is no state to enter, so the call has to be harmless.
    s->enterSearch();
    EXPECT_FALSE(s->isSearching());
    s->addKeyword(QStringLiteral("k"));  // keywords still work
    EXPECT_EQ(s->keywords(), QStringList{QStringLiteral("k")});
}

TEST_F(ScaffoldTest, ProgressLineLiesOverTheLowerEdgeOfEitherBar) {
    for (bool custom : {false, true}) {
        ScaffoldOptions options;
        if (custom) options.customBar = new QLabel(QStringLiteral("custom"));
        else options.title = QStringLiteral("Loading");
        options.loading = true;
        options.search = searchOptions();
        auto* s = make(options);
        auto* line = s->progressLine();
        EXPECT_TRUE(line->isVisible()) << custom;
        EXPECT_EQ(line->mapTo(s, QPoint(0, line->height())).y(), 56) << custom;
        EXPECT_EQ(line->width(), s->width());
        if (custom) {
            // A custom bar replaces the built one completely, so no search button appears even
            // though search options were given.
            EXPECT_EQ(s->searchButton(), nullptr);
        }
        s->setLoading(false);
        EXPECT_FALSE(line->isVisible());
    }
}

TEST_F(ScaffoldTest, APageWithoutTitleOrCustomBarGetsAnEmptyTitle) {
    auto* s = make({});
    // The title is found by object name, and the widget must exist even with nothing to show.
    auto* title = s->topBar()->findChild<TooltipText*>(QStringLiteral("scaffoldTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().isEmpty());
}

TEST_F(ScaffoldTest, FloatingButtonFollowsUserScrollsOnEitherAxis) {
    auto* list = new QListWidget;
    list->setFlow(QListView::TopToBottom);
    for (int i = 0; i < 200; ++i) list->addItem(QStringLiteral("row %1 with a rather long text to scroll sideways too").arg(i));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* fab = new CommonFloatingActionButton(QStringLiteral("add"), QStringLiteral("Add"), nullptr, &clock);
    ScaffoldOptions options;
    options.title = QStringLiteral("List");
    options.floatingButton = fab;
    auto* s = make(options, list);
    // Made smaller than its content so that it really can scroll.
    list->resize(200, 300);
    EXPECT_TRUE(s->isFabExtended());
    EXPECT_TRUE(fab->isExtended());

    auto* v = list->verticalScrollBar();
    // triggerAction() stands for the user, since it emits actionTriggered as keys and arrow clicks
    // do; setValue() does not. That difference is what the button goes by.
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    advance(300ms);
    EXPECT_FALSE(fab->isExtended());
    // Once the 300 ms have passed the extent is exactly 0, so the label has finished folding away.
    EXPECT_DOUBLE_EQ(fab->extent(), 0.0);
    v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    advance(300ms);
    EXPECT_TRUE(fab->isExtended());

    // A program moving the list is not the user.
    v->setValue(v->maximum());
    EXPECT_TRUE(fab->isExtended());

    auto* h = list->horizontalScrollBar();
    // The range is set by hand so that a page step has room to move, however wide the layout made
    // the rows.
    h->setRange(0, 500);
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_FALSE(fab->isExtended());
    // Moving towards the start brings the label back on this axis too, as the single step up did
    // on the vertical one.
    h->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_TRUE(fab->isExtended());
    // The button stays in the bottom-end corner.
    const QRect at = fab->geometry();
    // QRect::right() is the last pixel inside, one less than left plus width. With a width of 600
    // and a margin of 16 that gives 583, and for the height of 500 the bottom is 483.
    EXPECT_EQ(at.right(), s->width() - 16 - 1);
    EXPECT_EQ(at.bottom(), s->height() - 16 - 1);
}

TEST(GenActions, GapsOfFourBetweenAndEightAfter) {
    QWidget a, b;
    const auto row = genActions({&a, &b});
    ASSERT_EQ(row.size(), 4);
    EXPECT_EQ(row[0], &a);
    EXPECT_EQ(qobject_cast<ActionGap*>(row[1])->maximumWidth(), 4);
    EXPECT_EQ(row[2], &b);
    EXPECT_EQ(qobject_cast<ActionGap*>(row[3])->maximumWidth(), 8);
    // Even with no actions the end gap of 8 is kept, so the result is never an empty list.
    const auto empty = genActions({});
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(qobject_cast<ActionGap*>(empty[0])->maximumWidth(), 8);
    // Only the gaps were allocated. The half-open range covers index 1 alone, and the two widgets
    // live on the stack and must not be deleted.
    qDeleteAll(row.begin() + 1, row.begin() + 2);
    delete row[3];
    delete empty[0];
}

// Content under the bar tints it over 200 ms on the frame clock, whoever
// scrolled, and the tint goes again when the content is back at its top.
TEST_F(ScaffoldTest, TheBarTakesTheScrolledUnderColourOver200ms) {
    auto* list = new QListWidget;
    for (int i = 0; i < 200; ++i) list->addItem(QStringLiteral("row %1").arg(i));
    ScaffoldOptions options;
    options.title = QStringLiteral("List");
    auto* s = make(options, list);
    const auto& colors = currentTheme().colors;
    EXPECT_FALSE(s->isScrolledUnder());
    EXPECT_EQ(s->barColor(), colors.surface);
    // A program's scroll counts here, unlike for the floating button, because the tint depends
    // only on where the content stands.
    list->verticalScrollBar()->setValue(40);
    EXPECT_TRUE(s->isScrolledUnder());
    advance(100ms);
    // Halfway through the 200 ms the colour must be neither end, which shows that it blends
    // instead of jumping.
    EXPECT_NE(s->barColor(), colors.surface);
    EXPECT_NE(s->barColor(), colors.surfaceContainer);
    advance(100ms);
    EXPECT_EQ(s->barColor(), colors.surfaceContainer);
    // The built bar paints the colour it has now.
    const QImage bar = s->topBar()->grab().toImage();
    EXPECT_EQ(bar.pixelColor(bar.width() / 2, 2), colors.surfaceContainer);
    list->verticalScrollBar()->setValue(0);
    // The way back takes the same 200 ms, so the plain surface colour is reached exactly at its
    // end.
    advance(200ms);
    EXPECT_EQ(s->barColor(), colors.surface);
}

TEST_F(ScaffoldTest, BaseScaffoldHasTitleActionsAndNothingElse) {
    auto* action = new CommonIconButton(IconButtonRole::standard, QStringLiteral("add"));
    std::unique_ptr<CommonScaffold> s(makeBaseScaffold(QStringLiteral("Settings"), {action}, new QLabel));
    s->resize(400, 300);
    s->show();
    EXPECT_FALSE(s->isLoading());
    EXPECT_EQ(s->searchButton(), nullptr);
    EXPECT_EQ(s->floatingButton(), nullptr);
    // The action has become a descendant of the bar, so Qt's parent ownership deletes it together
    // with the scaffold.
    EXPECT_TRUE(s->topBar()->isAncestorOf(action));
}

}  // namespace
}  // namespace tessarin
