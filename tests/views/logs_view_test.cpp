// The logs page over the in-app log list: level chips and the search, the
// throttled redraw, following new lines, and the export.
#include "common/text_scale.h"
#include "providers/actions_fixture.h"

#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "views/logs/logs_view.h"
#include "widgets/null_status.h"

#include <QListView>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class LogsViewTest : public test::ActionsTest {
protected:
    void SetUp() override {
        test::ActionsTest::SetUp();
        ASSERT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
        AppServices s = *services;
        s.picker = &picker;
        services = std::make_shared<const AppServices>(s);
        start(settings);
        GlobalState::Presenters presenters;
        presenters.notice = [this](const std::string& text) { notices.push_back(text); };
        presenters.dialog = [this](const std::optional<std::string>&, const std::string& message, bool) {
            dialogs.push_back(message);
            return QtFuture::makeReadyFuture(std::optional<bool>(true));
        };
        globalState().setPresenters(std::move(presenters));
        container->holder(logsProvider).setState(FixedList<Log>(1000));
    }
    void TearDown() override {
        view.reset();
        test::ActionsTest::TearDown();
        resetLocalizationForTesting();
    }
    LogsView& page() {
        view = std::make_unique<LogsView>(*container, LogsViewDeps{&throttler});
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(480, 600);
        view->show();
        return *view;
    }
    void add(LogLevel level, std::string payload, std::string stamp = "2026-01-01 10:00:00") {
        container->holder(logsProvider).add(Log{level, std::move(payload), std::move(stamp)});
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (int i = 0; i < view->model()->rowCount(); ++i) out.push_back(view->model()->at(i).payload);
        return out;
    }

    Throttler throttler{scheduler};
    test::FakeFilePicker picker;
    std::vector<std::string> dialogs;
    std::unique_ptr<LogsView> view;
};

TEST_F(LogsViewTest, LevelChipsAndTheQueryFilterTheLines) {
    add(LogLevel::info, "Dial example.com");
    add(LogLevel::warning, "slow answer");
    add(LogLevel::error, "dial failed");
    auto& v = page();
    EXPECT_EQ(shown(), (std::vector<std::string>{"dial failed", "slow answer", "Dial example.com"}));  // newest first

    const struct {
        std::vector<std::string> keywords;
        std::string query;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, "dial", {"dial failed", "Dial example.com"}},
        {{}, "warn", {"slow answer"}},  // part of a level's name
        {{"warning"}, "", {"slow answer"}},
        {{"error"}, "DIAL", {"dial failed"}},
        {{"debug"}, "", {}},
    };
    for (const auto& c : cases) {
        v.setKeywords(c.keywords);
        v.setQuery(c.query);
        EXPECT_EQ(shown(), c.expected) << c.query;
        EXPECT_EQ(v.emptyState()->isVisibleTo(&v), c.expected.empty());
    }
    // A level chip of a row adds its keyword through the scaffold.
    v.setKeywords({});
    v.setQuery("");
    v.addKeyword("warning");
    EXPECT_EQ(v.scaffold()->keywords(), QStringList{"warning"});
}

// Chosen level chips combine with OR on purpose: a line has exactly one
// level, so asking for every chosen level would leave the page empty as soon
// as a second chip is chosen.
TEST_F(LogsViewTest, TwoLevelChipsShowTheLinesOfEitherLevelSinceALineHasOnlyOne) {
    add(LogLevel::info, "Dial example.com");
    add(LogLevel::warning, "slow answer");
    add(LogLevel::error, "dial failed");
    auto& v = page();
    v.setKeywords({"warning", "error"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"dial failed", "slow answer"}));
    EXPECT_FALSE(v.emptyState()->isVisibleTo(&v));
    // The query still narrows what the chips let through.
    v.setQuery("dial");
    EXPECT_EQ(shown(), (std::vector<std::string>{"dial failed"}));
}

