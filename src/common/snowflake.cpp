/*
 * Builds increasing 64-bit ids from a millisecond clock, a fixed worker number and a counter
 * within the millisecond; one mutex covers it all, so a wait for the clock also holds up other
 * callers.
 */
#include "common/snowflake.h"

#include <chrono>
#include <stdexcept>
#include <string>

namespace tessarin {

Snowflake::Clock Snowflake::systemClock() {
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
}

Snowflake::Snowflake(Clock clock) : clock_(std::move(clock)) {}

std::int64_t Snowflake::id() {
    std::lock_guard lock(mutex_);
    auto now = clock_();
    if (now < lastTimestamp_) {
        // Small steps back (NTP slews, VM pauses) are waited out rather than
        // failing a user's action; a big jump is an error.
        const auto behind = lastTimestamp_ - now;
        if (behind > kMaxBackwardWaitMs) {
            throw std::invalid_argument("Clock moved backwards. Refusing to generate id for " +
                                        std::to_string(behind) + " milliseconds");
        }
        while (now < lastTimestamp_) now = clock_();
    }
    if (now == lastTimestamp_) {
        // One millisecond has room for 4096 ids. After 4095 the mask gives 0, and the loop waits
        // for a later millisecond so that no id repeats.
        sequence_ = (sequence_ + 1) & 0xFFF;
        if (sequence_ == 0) {
            while (now <= lastTimestamp_) now = clock_();
        }
    } else {
        sequence_ = 0;
    }
    lastTimestamp_ = now;
    // One millisecond past kEpochMs with sequence 3 gives 4194304 + 4096 + 3 = 4198403.
    return ((now - kEpochMs) << 22) | (kWorkerId << 12) | sequence_;
}

Snowflake& snowflake() {
    static Snowflake instance;
    return instance;
}

}  // namespace tessarin
