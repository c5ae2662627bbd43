/*
 * Runs the usage report holder and the manager that refreshes it against a scripted panel server,
 * without a real display or real waiting for timers. A test scripts the reply for one route, calls
 * refresh() or lets the manager do so, waits for the fetch to end, and then reads the figures, the
 * change count and the server's request log. The reply must be scripted before the refresh that
 * should receive it. The manager tests also replace the clock, the frame callback, the started
 * flag and the dialog, so a step happens only when the test advances time or runs a frame.
 */
#include "accel/api/console_line.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/usage/subscribe_usage_manager.h"
#include "panel_api_fixture.h"
#include "support/allocation_count.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

TESSARIN_COUNT_ALLOCATIONS()

namespace tessarin {
namespace {

using test::PanelApiFixture;

const QString kRoute = QStringLiteral("/user/getSubscribe");

class UsageFixture : public PanelApiFixture {
protected:
    // The base fixture goes first because it brings up the server and settings that the rest
    // relies on. A login is saved here since refresh() sends nothing without one, as
    // NoLoginNoRequest shows.
    void SetUp() override {
        PanelApiFixture::SetUp();
        setConsoleLineSink([this](const std::string& line) { console.push_back(line); });
        QObject::connect(&usage, &SubscribeUsage::changed, [this] { ++notified; });
        AuthService::saveAuth("auth-one-0123456789", "token-one");
    }
    // The sink's lambda captures this fixture, so it is replaced before the fixture goes; a later
    // console line would otherwise write into a destroyed vector.
    void TearDown() override {
        setConsoleLineSink({});
        PanelApiFixture::TearDown();
    }
    int requestsTo(const QString& path) const {
        int count = 0;
        for (const auto& request : server->requests()) count += request.path == path.toUtf8();
        return count;
    }
    // Wraps raw JSON text in the panel's success envelope. Taking text rather than a built object
    // lets a case send a missing field, a null or a number in quotes. The script stays in force
    // for later requests until another one replaces it.
    void answer(const std::string& data) {
        server->script(kRoute, {200, QByteArray::fromStdString(R"({"status":"success","data":)" + data + "}")});
    }
    // Returns at once when no fetch is running. The assertion sits in a helper, so a timeout marks
    // the test failed but leaves only this function, not the test body.
    void settle() { ASSERT_TRUE(test::waitUntil([this] { return !usage.fetching(); })); }