// The page's rows and the view state's list are one filter: the same lines
// for every choice of chips and query, two chips and a query outside ASCII
// among them. The export takes the whole list, whatever the page filters.
TEST_F(LogsViewTest, ThePageAndTheStatesListKeepTheSameLinesAndTheExportKeepsThemAll) {
    add(LogLevel::info, "Dial example.com");
    add(LogLevel::warning, "slow answer");
    add(LogLevel::error, "dial failed");
    add(LogLevel::info, "Échec de la résolution");
    auto& v = page();
    const struct {
        std::vector<std::string> keywords;
        std::string query;
        std::vector<std::string> expected;  // oldest first
    } cases[] = {
        {{"warning", "error"}, "", {"slow answer", "dial failed"}},
        {{"warning", "error"}, "DIAL", {"dial failed"}},
        {{"info", "debug"}, "", {"Dial example.com", "Échec de la résolution"}},
        {{}, "warn", {"slow answer"}},
        {{}, "échec", {"Échec de la résolution"}},
        {{"debug"}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        v.setKeywords(c.keywords);
        v.setQuery(c.query);
        std::vector<std::string> page = shown();
        std::reverse(page.begin(), page.end());
        EXPECT_EQ(page, c.expected);
        LogsState state;
        state.logs = container->read(logsProvider).list();
        state.keywords = c.keywords;
        state.query = c.query;
        std::vector<std::string> listed;
        for (const Log& log : state.list()) listed.push_back(log.payload);
        EXPECT_EQ(listed, c.expected);
    }

    v.setKeywords({"warning", "error"});
    v.setQuery("");
    picker.chosen = home.file(QStringLiteral("out.log"));
    ASSERT_TRUE(test::waitFor(v.handleExport()));
    ASSERT_EQ(picker.requests.size(), 1u);
    for (const char* line : {"Dial example.com", "slow answer", "dial failed", "Échec de la résolution"})
        EXPECT_TRUE(picker.requests[0].content.contains(line)) << line;
}

TEST_F(LogsViewTest, ABurstOfLinesIsDrawnOnceWithTheLastList) {
    auto& v = page();
    const int before = v.redraws();
    for (int i = 0; i < 1000; ++i) add(LogLevel::info, "line " + std::to_string(i));
    EXPECT_EQ(v.redraws(), before);  // nothing before the window ends
    scheduler.advance(300ms);
    frames.frame();
    EXPECT_EQ(v.redraws(), before + 1);
    ASSERT_EQ(v.model()->rowCount(), 1000);
    EXPECT_EQ(v.model()->at(0).payload, "line 999");
    scheduler.advance(300ms);
    frames.frame();
    EXPECT_EQ(v.redraws(), before + 1);
}

TEST_F(LogsViewTest, ScrollingByHandStopsFollowingUntilTheButtonIsPressed) {
    for (int i = 0; i < 200; ++i) add(LogLevel::info, "line " + std::to_string(i));
    auto& v = page();
    EXPECT_TRUE(v.state().autoScrollToEnd);
    ASSERT_GT(v.list()->verticalScrollBar()->maximum(), 0);
    v.list()->verticalScrollBar()->setValue(200);
    EXPECT_FALSE(v.state().autoScrollToEnd);
    add(LogLevel::info, "new");
    scheduler.advance(300ms);
    frames.frame();
    EXPECT_GT(v.list()->verticalScrollBar()->value(), 0);  // stays where the user left it
    v.setAutoScrollToEnd(true);
    EXPECT_EQ(v.list()->verticalScrollBar()->value(), 0);
}

TEST_F(LogsViewTest, RowsFollowTheTextScale) {
    add(LogLevel::warning, "a line long enough to wrap once the text is larger than usual, as log lines often are");
    auto& v = page();
    scheduler.advance(300ms);
    frames.frame();
    ASSERT_EQ(v.model()->rowCount(), 1);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 480, 0);
    const auto height = [&](double scale) {
        TextScale::setCurrent(scale);
        return v.list()->itemDelegate()->sizeHint(option, v.model()->index(0, 0)).height();
    };
    const int normal = height(1.0);
    const int large = height(1.4);
    TextScale::setCurrent(1.0);
    EXPECT_GT(large, normal);
    EXPECT_EQ(height(1.0), normal);  // measured again, not the larger height kept
}

TEST_F(LogsViewTest, AFloodKeepsEveryLineUpToTheCapacityAndEarlierListsUnchanged) {
    auto& v = page();
    auto& logs = container->holder(logsProvider);
    const FixedList<Log> before = logs.state();
    for (int i = 0; i < 5000; ++i) add(LogLevel::info, "flood " + std::to_string(i));
    const auto& now = logs.state();
    ASSERT_EQ(now.size(), 1000u);
    EXPECT_EQ(now[0].payload, "flood 4000");
    EXPECT_EQ(now[999].payload, "flood 4999");
    EXPECT_TRUE(before.empty());  // a published list never changes
    scheduler.advance(300ms);
    frames.frame();
    ASSERT_EQ(v.model()->rowCount(), 1000);
    EXPECT_EQ(v.model()->at(0).payload, "flood 4999");
    EXPECT_EQ(v.model()->at(999).payload, "flood 4000");
}

