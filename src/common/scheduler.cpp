/*
 * Provides timed tasks in two forms: QtScheduler maps ids to heap-allocated timers, and
 * ManualScheduler keeps due times in a map that advance works through. Both take an entry out of
 * the map before running its task, so a task may schedule or cancel others, and cancelling its own
 * id does nothing.
 */
#include "common/scheduler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <unordered_map>
#include <utility>

namespace tessarin {

struct QtScheduler::Impl {
    QElapsedTimer clock;
    TimerId nextId = 1;
    std::unordered_map<TimerId, QTimer*> timers;
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) {
    impl_->clock.start();
}

QtScheduler::~QtScheduler() {
    // A task may cancel or arm others while it is destroyed (a waiting flow ends).
    auto timers = std::exchange(impl_->timers, {});
    for (auto& [id, timer] : timers) delete timer;
}

std::int64_t QtScheduler::nowMs() const {
    return impl_->clock.elapsed();
}

Scheduler::TimerId QtScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    const auto id = impl_->nextId++;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, task = std::move(task)] {
        auto it = impl_->timers.find(id);
        if (it == impl_->timers.end()) return;
        // The timer's connection owns this lambda and its task, so the timer must outlive the
        // call; deleteLater leaves the deletion to the event loop.
        it->second->deleteLater();
        impl_->timers.erase(it);
        task();
    });
    impl_->timers.emplace(id, timer);
    timer->start(delay);
    return id;
}

void QtScheduler::cancel(TimerId id) {
    auto it = impl_->timers.find(id);
    if (it == impl_->timers.end()) return;
    it->second->stop();
    it->second->deleteLater();
    impl_->timers.erase(it);
}

Scheduler::TimerId ManualScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    const auto id = nextId_++;
    timers_.emplace(id, Timer{now_ + delay.count(), std::move(task)});
    return id;
}

void ManualScheduler::cancel(TimerId id) {
    // Out of the map before it is destroyed, for the same reason.
    auto node = timers_.extract(id);
}

void ManualScheduler::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by.count();
    // The search starts over after each task because a task can arm more. In advance(100) from 0,
    // a task due at 30 that schedules another with delay 50 makes it due at 80, and it runs in the
    // same call.
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // The map is ordered by id and the comparison is strict, so of two timers due at 10
            // the one armed first wins.
            if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due)) next = it;
        }
        if (next == timers_.end()) break;
        // A negative delay gives a due time in the past; max keeps the clock from going back.
        now_ = std::max(now_, next->second.due);
        auto task = std::move(next->second.task);
        timers_.erase(next);
        task();
    }
    now_ = target;
}

Scheduler& uiScheduler() {
    static QtScheduler instance;
    return instance;
}

}  // namespace tessarin
