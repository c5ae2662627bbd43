#pragma once

#include "common/scheduler.h"
#include "enum/enums.h"

#include <QFuture>
#include <QPromise>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

namespace tessarin {

// Keys of the debouncer and throttler: a FunctionTag or, for a few views, a text.
using TimingKey = std::variant<FunctionTag, std::string>;

inline constexpr std::chrono::milliseconds kDefaultTimingDuration{600};

// Runs once, `duration` after the last call of a burst (trailing edge).
// Arguments are bound into the function, so the last call's arguments win.
class Debouncer final {
public:
    explicit Debouncer(Scheduler& scheduler = uiScheduler()) : scheduler_(scheduler) {}

    void call(const TimingKey& key, std::function<void()> function,
              std::chrono::milliseconds duration = kDefaultTimingDuration);
    void cancel(const TimingKey& key);
    [[nodiscard]] bool isPending(const TimingKey& key) const { return timers_.count(key) != 0; }

private:
    Scheduler& scheduler_;
    std::map<TimingKey, Scheduler::TimerId> timers_;
};

// Runs at most once per period. Calls during a period are dropped.
class Throttler final {
public:
    explicit Throttler(Scheduler& scheduler = uiScheduler()) : scheduler_(scheduler) {}

    // True when the call was dropped (neither run nor scheduled).
    bool call(const TimingKey& key, std::function<void()> function,
              std::chrono::milliseconds duration = kDefaultTimingDuration, bool fire = false);
    void cancel(const TimingKey& key);

private:
    Scheduler& scheduler_;
    std::map<TimingKey, Scheduler::TimerId> timers_;
};

// The process-wide instances, on the UI event loop.
Debouncer& debouncer();
Throttler& throttler();

namespace detail {

template <typename T>
struct RetryState : std::enable_shared_from_this<RetryState<T>> {
    std::function<QFuture<T>()> task;
    std::function<bool(const T&)> retryIf;
    int maxAttempts;
    std::chrono::milliseconds delay;
    Scheduler* scheduler;
    QPromise<T> promise;

    void attempt(int number) {
        auto self = this->shared_from_this();
        QFuture<T> future;
        try {
            future = task();
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        future.then(QtFuture::Launch::Sync, [self, number](QFuture<T> done) {
            try {
                T result = done.result();
                if (!self->retryIf(result) || number >= self->maxAttempts) {
                    self->promise.addResult(std::move(result));
                    self->promise.finish();
                    return;
                }
                self->scheduler->schedule(self->delay, [self, number] { self->attempt(number + 1); });
            } catch (...) {
                self->fail(std::current_exception());
            }
        });
    }

    void fail(std::exception_ptr error) {
        promise.setException(error);
        promise.finish();
    }
};

}  // namespace detail

// Runs the task until retryIf is false for its result or maxAttempts ran,
// waiting `delay` between attempts; gives the last result. A failing task
// ends the loop with its error at once.
template <typename T>
QFuture<T> retry(std::function<QFuture<T>()> task, std::function<bool(const T&)> retryIf, int maxAttempts = 3,
                 std::chrono::milliseconds delay = std::chrono::milliseconds(200),
                 Scheduler& scheduler = uiScheduler()) {
    auto state = std::make_shared<detail::RetryState<T>>();
    state->task = std::move(task);
    state->retryIf = std::move(retryIf);
    state->maxAttempts = maxAttempts;
    state->delay = delay;
    state->scheduler = &scheduler;
    state->promise.start();
    auto future = state->promise.future();
    if (maxAttempts < 1) {
        state->fail(std::make_exception_ptr(std::invalid_argument("maxAttempts must be at least 1")));
        return future;
    }
    state->attempt(1);
    return future;
}

}  // namespace tessarin
