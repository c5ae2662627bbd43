/*
 * Keeps a busy flag on for a minimum time: start() records the time and a new number, and stop()
 * clears the flag at once or leaves that to a timer.
 */
#include "providers/runtime/families.h"

#include "providers/app_services.h"

#include <chrono>

namespace tessarin {

Scheduler& Loading::scheduler() {
    if (!scheduler_) scheduler_ = &ref().read(servicesProvider)->schedulerOrUi();
    return *scheduler_;
}

void Loading::start() {
    if (pendingStop_) scheduler().cancel(*pendingStop_);
    pendingStop_.reset();
    startMs_ = scheduler().nowMs();
    ++startNumber_;
    setState(true);
}

void Loading::stop() {
    if (startMs_) {
        const std::int64_t elapsed = scheduler().nowMs() - *startMs_;
        if (elapsed < kMinimumOnMs) {
            // A stop 300 ms after the start waits the remaining 1000 - 300 = 700 ms.
            pendingStop_ = scheduler().schedule(
                std::chrono::milliseconds(kMinimumOnMs - elapsed),
                [this, token = ref().mountToken(), number = startNumber_] {
                    if (!token.mounted() || number != startNumber_) return;
                    setState(false);
                });
            return;
        }
    }
    setState(false);
}

}  // namespace tessarin
