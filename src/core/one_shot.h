#pragma once

#include <QFuture>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace tessarin {

// A one-shot completion without a value, on one thread. Waiters run once:
// with true when it completes, with false when it is abandoned (its owner
// replaced it at shutdown). Completing twice is harmless.
class OneShotSignal final {
public:
    using WaiterId = std::uint64_t;
    using Waiter = std::function<void(bool completed)>;

    OneShotSignal() = default;
    ~OneShotSignal();
    OneShotSignal(const OneShotSignal&) = delete;
    OneShotSignal& operator=(const OneShotSignal&) = delete;

    [[nodiscard]] bool isPending() const { return state_ == State::pending; }
    [[nodiscard]] bool isCompleted() const { return state_ == State::completed; }

    void complete();
    void abandon();

    // Runs at once when already settled; otherwise returns an id that
    // forget() takes to drop the waiter (a caller that gave up).
    WaiterId whenDone(Waiter waiter);
    void forget(WaiterId id);
    [[nodiscard]] std::size_t waiterCount() const { return waiters_.size(); }

    // A future view: finishes on completion, is cancelled on abandon.
    QFuture<void> future();

private:
    enum class State { pending, completed, abandoned };
    void settle(State state);

    State state_ = State::pending;
    WaiterId nextId_ = 1;
    std::map<WaiterId, Waiter> waiters_;
};

}  // namespace tessarin
