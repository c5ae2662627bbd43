/*
 * Runs coroutines that await QFuture values and checks when they resume, on which thread, and how
 * their end shows in the future made by asFuture. The usual path is that openFuture makes a
 * pending promise, a small coroutine suspends on its future through a LifetimeGuard, and the test
 * then finishes, fails or cancels the promise and inspects the outcome. Some owners are destroyed
 * before the promise finishes, to show that the coroutine body is not re-entered. Delays are
 * driven by a manual clock, and the stress test races awaits against finishing threads.
 */
#include "common/async_flow.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Runs several rounds because handling one event can post the next. Plain processEvents() does not
// handle deferred deletes outside an event loop, so those are sent by hand afterwards.
void settleFlows() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // The watchers QCoro made are deleted later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The promise is started and left unfinished, so an await on the returned future has to suspend.
// Each call replaces the pointer; when that was the last reference, the old promise is destroyed
// and its unfinished future is cancelled, so copy the pointer first if the old one is still
// needed.
template <typename T>
QFuture<T> openFuture(std::shared_ptr<QPromise<T>>& promise) {
    promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise->future();
}

// What a flow saw, step by step.
struct Trace {
    int resumed = 0;
    std::vector<int> values;
    bool onUiThread = true;
};

// The futures are taken by value because the coroutine frame must own them across suspensions.
// trace is a bare pointer, so the caller must keep it alive until the flow ends.
QCoro::Task<int> sumOf(QFuture<int> first, QFuture<int> second, const QObject* owner, Trace* trace) {
    const LifetimeGuard alive(owner);
    const int a = co_await alive(first);
    ++trace->resumed;
    trace->onUiThread = trace->onUiThread && QThread::currentThread() == qApp->thread();
    const int b = co_await alive(second);
    ++trace->resumed;
    trace->onUiThread = trace->onUiThread && QThread::currentThread() == qApp->thread();
    co_return a + b;
}

// --- QCoro over this Qt's QFuture --------------------------------------------------------

TEST(AsyncFlow, AwaitsReadyLaterAndWorkerFuturesOnTheAwaitingThread) {
    QObject owner;
    Trace trace;
    std::shared_ptr<QPromise<int>> later;
    // The worker's value arrives while the flow waits on the first.
    QFuture<int> worker = QtConcurrent::run([] {
        QThread::msleep(5);
        return 40;
    });
    QFuture<int> sum = asFuture(sumOf(openFuture(later), worker, &owner, &trace));
    EXPECT_FALSE(sum.isFinished());
    later->addResult(2);
    later->finish();
    ASSERT_TRUE(test::waitFor(sum));
    EXPECT_EQ(sum.result(), 42);
    EXPECT_EQ(trace.resumed, 2);
    EXPECT_TRUE(trace.onUiThread);

    // Already finished: no wait at all.
    Trace ready;
    QFuture<int> now = asFuture(sumOf(QtFuture::makeReadyFuture(1), QtFuture::makeReadyFuture(2), &owner, &ready));
    // No events are processed before this check, so the whole coroutine must have run inside the
    // call.
    EXPECT_TRUE(now.isFinished());
    EXPECT_EQ(now.result(), 3);
    settleFlows();
}

// Sets the flag between the await and the throw, which lets a test tell a failure after resumption
// from a flow that never resumed.
QCoro::Task<void> failAfter(QFuture<void> step, const QObject* owner, bool* reached) {
    const LifetimeGuard alive(owner);
    co_await alive(step);
    *reached = true;
    throw std::runtime_error("broken after the await");
}

QCoro::Task<int> passOn(QFuture<int> step, const QObject* owner, bool* reached) {
    const LifetimeGuard alive(owner);
    const int value = co_await alive(step);
    *reached = true;
    co_return value;
}

TEST(AsyncFlow, AnErrorAfterAnAwaitFailsTheFutureAndADetachedFlowReportsIt) {
    QObject owner;
    bool reached = false;
    std::shared_ptr<QPromise<void>> step;
    QFuture<void> flow = asFuture(failAfter(openFuture(step), &owner, &reached));
    step->finish();
    ASSERT_TRUE(test::waitFor(flow));
    EXPECT_TRUE(reached);
    try {
        flow.waitForFinished();
        ADD_FAILURE() << "the failure was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "broken after the await");
    }

    // Nobody awaits: the error reaches ErrorSink with the flow's name.
    test::LogCapture log;
    reached = false;
    detach(failAfter(openFuture(step), &owner, &reached), "AsyncFlowTest.detached");
    step->finish();
    // A detached flow leaves no future to wait on. The flag is set just before the throw, so
    // events are run once more to let the report arrive.
    ASSERT_TRUE(test::waitUntil([&] { return reached; }));
    settleFlows();
    int reports = 0;
    for (const auto& record : log.records()) {
        if (record.event != "zone_uncaught_error") continue;
        ++reports;
        EXPECT_NE(record.line.find("AsyncFlowTest.detached"), std::string::npos) << record.line;
        EXPECT_NE(record.line.find("broken after the await"), std::string::npos) << record.line;
    }
    EXPECT_EQ(reports, 1);
}

