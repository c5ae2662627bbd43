/*
 * Settles a signal once and runs its waiters at that moment, in the order of their ids; a waiter
 * added later runs straight away, and the future is just another waiter.
 */
#include "core/one_shot.h"

#include <QPromise>

namespace tessarin {

OneShotSignal::~OneShotSignal() {
    if (state_ == State::pending) settle(State::abandoned);
}

void OneShotSignal::complete() {
    if (state_ == State::pending) settle(State::completed);
}

void OneShotSignal::abandon() {
    if (state_ == State::pending) settle(State::abandoned);
}

void OneShotSignal::settle(State state) {
    state_ = state;
    // The waiters leave the member first, so one that calls whenDone() or forget() cannot disturb
    // the loop.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    const bool completed = state == State::completed;
    for (auto& [id, waiter] : waiters) waiter(completed);
}

OneShotSignal::WaiterId OneShotSignal::whenDone(Waiter waiter) {
    if (state_ != State::pending) {
        waiter(state_ == State::completed);
        return 0;
    }
    const auto id = nextId_++;
    waiters_.emplace(id, std::move(waiter));
    return id;
}

void OneShotSignal::forget(WaiterId id) {
    waiters_.erase(id);
}

QFuture<void> OneShotSignal::future() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto future = promise->future();
    whenDone([promise](bool completed) {
        // Cancelled before finish(), which ends the future in both cases.
        if (!completed) promise->future().cancel();
        promise->finish();
    });
    return future;
}

}  // namespace tessarin