// Redraws move rows instead of rebuilding them: the lines the holder dropped
// leave at the bottom, the new ones enter at the top. Whatever the batches,
// the filter or repeated lines, the page shows the holder's newest lines that
// pass, newest first.
TEST_F(LogsViewTest, RedrawsShowTheNewestLinesThatPassThroughEveryBatch) {
    using Pass = bool (*)(const Log&);
    const auto line = [](int i) {
        return Log{i % 3 == 0 ? LogLevel::warning : LogLevel::info, "line " + std::to_string(i), "2026-01-01 10:00:00"};
    };
    const auto same = [](int) { return Log{LogLevel::info, "same", "2026-01-01 10:00:00"}; };
    const struct {
        const char* name;
        std::vector<int> batches;  // lines added before each redraw
        std::vector<std::string> keywords;
        std::string query;
        Pass pass;
        bool repeated;
    } cases[] = {
        {"all", {10, 30, 45, 200, 1, 49, 50}, {}, "", [](const Log&) { return true; }, false},
        {"level", {10, 30, 45, 200, 1, 49}, {"warning"}, "",
         [](const Log& l) { return l.logLevel == LogLevel::warning; }, false},
        {"query", {7, 60, 3, 120}, {}, "E 1",
         [](const Log& l) { return l.payload.find("e 1") != std::string::npos; }, false},
        {"repeated", {10, 60, 5}, {}, "", [](const Log&) { return true; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.reset();  // its throttle window would swallow the next page's first one
        auto& holder = container->holder(logsProvider);
        holder.setState(FixedList<Log>(50));
        auto& v = page();
        v.setKeywords(c.keywords);
        v.setQuery(c.query);
        std::deque<Log> kept;
        int next = 0;
        for (int batch : c.batches) {
            for (int i = 0; i < batch; ++i, ++next) {
                const Log log = c.repeated ? same(next) : line(next);
                holder.add(log);
                kept.push_back(log);
                if (kept.size() > 50) kept.pop_front();
            }
            scheduler.advance(300ms);
            frames.frame();
            std::vector<std::string> expected;
            for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
                if (c.pass(*it)) expected.push_back(it->payload);
            }
            ASSERT_EQ(shown(), expected) << "after " << next << " lines";
        }
    }
}

TEST_F(LogsViewTest, AReplacedListAndAChangedFilterShowOnlyTheirOwnLines) {
    for (int i = 0; i < 30; ++i) add(i % 2 ? LogLevel::info : LogLevel::error, "old " + std::to_string(i));
    auto& v = page();
    v.setKeywords({"error"});
    ASSERT_EQ(v.model()->rowCount(), 15);
    // A full set-up replaces the list with an empty one of another capacity.
    auto& holder = container->holder(logsProvider);
    holder.setState(FixedList<Log>(500));
    for (int i = 0; i < 4; ++i) add(i % 2 ? LogLevel::info : LogLevel::error, "new " + std::to_string(i));
    scheduler.advance(300ms);
    frames.frame();
    EXPECT_EQ(shown(), (std::vector<std::string>{"new 2", "new 0"}));
    // Lines arriving while the filter changes land under the new filter.
    add(LogLevel::info, "new 4");
    v.setKeywords({});
    scheduler.advance(300ms);
    frames.frame();
    EXPECT_EQ(shown(), (std::vector<std::string>{"new 4", "new 3", "new 2", "new 1", "new 0"}));
    EXPECT_EQ(v.model()->source().size(), 5u);
}

// New lines no longer rebuild the list, so the line the user picked (shown
// as selectable text) stays picked while it is kept, and nothing else is
// picked in its place once it is dropped.
TEST_F(LogsViewTest, ThePickedLineStaysPickedUntilTheListDropsIt) {
    container->holder(logsProvider).setState(FixedList<Log>(5));
    for (int i = 0; i < 5; ++i) add(LogLevel::info, "line " + std::to_string(i));
    auto& v = page();
    auto* list = v.list();
    list->setCurrentIndex(v.model()->index(2, 0));
    ASSERT_EQ(v.model()->at(list->currentIndex().row()).payload, "line 2");
    const auto editors = [&] {
        int open = 0;
        for (int row = 0; row < v.model()->rowCount(); ++row) open += list->indexWidget(v.model()->index(row, 0)) ? 1 : 0;
        return open;
    };
    ASSERT_EQ(editors(), 1);

    for (int i = 5; i < 7; ++i) add(LogLevel::info, "line " + std::to_string(i));
    scheduler.advance(300ms);
    frames.frame();
    ASSERT_TRUE(list->currentIndex().isValid());
    EXPECT_EQ(v.model()->at(list->currentIndex().row()).payload, "line 2");
    EXPECT_EQ(editors(), 1);

    for (int i = 7; i < 10; ++i) add(LogLevel::info, "line " + std::to_string(i));
    scheduler.advance(300ms);
    frames.frame();
    EXPECT_FALSE(list->currentIndex().isValid());
    EXPECT_EQ(editors(), 0);
}

// Only the rows in view have their text laid out; the list places them by
// it, so rows never overlap or leave gaps, and scrolling towards the newest
// rows over rows laid out on the way leaves what is in view where it was.
TEST_F(LogsViewTest, RowsInViewAreLaidOutByTheirTextAndTheRestEstimated) {
    const std::string words = "dial tcp 203.0.113.7:443 connect refused by the remote end ";
    for (int i = 0; i < 1000; ++i) {
        std::string text = "[" + std::to_string(i) + "] ";
        for (int n = 0; n < i % 5; ++n) text += words;
        if (i % 7 == 0) text += "已应用配置 订阅 🇭🇰 HK 01";
        if (i % 11 == 0) text += "https://example.com/" + std::string(150, 'a');
        add(LogLevel::info, text);
    }
    auto& v = page();
    auto* list = v.list();
    auto* delegate = static_cast<LogItemDelegate*>(list->itemDelegate());
    const auto checkInView = [&](const char* where) {
        SCOPED_TRACE(where);
        const int height = list->viewport()->height();
        int inView = 0;
        for (int row = 0; row < v.model()->rowCount(); ++row) {
            const QRect rect = list->visualRect(v.model()->index(row, 0));
            if (rect.bottom() < 0 || rect.top() >= height) continue;
            ++inView;
            EXPECT_EQ(delegate->measure(row), 0) << "row " << row << " placed by an estimate";
            const QRect below = list->visualRect(v.model()->index(row + 1, 0));
            if (row + 1 < v.model()->rowCount()) EXPECT_EQ(below.top(), rect.bottom() + 1) << "row " << row;
        }
        EXPECT_GT(inView, 1);
    };
    checkInView("top");
    int laidOut = 0;
    for (int row = 0; row < v.model()->rowCount(); ++row) laidOut += v.model()->rowAt(row).exact ? 1 : 0;
    EXPECT_LT(laidOut, 100);

    auto* bar = list->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    checkInView("middle");
    // Upwards in small steps: each row coming in at the top is laid out, and
    // a row in view moves by the scroll alone.
    for (int step = 0; step < 30; ++step) {
        const QModelIndex anchor = list->indexAt(QPoint(1, list->viewport()->height() / 2));
        ASSERT_TRUE(anchor.isValid());
        const int before = list->visualRect(anchor).top();
        bar->setValue(bar->value() - 37);
        EXPECT_EQ(list->visualRect(anchor).top(), before + 37) << "step " << step;
    }
    checkInView("after scrolling up");
}

// Rows are laid out once, at the width they show at: neither the list coming
// out from behind the empty state nor its scroll bar appearing as the first
// screenful fills makes the rows be laid out again.
TEST_F(LogsViewTest, LinesReachingTheListAreLaidOutOnceAtTheWidthTheyShowAt) {
    auto& v = page();
    auto* list = v.list();
    auto* delegate = static_cast<LogItemDelegate*>(list->itemDelegate());
    const std::string text = "dial tcp 203.0.113.7:443 connect refused by the remote end, retrying through 🇭🇰 HK 01";
    int next = 0;
    const auto arrive = [&](int lines, const char* where) {
        SCOPED_TRACE(where);
        const int before = delegate->layoutsMade();
        for (int i = 0; i < lines; ++i, ++next) add(LogLevel::info, std::to_string(next) + " " + text);
        scheduler.advance(300ms);
        frames.frame();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        int inView = 0;
        for (int row = 0; row < v.model()->rowCount(); ++row) {
            const QRect rect = list->visualRect(v.model()->index(row, 0));
            if (rect.bottom() < 0 || rect.top() >= list->viewport()->height()) continue;
            ++inView;
            // At the width the list has now.
            EXPECT_EQ(delegate->measure(row), 0) << "row " << row;
        }
        EXPECT_GT(inView, 0);
        EXPECT_LE(delegate->layoutsMade() - before, inView + 1);
    };
    arrive(3, "the first lines");
    ASSERT_FALSE(list->verticalScrollBar()->isVisibleTo(list));
    arrive(300, "a screenful and more");
    ASSERT_TRUE(list->verticalScrollBar()->isVisibleTo(list));
}

TEST_F(LogsViewTest, ExportSavesTheListAndTellsTheOutcome) {
    add(LogLevel::info, "kept line");
    auto& v = page();
    picker.chosen = home.file(QStringLiteral("out.log"));
    ASSERT_TRUE(test::waitFor(v.handleExport()));
    EXPECT_EQ(dialogs, std::vector<std::string>{"Export Success"});
    ASSERT_EQ(picker.requests.size(), 1u);
    EXPECT_TRUE(picker.requests[0].content.contains("kept line"));

    picker.chosen.reset();  // cancelled
    ASSERT_TRUE(test::waitFor(v.handleExport()));
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(notices.empty());

    picker.failure = "disk full";
    ASSERT_TRUE(test::waitFor(v.handleExport()));
    EXPECT_EQ(dialogs.size(), 1u);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("disk full"), std::string::npos);
}

}  // namespace
}  // namespace tessarin
