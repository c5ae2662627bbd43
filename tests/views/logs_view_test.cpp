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