TEST(AsyncFlow, AnAwaitedFailureOrCancelPassesOn) {
    QObject owner;
    struct Case {
        const char* name;
        std::function<void(QPromise<int>&)> end;
        bool failed;
    };
    const std::vector<Case> cases{
        {"failed", [](QPromise<int>& p) { p.setException(std::make_exception_ptr(std::runtime_error("no answer"))); },
         true},
        {"cancelled", [](QPromise<int>& p) { p.future().cancel(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool reached = false;
        std::shared_ptr<QPromise<int>> step;
        QFuture<int> flow = asFuture(passOn(openFuture(step), &owner, &reached));
        // Setting an exception or cancelling does not mark the future finished, so finish()
        // follows.
        c.end(*step);
        step->finish();
        ASSERT_TRUE(test::waitFor(flow));
        EXPECT_FALSE(reached);
        EXPECT_TRUE(flow.isCanceled());  // Qt keeps a failure as a cancel too
        EXPECT_EQ(flow.resultCount(), 0);
        if (c.failed) EXPECT_THROW(flow.waitForFinished(), std::runtime_error);
        else EXPECT_NO_THROW(flow.waitForFinished());
    }
    settleFlows();
}

// --- the lifetime guard -------------------------------------------------------------------

struct Counter final : QObject {
    int afterAwait = 0;
};

QCoro::Task<void> touchAfter(QFuture<void> step, Counter* owner) {
    const LifetimeGuard alive(owner);
    co_await alive(step);
    ++owner->afterAwait;  // a resumption into a destroyed owner is a use after free
}

struct Holder {
    int afterAwait = 0;
};

// Holder is no QObject, so the caller builds the guard. It is taken by value and so lives in the
// coroutine frame across the wait.
QCoro::Task<void> touchAfter(QFuture<void> step, Holder* holder, LifetimeGuard alive) {
    co_await alive(step);
    ++holder->afterAwait;
}

TEST(AsyncFlow, AFlowWhoseOwnerWasDestroyedWhileItWaitedNeverResumesIntoIt) {
    std::shared_ptr<QPromise<void>> step;
    auto owner = std::make_unique<Counter>();
    QFuture<void> flow = asFuture(touchAfter(openFuture(step), owner.get()));
    // The owner goes first and the promise finishes second, so the wait completes with nothing
    // left to resume into.
    owner.reset();
    step->finish();
    ASSERT_TRUE(test::waitFor(flow));
    EXPECT_TRUE(flow.isCanceled());
    EXPECT_NO_THROW(flow.waitForFinished());  // quiet: no error

    // The same through a shared owner and a mount-like token.
    struct Token {
        // Shares ownership of the flag with the test, so clearing it there is seen through the
        // token as well.
        std::shared_ptr<const bool> flag;
        [[nodiscard]] bool mounted() const { return *flag; }
    };
    auto holder = std::make_shared<Holder>();
    auto mounted = std::make_shared<bool>(true);
    QFuture<void> byWeak =
        asFuture(touchAfter(openFuture(step), holder.get(), LifetimeGuard(std::weak_ptr<Holder>(holder))));
    // The next openFuture() overwrites step. This copy keeps the first promise alive so that it
    // can be finished after its holder is gone.
    auto weakStep = step;
    Holder kept;
    QFuture<void> byToken = asFuture(touchAfter(openFuture(step), &kept, LifetimeGuard(Token{mounted})));
    holder.reset();
    *mounted = false;
    weakStep->finish();
    step->finish();
    ASSERT_TRUE(test::waitFor(byWeak));
    ASSERT_TRUE(test::waitFor(byToken));
    EXPECT_TRUE(byWeak.isCanceled());
    EXPECT_TRUE(byToken.isCanceled());
    EXPECT_EQ(kept.afterAwait, 0);

    // A living owner is resumed.
    Counter alive;
    QFuture<void> lives = asFuture(touchAfter(openFuture(step), &alive));
    step->finish();
    ASSERT_TRUE(test::waitFor(lives));
    EXPECT_FALSE(lives.isCanceled());
    EXPECT_EQ(alive.afterAwait, 1);
    settleFlows();
}

// --- the scheduler ------------------------------------------------------------------------

QCoro::Task<void> delayedFlow(Scheduler& scheduler, std::chrono::milliseconds delay, const QObject* owner, int* woke) {
    const LifetimeGuard alive(owner);
    co_await alive(after(scheduler, delay));
    ++*woke;
}

TEST(AsyncFlow, TheManualClockDrivesDelaysAndADroppedDelayEndsQuietly) {
    QObject owner;
    int woke = 0;
    QFuture<void> dropped;
    {
        ManualScheduler scheduler;
        QFuture<void> flow = asFuture(delayedFlow(scheduler, 300ms, &owner, &woke));
        scheduler.advance(299ms);
        EXPECT_FALSE(flow.isFinished());
        // 299 + 1 = 300 ms: the delay falls due exactly here, and the flow resumes inside
        // advance(), as no events are processed before the checks.
        scheduler.advance(1ms);
        EXPECT_TRUE(flow.isFinished());
        EXPECT_EQ(woke, 1);

        // Dropped unrun: the scheduler goes away with the delay still armed.
        dropped = asFuture(delayedFlow(scheduler, 300ms, &owner, &woke));
        EXPECT_EQ(scheduler.pendingCount(), 1u);
        EXPECT_FALSE(dropped.isFinished());
    }
    // Destroying the scheduler ended the delay as cancelled, so the flow finished without waking
    // and the count stays at 1.
    EXPECT_TRUE(dropped.isFinished());
    EXPECT_TRUE(dropped.isCanceled());
    EXPECT_EQ(woke, 1);
}

// --- stress -------------------------------------------------------------------------------

QCoro::Task<void> awaitOnce(QFuture<int> future, const QObject* owner, int* resumed, int* seen) {
    const LifetimeGuard alive(owner);
    *seen = co_await alive(future);
    ++*resumed;
}

TEST(AsyncFlowStress, TenThousandAwaitsAroundTheirFinishAndTenThousandFinishedResumeOnceEach) {
    constexpr int kCount = 10000;
    constexpr int kWorkers = 2;
    QObject owner;
    // Slots 0 to 9999 serve the raced futures and 10000 to 19999 the ready ones. Flows keep
    // pointers into these vectors, so they must not be resized.
    std::vector<int> resumed(2 * kCount, 0);
    std::vector<int> seen(2 * kCount, -1);
    std::vector<QPromise<int>> promises(kCount);
    std::vector<QFuture<int>> futures;
    futures.reserve(kCount);
    for (auto& promise : promises) {
        promise.start();
        futures.push_back(promise.future());
    }
    // Each worker finishes promise i as soon as this thread is about to await
    // it, so the finish lands before, during or after the await.
    std::atomic<int> reached{-1};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            // Stepping by kWorkers splits the promises: worker 0 takes the even indexes, worker 1
            // the odd ones, so no promise is finished twice.
            for (int i = w; i < kCount; i += kWorkers) {
                while (reached.load(std::memory_order_acquire) < i) std::this_thread::yield();
                promises[i].addResult(i);
                promises[i].finish();
            }
        });
    }
    std::vector<QFuture<void>> flows;
    flows.reserve(2 * kCount);
    for (int i = 0; i < kCount; ++i) {
        reached.store(i, std::memory_order_release);
        flows.push_back(asFuture(awaitOnce(futures[i], &owner, &resumed[i], &seen[i])));
    }
    for (auto& worker : workers) worker.join();
    for (int i = 0; i < kCount; ++i)
        flows.push_back(
            asFuture(awaitOnce(QtFuture::makeReadyFuture(i), &owner, &resumed[kCount + i], &seen[kCount + i])));

    ASSERT_TRUE(test::waitUntil(
        [&] { return std::all_of(flows.begin(), flows.end(), [](const auto& f) { return f.isFinished(); }); },
        60s));
    settleFlows();
    int wrong = 0;
    // The remainder maps both halves to their value: slot 10005 belongs to ready future 5.
    for (int i = 0; i < 2 * kCount; ++i)
        if (resumed[i] != 1 || seen[i] != i % kCount) ++wrong;
    EXPECT_EQ(wrong, 0);
    // Late duplicates would show now.
    settleFlows();
    EXPECT_EQ(std::count(resumed.begin(), resumed.end(), 1), 2 * kCount);
}

}  // namespace
}  // namespace tessarin