    SubscribeUsage usage;
    int notified = 0;
    std::vector<std::string> console;
};

TEST_F(UsageFixture, NoLoginNoRequest) {
    (void)await(AuthService::logout());
    auto done = usage.refresh();
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(usage.fetchesStarted(), 0);
    EXPECT_EQ(requestsTo(kRoute), 0);
}

TEST_F(UsageFixture, TwoRefreshesShareOneFetch) {
    answer(R"({"transfer_enable":100,"u":10,"d":20,"email":"x@y.z"})");
    panel::RouteScript held{200, R"({"status":"success","data":{"transfer_enable":100,"u":10,"d":20}})"};
    held.hold = true;
    // Replaces the plain answer scripted above. Holding the reply keeps the first fetch open while
    // the second refresh() is called, which is the only way to see them share it.
    server->script(kRoute, held);
    auto first = usage.refresh();
    auto second = usage.refresh();
    // The release must wait until the request has reached the server, or there would be nothing
    // held to let go.
    ASSERT_TRUE(test::waitUntil([&] { return server->heldCount(kRoute) == 1; }));
    EXPECT_FALSE(first.isFinished());
    EXPECT_EQ(usage.fetchesStarted(), 1);
    server->releaseHeld(kRoute);
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(requestsTo(kRoute), 1);
    EXPECT_EQ(notified, 1);
    // 100 allowed less 10 up and 20 down leaves 70.
    EXPECT_EQ(usage.remainingBytes(), 70);
    EXPECT_TRUE(usage.updatedAt().has_value());
    EXPECT_FALSE(usage.fetching());
}

// A report of thousands of entries is several allocations an entry: it is
// stored as the decode left it, and the figures are read from it in place.
TEST_F(UsageFixture, ALargeReportIsStoredAsItCameAndReadInPlace) {
    if (!test::kAllocationsCounted) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    constexpr int kEntries = 20'000;
    ApiJson mirrors = ApiJson::array();
    for (int i = 0; i < kEntries; ++i) mirrors.push_back("https://mirror.example/sub/" + std::to_string(i) + "?token=x");
    const ApiJson report{{"transfer_enable", 100}, {"u", 10}, {"d", 20}, {"subscribe_list", std::move(mirrors)}};
    panel::RouteScript held{200, QByteArray::fromStdString(ApiJson{{"status", "success"}, {"data", report}}.dump())};
    held.hold = true;
    server->script(kRoute, held);
    auto done = usage.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return server->heldCount(kRoute) == 1; }));

    // The snapshot is taken once the request is held, so building and dumping the 20,000 entries
    // is not counted, only receiving, decoding and storing them.
    test::AllocationCount before = test::allocationsHere;
    server->releaseHeld(kRoute);
    // Each turn lets the workers finish first, so the loop's own share does
    // not grow with how long they take.
    QElapsedTimer waited;
    waited.start();
    // The 60 second bound keeps a lost reply from hanging the run; the assertion after the loop
    // then reports it.
    while (!done.isFinished() && waited.elapsed() < 60'000) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    ASSERT_TRUE(done.isFinished());
    const std::uint64_t stored = test::allocationsHere.allocations - before.allocations;
    // One copy alone is about two allocations an entry.
    EXPECT_LT(stored, std::uint64_t(kEntries / 2));

    // A fresh snapshot covers the reads alone. Counting frees as well as allocations catches a
    // read that copies the report and drops it again.
    before = test::allocationsHere;
    EXPECT_EQ(usage.remainingBytes(), 70);
    EXPECT_FALSE(usage.isExhausted());
    EXPECT_TRUE(usage.updatedAt().has_value());
    EXPECT_LT(test::allocationsHere.allocations - before.allocations, std::uint64_t(100));
    EXPECT_LT(test::allocationsHere.frees - before.frees, std::uint64_t(100));
    // The full comparison comes last, outside both measured spans, so its own cost cannot disturb
    // the counts.
    EXPECT_EQ(usage.data(), report);
}

TEST_F(UsageFixture, ClearDuringAFetchDropsItsAnswer) {
    panel::RouteScript held{200, R"({"status":"success","data":{"transfer_enable":100,"u":0,"d":0}})"};
    held.hold = true;
    server->script(kRoute, held);
    auto pending = usage.refresh();
    ASSERT_TRUE(test::waitUntil([&] { return server->heldCount(kRoute) == 1; }));
    usage.clear();
    // This one notification comes from clear() itself. The count must still be 1 after the held
    // reply arrives.
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(usage.fetching());
    server->releaseHeld(kRoute);
    // The caller's future still finishes although its answer is thrown away, so nobody waits
    // forever on a cleared fetch.
    ASSERT_TRUE(test::waitFor(pending));
    EXPECT_EQ(usage.data(), std::nullopt);
    EXPECT_EQ(notified, 1) << "the late answer is not stored";
    EXPECT_FALSE(usage.fetching());
    // The next refresh is a fetch of its own.
    server->unscript(kRoute);
    answer(R"({"transfer_enable":5,"u":1,"d":1})");
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    // The dropped fetch counts as started too, hence 2. The new report gives 5 - 1 - 1 = 3.
    EXPECT_EQ(usage.fetchesStarted(), 2);
    EXPECT_EQ(usage.remainingBytes(), 3);
}

