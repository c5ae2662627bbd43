/*
 * Runs the debouncer, the throttler and the retry loop on a hand-moved clock, so delays are exact
 * and no test sleeps. A test queues work, calls advance to let due tasks run, and then reads the
 * times or counters those tasks left behind. A pending count of zero at the end shows that no
 * timer was left over.
 */
#include "common/timing.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFuture>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

TEST(Debouncer, BurstRunsOnceWithTheLastArguments) {
    ManualScheduler clock;
    Debouncer debouncer(clock);
    std::vector<std::pair<std::int64_t, int>> runs;
    for (int i = 1; i <= 5; ++i) {
        // The loop variable is captured by value because the callback runs after the loop, when a
        // reference to it would dangle.
        debouncer.call(FunctionTag::updateConfig, [&, i] { runs.emplace_back(clock.nowMs(), i); }, 300ms);
        // Each step is shorter than the 300 ms delay, so the next call replaces the waiting one.
        // The calls fall at 0, 100, 200, 300 and 400 ms, and the loop ends at 500 ms, before the
        // last one is due at 700 ms.
        clock.advance(100ms);
    }
    EXPECT_TRUE(runs.empty());
    clock.advance(1000ms);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first, 400 + 300);  // 300 ms after the fifth call
    EXPECT_EQ(runs[0].second, 5);
    EXPECT_FALSE(debouncer.isPending(FunctionTag::updateConfig));
}

TEST(Debouncer, KeysAreIndependentAndCancelDrops) {
    ManualScheduler clock;
    Debouncer debouncer(clock);
    int a = 0, b = 0, text = 0;
    debouncer.call(FunctionTag::updateGroups, [&] { ++a; }, 300ms);
    debouncer.call(FunctionTag::changeProxy, [&] { ++b; }, 300ms);
    // Text keys and tag keys live side by side in one debouncer, each with its own delay.
    debouncer.call(std::string("EditProxiesViewState_handleRealRemove"), [&] { ++text; }, 450ms);
    debouncer.cancel(FunctionTag::changeProxy);
    debouncer.cancel(FunctionTag::checkIp);  // nothing pending: no effect
    clock.advance(500ms);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(text, 1);
    // The cancelled call must have given up its timer as well, not just its effect.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(Throttler, TrailingRunsOncePerPeriod) {
    ManualScheduler clock;
    Throttler throttler(clock);
    std::vector<std::int64_t> runs;
    // False means that this call opened a period, true that one was already running and the new
    // callback was dropped. The calls at 50, 100, 150 and 200 ms are dropped, so the callback
    // given at 0 ms runs at 300 ms and no -1 is recorded.
    EXPECT_FALSE(throttler.call(FunctionTag::logs, [&] { runs.push_back(clock.nowMs()); }, 300ms));
    for (int i = 0; i < 4; ++i) {
        clock.advance(50ms);
        EXPECT_TRUE(throttler.call(FunctionTag::logs, [&] { runs.push_back(-1); }, 300ms));
    }
    clock.advance(300ms);
    EXPECT_EQ(runs, std::vector<std::int64_t>{300});
}

TEST(Throttler, LeadingFiresAtOnceAndCancelDropsTrailing) {
    ManualScheduler clock;
    Throttler throttler(clock);
    int runs = 0;
    // With the last argument true, the callback runs inside the call and not at the end of the
    // period.
    EXPECT_FALSE(throttler.call(FunctionTag::requests, [&] { ++runs; }, 300ms, true));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(throttler.call(FunctionTag::requests, [&] { ++runs; }, 300ms, true));
    clock.advance(301ms);
    EXPECT_FALSE(throttler.call(FunctionTag::requests, [&] { ++runs; }, 300ms, true));
    // Two runs come from the first and third calls. The second fell inside the period and was
    // dropped, not postponed.
    EXPECT_EQ(runs, 2);

    int trailing = 0;
    throttler.call(FunctionTag::renderPause, [&] { ++trailing; }, 5000ms);
    clock.advance(1000ms);
    throttler.cancel(FunctionTag::renderPause);
    // Ten seconds would be ample for the 5000 ms callback to run had the cancel left it queued.
    clock.advance(10s);
    EXPECT_EQ(trailing, 0);
    EXPECT_FALSE(throttler.call(FunctionTag::renderPause, [&] { ++trailing; }, 5000ms));
    clock.advance(5s);
    EXPECT_EQ(trailing, 1);
}

TEST(Retry, RunsUntilConditionFailsOrAttemptsEnd) {
    ManualScheduler clock;
    std::vector<std::int64_t> attempts;
    // The second callable says whether to go on; here it does so each time, so only the limit of
    // three attempts ends the loop.
    auto always = retry<int>(
        [&] {
            attempts.push_back(clock.nowMs());
            return QtFuture::makeReadyFuture(static_cast<int>(attempts.size()));
        },
        [](const int&) { return true; }, 3, 200ms, clock);
    clock.advance(1000ms);
    ASSERT_TRUE(always.isFinished());
    EXPECT_EQ(always.result(), 3);
    EXPECT_EQ(attempts, (std::vector<std::int64_t>{0, 200, 400}));  // no wait after the last

    int calls = 0;
    // The attempts give 1 and then 2. As 1 < 2 asks for another try and 2 < 2 does not, three of
    // the five allowed attempts stay unused.
    auto second = retry<int>([&] { return QtFuture::makeReadyFuture(++calls); },
                             [](const int& n) { return n < 2; }, 5, 200ms, clock);
    clock.advance(1000ms);
    EXPECT_EQ(second.result(), 2);
    EXPECT_EQ(calls, 2);
}

TEST(Retry, FailuresEndTheLoopAndBadAttemptsFail) {
    ManualScheduler clock;
    int calls = 0;
    auto failing = retry<int>(
        [&]() -> QFuture<int> {
            ++calls;
            return QtFuture::makeExceptionalFuture<int>(std::make_exception_ptr(std::runtime_error("boom")));
        },
        [](const int&) { return true; }, 3, 200ms, clock);
    clock.advance(1000ms);
    // A failed future ends the loop at once, although the condition would go on and two attempts
    // are left.
    EXPECT_EQ(calls, 1);
    EXPECT_THROW(failing.result(), std::runtime_error);

    // With zero attempts allowed, the error arrives through the returned future. The call itself
    // must not throw, as it stands outside the expectation.
    auto none = retry<int>([&] { return QtFuture::makeReadyFuture(1); }, [](const int&) { return false; }, 0, 200ms,
                           clock);
    EXPECT_THROW(none.result(), std::invalid_argument);
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST(Timing, ErrorsOfTimedFunctionsGoToTheErrorSink) {
    test::LogCapture capture;
    ManualScheduler clock;
    Debouncer debouncer(clock);
    Throttler throttler(clock);
    debouncer.call(FunctionTag::updateConfig, [] { throw std::runtime_error("debounced failure"); }, 10ms);
    throttler.call(FunctionTag::logs, [] { throw std::runtime_error("throttled failure"); }, 10ms);
    // Both tasks come due in this one step, so an exception from the first must neither leave
    // advance nor keep the second from running.
    clock.advance(20ms);
    int failures = 0;
    for (const auto& record : capture.records()) {
        if (record.event == "zone_uncaught_error") ++failures;
    }
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

}  // namespace
}  // namespace tessarin
