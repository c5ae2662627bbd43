#include "common/timing.h"

namespace tessarin {

void Debouncer::call(const TimingKey& key, std::function<void()> function, std::chrono::milliseconds duration) {
    cancel(key);
    timers_[key] = scheduler_.schedule(duration, [this, key, function = std::move(function)] {
        timers_.erase(key);
        function();
    });
}

void Debouncer::cancel(const TimingKey& key) {
    auto it = timers_.find(key);
    if (it == timers_.end()) return;
    scheduler_.cancel(it->second);
    timers_.erase(it);
}

bool Throttler::call(const TimingKey& key, std::function<void()> function, std::chrono::milliseconds duration,
                     bool fire) {
    if (timers_.count(key)) return true;
    if (fire) {
        // Arm first: the function may call back into the throttler.
        timers_[key] = scheduler_.schedule(duration, [this, key] { timers_.erase(key); });
        function();
    } else {
        timers_[key] = scheduler_.schedule(duration, [this, key, function = std::move(function)] {
            function();
            timers_.erase(key);
        });
    }
    return false;
}

void Throttler::cancel(const TimingKey& key) {
    auto it = timers_.find(key);
    if (it == timers_.end()) return;
    scheduler_.cancel(it->second);
    timers_.erase(it);
}

Debouncer& debouncer() {
    static Debouncer instance;
    return instance;
}

Throttler& throttler() {
    static Throttler instance;
    return instance;
}

}  // namespace tessarin