// Remaining is transfer_enable less u and d, and is empty when one of the three is missing, null
// or not a number. Exhausted needs a quota above zero with nothing left, so an account with quota
// 0 has 0 remaining and is not exhausted.
TEST_F(UsageFixture, RemainingAndExhaustedRules) {
    struct Case {
        const char* data;
        std::optional<std::int64_t> remaining;
        bool exhausted;
    };
    // The boundary lies between 60 + 39, which leaves 1 and is not exhausted, and 60 + 40, which
    // leaves 0 and is. Overuse is not clamped: 60 + 50 gives -10. Fractions are accepted and the
    // result is whole, so 100.9 with 0.5 used reads as 100.
    const Case cases[] = {
        {R"({"transfer_enable":0,"u":0,"d":0})", 0, false},
        {R"({"u":5,"d":5})", std::nullopt, false},
        {R"({"transfer_enable":"100","u":5,"d":5})", std::nullopt, false},
        {R"({"transfer_enable":100,"u":60,"d":40})", 0, true},
        {R"({"transfer_enable":100,"u":60,"d":39})", 1, false},
        {R"({"transfer_enable":100,"u":60,"d":50})", -10, true},
        {R"({"transfer_enable":100,"d":5})", std::nullopt, false},
        {R"({"transfer_enable":100,"u":null,"d":5})", std::nullopt, false},
        {R"({"transfer_enable":100.9,"u":0.5,"d":0})", 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        answer(c.data);
        ASSERT_TRUE(test::waitFor(usage.refresh()));
        ASSERT_TRUE(usage.data().has_value());
        EXPECT_EQ(usage.remainingBytes(), c.remaining);
        EXPECT_EQ(usage.isExhausted(), c.exhausted);
    }
}

TEST_F(UsageFixture, ReportBelongsToItsLoginAndFailuresKeepIt) {
    answer(R"({"transfer_enable":100,"u":1,"d":1})");
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    ASSERT_TRUE(usage.data().has_value());

    server->script(kRoute, {500, "<html>down</html>", "text/html"});
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    EXPECT_TRUE(usage.data().has_value()) << "a failed fetch leaves the report";
    // A successful reply whose data is an array is no usable report either, so the earlier figures
    // stand: 100 - 1 - 1 = 98.
    server->script(kRoute, {200, R"({"status":"success","data":[1,2]})"});
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    EXPECT_EQ(usage.remainingBytes(), 98);

    AuthService::saveAuth("auth-two-0123456789", "token-two");
    EXPECT_EQ(usage.data(), std::nullopt) << "another login sees nothing, before any clear";
    EXPECT_EQ(usage.updatedAt(), std::nullopt);
    EXPECT_FALSE(usage.isExhausted());

    // Resetting the configuration removes the API base address, so this refresh fails before it
    // can reach the server. The console has been recorded since SetUp, so a size of 1 also shows
    // that the two failed fetches above printed nothing there.
    AppConfigService::resetForTest();
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console.front(), "[SubscribeUsage] 刷新套餐用量失败: Exception: API 基础地址未配置");
}

// A recording stand-in for the global state's dialog.
class RecordingDialogs final : public ExhaustedDialogPresenter {
public:
    void showExhausted() override { ++shown; }
    int shown = 0;
};

// Puts the manager on hand-driven parts. The started flag is read through a lambda whenever the
// manager asks, so changing it has no effect until the manager evaluates its rules again.
class UsageManagerRules : public UsageFixture {
protected:
    void SetUp() override {
        UsageFixture::SetUp();
        answer(R"({"transfer_enable":100,"u":1,"d":1})");
        manager = std::make_unique<SubscribeUsageManager>(SubscribeUsageManager::Deps{
            .usage = &usage,
            .scheduler = &clock,
            .isStarted = [this] { return started; },
            .afterNextFrame = [this](std::function<void()> task) { frames.push_back(std::move(task)); },
            .dialogs = &dialogs});
    }
    void TearDown() override {
        // The manager holds pointers to the usage object, the clock and the dialogs, so it goes
        // before anything it points to is torn down.
        manager.reset();
        UsageFixture::TearDown();
    }
    void frame() {
        // The queue is moved out before it runs because a task may ask for another frame. Such a
        // task lands in the emptied queue and waits for the next frame() call, and the loop never
        // walks a vector that is growing.
        auto due = std::move(frames);
        frames.clear();
        for (auto& task : due) task();
    }
    // Runs the event loop until the fetch in flight has ended.
    void fetched() { settle(); }

    ManualScheduler clock;
    bool started = true;
    std::vector<std::function<void()>> frames;
    RecordingDialogs dialogs;
    std::unique_ptr<SubscribeUsageManager> manager;
};

