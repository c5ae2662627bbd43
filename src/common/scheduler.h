#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace tessarin {

// Where timed work is armed. The application uses the event loop's timers;
// tests use a ManualScheduler and move time by hand, so nothing sleeps.
class Scheduler {
public:
    using TimerId = std::uint64_t;
    virtual ~Scheduler() = default;

    // Monotonic milliseconds.
    [[nodiscard]] virtual std::int64_t nowMs() const = 0;
    virtual TimerId schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void cancel(TimerId id) = 0;
};

// Single-shot timers on the event loop of the thread that arms them.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    [[nodiscard]] std::int64_t nowMs() const override;
    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Time moves only through advance(); due tasks run in time order, ties in
// the order they were armed.
class ManualScheduler final : public Scheduler {
public:
    [[nodiscard]] std::int64_t nowMs() const override { return now_; }
    TimerId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TimerId id) override;

    void advance(std::chrono::milliseconds by);
    [[nodiscard]] std::size_t pendingCount() const { return timers_.size(); }

private:
    struct Timer {
        std::int64_t due;
        std::function<void()> task;
    };
    std::int64_t now_ = 0;
    TimerId nextId_ = 1;
    std::map<TimerId, Timer> timers_;
};

// The scheduler of the UI event loop.
Scheduler& uiScheduler();

}  // namespace tessarin
