/*
 * Moves a ManualScheduler by hand and checks which notice a StatusQueue has on screen after each
 * step. Texts enter through message(), which gives back an id; cancel() and runAction() use that
 * id to end a notice before its time. Notices wait in the order they came, and a timer starts
 * afresh for the one that moves up. The scheduler's pendingCount() shows whether a timer was left
 * behind.
 */
#include "manager/status_queue.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class StatusQueueTest : public ::testing::Test {
protected:
    // The text on screen, or "" for none.
    std::string onScreen() const { return queue.shown().empty() ? "" : queue.shown().back().text; }

    // Declared before the queue: members are destroyed in reverse order, so the scheduler is still
    // there when the queue cancels its timers.
    ManualScheduler scheduler;
    StatusQueue queue{scheduler};
};

TEST_F(StatusQueueTest, NoticesShowOneAfterAnotherForThreeSecondsEach) {
    test::LogCapture logs;
    queue.message("one");
    queue.message("two");
    queue.message("three");
    // All three are logged at once.
    EXPECT_TRUE(logs.containsLine("message: one"));
    EXPECT_TRUE(logs.containsLine("message: three"));
    struct Step {
        std::chrono::milliseconds advance;
        const char* expected;
    };
    // Advances add up: 0 + 2999 + 1 reaches 3000 ms, where "two" must replace "one". The 1 ms
    // steps pin the change to that exact moment.
    for (const auto& step : std::vector<Step>{{0ms, "one"},
                                              {2999ms, "one"},
                                              {1ms, "two"},
                                              {2999ms, "two"},
                                              {1ms, "three"},
                                              {3000ms, ""}}) {
        scheduler.advance(step.advance);
        EXPECT_EQ(onScreen(), step.expected) << "at " << scheduler.nowMs() << " ms";
        EXPECT_LE(queue.shown().size(), 1u);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(StatusQueueTest, ASwipeShowsTheNextAtOnceForItsOwnTime) {
    const std::string first = queue.message("one");
    queue.message("two");
    scheduler.advance(1000ms);
    queue.cancel(first);
    EXPECT_EQ(onScreen(), "two");
    // The swipe came at 1000 ms, so "two" stays until 4000 ms.
    scheduler.advance(2999ms);
    EXPECT_EQ(onScreen(), "two");
    scheduler.advance(1ms);
    EXPECT_EQ(onScreen(), "");
    // The first's timer went with it: nothing else is armed.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(StatusQueueTest, CancellingAWaitingNoticeDropsItUnseen) {
    queue.message("one");
    const std::string second = queue.message("two");
    queue.message("three");
    queue.cancel(second);
    scheduler.advance(3000ms);
    EXPECT_EQ(onScreen(), "three");
}

TEST_F(StatusQueueTest, TheActionCancelsFirstThenRunsOnce) {
    int runs = 0;
    // Starts as true, so an action that did not run would fail the check below.
    bool shownWhileRunning = true;
    MessageActionState action{"Undo", [&] {
                                  ++runs;
                                  shownWhileRunning = !queue.shown().empty() && queue.shown().back().text == "undo me";
                              }};
    const std::string id = queue.message("undo me", action);
    queue.message("next");
    queue.runAction(id);
    queue.runAction(id);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(shownWhileRunning);
    EXPECT_EQ(onScreen(), "next");
}

TEST_F(StatusQueueTest, DestroyingTheLayerCancelsItsTimers) {
    {
        StatusQueue local(scheduler);
        local.message("gone");
        EXPECT_EQ(scheduler.pendingCount(), 1u);
    }
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // Goes past the three seconds, when a leftover timer would fire into the destroyed queue.
    scheduler.advance(5000ms);
}

}  // namespace
}  // namespace tessarin