TEST_F(UsageManagerRules, FirstFrameRefreshesOnceAndTheTimerEvery300Seconds) {
    manager->start();
    EXPECT_EQ(usage.fetchesStarted(), 0) << "nothing before the first frame";
    frame();
    fetched();
    EXPECT_EQ(requestsTo(kRoute), 1) << "the first-frame refresh and the timer start share one fetch";
    EXPECT_TRUE(manager->timerRunning());
    // One second short of the interval must start nothing; the next second completes it and starts
    // the second fetch.
    clock.advance(SubscribeUsageManager::kInterval - std::chrono::seconds(1));
    EXPECT_EQ(usage.fetchesStarted(), 1);
    clock.advance(std::chrono::seconds(1));
    fetched();
    EXPECT_EQ(requestsTo(kRoute), 2);
    clock.advance(SubscribeUsageManager::kInterval);
    fetched();
    EXPECT_EQ(requestsTo(kRoute), 3);
}

TEST_F(UsageManagerRules, LeavingTheForegroundStopsTheTimerAndReturningRefreshesOnce) {
    manager->start();
    frame();
    fetched();
    for (const auto away : {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
        SCOPED_TRACE(int(away));
        const int before = requestsTo(kRoute);
        manager->applicationStateChanged(away);
        EXPECT_FALSE(manager->timerRunning());
        // Two whole intervals pass, enough for a timer left running to have fired.
        clock.advance(SubscribeUsageManager::kInterval * 2);
        EXPECT_FALSE(usage.fetching());
        manager->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_TRUE(manager->timerRunning());
        fetched();
        EXPECT_EQ(requestsTo(kRoute), before + 1) << "the timer start and the return share one fetch";
    }
}

TEST_F(UsageManagerRules, TimerNeedsStartedAndALogin) {
    started = false;
    manager->start();
    frame();
    fetched();
    EXPECT_FALSE(manager->timerRunning());
    EXPECT_EQ(requestsTo(kRoute), 1) << "the first frame refreshes anyway";
    started = true;
    manager->startedChanged();
    EXPECT_TRUE(manager->timerRunning());
    fetched();
    EXPECT_EQ(requestsTo(kRoute), 2);
    // A login change alone leaves the timer; the next evaluation stops it.
    (void)await(AuthService::logout());
    EXPECT_TRUE(manager->timerRunning());
    manager->startedChanged();
    EXPECT_FALSE(manager->timerRunning());
    // Disposing must leave no scheduled work behind on the clock.
    manager->dispose();
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(UsageManagerRules, ExhaustedDialogOncePerExhaustionAndOnlyInTheForegroundWhileStarted) {
    answer(R"({"transfer_enable":100,"u":60,"d":40})");
    started = false;
    manager->start();
    frame();
    fetched();
    ASSERT_TRUE(usage.isExhausted());
    frame();
    EXPECT_EQ(dialogs.shown, 0) << "stopped: no dialog";

    started = true;
    manager->startedChanged();  // the timer start refreshes at once
    fetched();
    frame();
    EXPECT_EQ(dialogs.shown, 1);
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    frame();
    EXPECT_EQ(dialogs.shown, 1) << "still the same exhaustion";

    // A report with traffic left comes between two exhausted ones. That is what ends the first
    // exhaustion, so the next one counts as new.
    answer(R"({"transfer_enable":100,"u":1,"d":1})");
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    answer(R"({"transfer_enable":100,"u":60,"d":40})");
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    frame();
    EXPECT_EQ(dialogs.shown, 2) << "a later exhaustion warns again";

    // In the background nothing is shown; cleared usage resets the rule.
    usage.clear();
    manager->applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    frame();
    EXPECT_EQ(dialogs.shown, 2);
}

TEST_F(UsageManagerRules, PendingDialogChecksAgainAfterTheFrame) {
    answer(R"({"transfer_enable":100,"u":60,"d":40})");
    manager->start();
    frame();
    fetched();
    ASSERT_EQ(frames.size(), 1u) << "the dialog waits for the next frame";
    // Stopping between the queueing and the frame shows that the conditions are judged when the
    // task runs, not when it was queued.
    started = false;
    frame();
    EXPECT_EQ(dialogs.shown, 0) << "stopped meanwhile";

    started = true;
    ASSERT_TRUE(test::waitFor(usage.refresh()));
    manager->dispose();
    frame();
    EXPECT_EQ(dialogs.shown, 0) << "gone from the tree";
    EXPECT_FALSE(manager->timerRunning());
}

}  // namespace
}  // namespace tessarin
