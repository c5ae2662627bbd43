/*
 * Delays or limits calls per key by keeping one scheduler timer id for each key in a map. An entry
 * in timers_ means that key is still waiting, so both firing and cancel erase it. Functions run
 * through runGuarded, which hands their exceptions to the error sink.
 */
#include "common/timing.h"

#include "common/error_sink.h"

namespace tessarin {
namespace {

// Timers fire from the event loop: an error must end in the error sink.
void runGuarded(const std::function<void()>& function) {
    try {
        function();
    } catch (...) {
        ErrorSink::report(std::current_exception(), "timed call");
    }
}

}  // namespace

void Debouncer::call(const TimingKey& key, std::function<void()> function, std::chrono::milliseconds duration) {
    cancel(key);
    timers_[key] = scheduler_.schedule(duration, [this, key, function = std::move(function)] {
        // Erased before the run, so the function can call again with the same key and the new
        // timer's entry survives.
        timers_.erase(key);
        runGuarded(function);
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
        runGuarded(function);
    } else {
        timers_[key] = scheduler_.schedule(duration, [this, key, function = std::move(function)] {
            // The entry stays until the function returns, so a nested call with this key is
            // dropped.
            runGuarded(function);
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
