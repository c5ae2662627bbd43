#pragma once

// Asynchronous flows written top to bottom as coroutines (QCoro tasks) over
// QFuture. The house form:
//
//   QFuture<Answer> Page::load() { return asFuture(loadFlow()); }
//
//   QCoro::Task<Answer> Page::loadFlow() {
//       const LifetimeGuard alive(this);                  // what the flow works for
//       const Reply reply = co_await alive(api_.fetch()); // resumes only while it lives
//       show(reply);                                      // safe: checked at the resumption
//       co_await alive(after(scheduler_, 300ms));         // manual clock in tests
//       co_return reply.answer;
//   }
//
// Start, await through the guard, check nothing by hand, go on. A QFuture
// awaited here resumes through a watcher on the awaiting thread, never
// through `.then`. Once the object is gone the flow ends quietly at its next
// resumption: nothing after that await runs, its locals are destroyed, and
// the QFuture it was started as is cancelled, as a `.then` with a dead
// context would be. An awaited future that was cancelled ends the flow the
// same way. An error fails the QFuture (a flow nobody awaits is started
// with `detach`, which hands it to ErrorSink). The quiet end is a
// FlowCancelled, not a std::exception: flows catch `const std::exception&`,
// so it passes through; a flow that must catch everything rethrows it.
//
// A flow takes its arguments by value (a reference dangles once it waits).
// Inside a co_await's operand, build no braced object and no lambda: name
// it on the line before. GCC 12 destroys such a temporary twice (a braced
// argument holding Json freed twice ended an apply in std::length_error).

#include "common/error_sink.h"
#include "common/future_traits.h"
#include "common/scheduler.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

// By their full path (Debian's layout), so that no target's compile flags
// change for the units that never await.
#include <qcoro6/qcoro/qcorofuture.h>
#include <qcoro6/qcoro/qcorotask.h>

#include <chrono>
#include <concepts>
#include <coroutine>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessarin {

// The quiet end of a flow: its object is gone, or a step it awaited was
// cancelled. Deliberately not a std::exception.
struct FlowCancelled final {};

// For a finished future: a failure is rethrown, a cancel ends the flow.
// After `co_await settled(future)`, before taking its result.
template <typename T>
void throwIfCancelled(QFuture<T>& future) {
    if (!future.isCanceled()) return;
    future.waitForFinished();  // Qt keeps a failure as a cancel: rethrow it first
    throw FlowCancelled{};
}

namespace detail {

template <typename T>
struct IsTask : std::false_type {};
template <typename T>
struct IsTask<QCoro::Task<T>> : std::true_type {};

// QCoro's wait (a QFutureWatcher made on the awaiting thread) with our
// reading of the end: a failure is rethrown, a cancel ends the flow.
template <typename T>
class FutureAwaiter {
public:
    explicit FutureAwaiter(QFuture<T> future) : future_(std::move(future)), watch_(future_) {}

    // Only a finished future is ready: one cancelled while its work still
    // runs is waited for, so no worker outlives the flow that started it.
    [[nodiscard]] bool await_ready() const noexcept { return future_.isFinished(); }
    void await_suspend(std::coroutine_handle<> flow) { watch_.await_suspend(flow); }
    T await_resume() {
        throwIfCancelled(future_);
        if constexpr (std::is_void_v<T>) {
            return;
        } else if constexpr (std::is_copy_constructible_v<T>) {
            return future_.result();
        } else {
            return future_.takeResult();
        }
    }

private:
    QFuture<T> future_;
    QCoro::detail::awaiter_type_t<QFuture<T>> watch_;
};

// Resumes once the future has finished, however it ended; never throws.
template <typename T>
class SettledAwaiter {
public:
    explicit SettledAwaiter(QFuture<T> future) : future_(std::move(future)), watch_(future_) {}
    [[nodiscard]] bool await_ready() const noexcept { return future_.isFinished(); }
    void await_suspend(std::coroutine_handle<> flow) { watch_.await_suspend(flow); }
    void await_resume() const noexcept {}

private:
    QFuture<T> future_;
    QCoro::detail::awaiter_type_t<QFuture<T>> watch_;
};

template <typename T>
class TaskAwaiter {
public:
    // The inner awaiter holds the task's handle, which a move keeps.
    explicit TaskAwaiter(QCoro::Task<T>&& task) : task_(std::move(task)), inner_(task_.operator co_await()) {}

    [[nodiscard]] bool await_ready() const noexcept { return inner_.await_ready(); }
    void await_suspend(std::coroutine_handle<> flow) noexcept { inner_.await_suspend(flow); }
    decltype(auto) await_resume() { return inner_.await_resume(); }

private:
    QCoro::Task<T> task_;
    decltype(std::declval<const QCoro::Task<T>&>().operator co_await()) inner_;
};

template <typename A>
auto awaiterOf(A&& awaitable) {
    using Plain = std::remove_cvref_t<A>;
    if constexpr (FutureOf<Plain>::value) {
        return FutureAwaiter<typename FutureOf<Plain>::Value>(std::forward<A>(awaitable));
    } else if constexpr (IsTask<Plain>::value) {
        static_assert(std::is_rvalue_reference_v<A&&>, "hand the task over: alive(flow()) or alive(std::move(task))");
        return TaskAwaiter<typename Plain::value_type>(std::move(awaitable));
    } else {
        return Plain(std::forward<A>(awaitable));
    }
}

}  // namespace detail

// Whether the object a flow works for is still there; checked at every
// resumption of an await made through it.
class LifetimeGuard final {
public:
    // A QObject: alive until destroyed.
    explicit LifetimeGuard(const QObject* owner)
        : alive_([owner = QPointer<QObject>(const_cast<QObject*>(owner))] { return !owner.isNull(); }) {}
    // Anything with mounted() (a holder's mount token).
    template <typename Token>
        requires requires(const Token& token) {
            { token.mounted() } -> std::convertible_to<bool>;
        }
    explicit LifetimeGuard(Token token) : alive_([token = std::move(token)] { return token.mounted(); }) {}
    template <typename T>
    explicit LifetimeGuard(std::weak_ptr<T> owner) : alive_([owner = std::move(owner)] { return !owner.expired(); }) {}
    // Any other rule (an object and its current run, say).
    explicit LifetimeGuard(std::function<bool()> alive) : alive_(std::move(alive)) {}

    [[nodiscard]] bool alive() const { return alive_(); }
    // Ends the flow quietly when the object is gone.
    void check() const {
        if (!alive()) throw FlowCancelled{};
    }

    // The awaitable (a QFuture, a task, a delay) through this guard.
    template <typename A>
    auto operator()(A&& awaitable) const {
        using Inner = decltype(detail::awaiterOf(std::forward<A>(awaitable)));
        struct Guarded {
            const LifetimeGuard& life;
            Inner inner;
            bool await_ready() { return inner.await_ready(); }
            decltype(auto) await_suspend(std::coroutine_handle<> flow) { return inner.await_suspend(flow); }
            decltype(auto) await_resume() {
                life.check();
                return inner.await_resume();
            }
        };
        return Guarded{*this, detail::awaiterOf(std::forward<A>(awaitable))};
    }

private:
    std::function<bool()> alive_;
};

// co_await after(scheduler, 300ms): resumes from the scheduler's task, so a
// ManualScheduler drives it as it drives timers. A task the scheduler drops
// unrun (cancelled, or the scheduler destroyed) ends the flow quietly.
class SchedulerDelay {
public:
    SchedulerDelay(Scheduler& scheduler, std::chrono::milliseconds delay) : scheduler_(&scheduler), delay_(delay) {}

    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> flow) {
        auto wake = std::make_shared<Wake>(flow, &dropped_);
        scheduler_->schedule(delay_, [wake] { wake->run(); });
    }
    void await_resume() const {
        if (dropped_) throw FlowCancelled{};
    }

private:
    struct Wake {
        std::coroutine_handle<> flow;
        bool* dropped;
        bool ran = false;
        Wake(std::coroutine_handle<> f, bool* d) : flow(f), dropped(d) {}
        Wake(const Wake&) = delete;
        Wake& operator=(const Wake&) = delete;
        void run() {
            ran = true;
            flow.resume();
        }
        ~Wake() {
            if (ran) return;
            *dropped = true;
            flow.resume();
        }
    };

    Scheduler* scheduler_;
    std::chrono::milliseconds delay_;
    bool dropped_ = false;
};

[[nodiscard]] inline SchedulerDelay after(Scheduler& scheduler, std::chrono::milliseconds delay) {
    return SchedulerDelay(scheduler, delay);
}

// co_await settled(future): waits for the end without reading it (to judge
// several together once all have ended).
template <typename T>
[[nodiscard]] detail::SettledAwaiter<T> settled(QFuture<T> future) {
    return detail::SettledAwaiter<T>(std::move(future));
}

namespace detail {

template <typename T>
QCoro::Task<void> settleInto(std::shared_ptr<QPromise<T>> promise, QCoro::Task<T> flow) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await flow;
        } else {
            T value = co_await flow;
            promise->addResult(std::move(value));
        }
    } catch (const FlowCancelled&) {
        promise->future().cancel();
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

inline QCoro::Task<void> reportInto(std::string where, QCoro::Task<void> flow) {
    try {
        co_await flow;
    } catch (const FlowCancelled&) {
    } catch (...) {
        ErrorSink::report(std::current_exception(), where);
    }
}

}  // namespace detail

// The bridge for callers that take a QFuture: the flow (already started,
// tasks run eagerly up to their first wait) as a QFuture<T>. Its value
// finishes the future, its exception becomes the future's failure, its
// quiet end cancels it.
template <typename T>
[[nodiscard]] QFuture<T> asFuture(QCoro::Task<T> flow) {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    // The settling task frees itself when it ends.
    (void)detail::settleInto(std::move(promise), std::move(flow));
    return future;
}

// A flow nobody awaits: its error goes to ErrorSink under `where`.
inline void detach(QCoro::Task<void> flow, std::string where) {
    (void)detail::reportInto(std::move(where), std::move(flow));
}

}  // namespace tessarin
