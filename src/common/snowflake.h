#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace tessarin {

// 64-bit ids: milliseconds since 2024-01-01 in bits 22 and up, worker 1 in
// bits 12-21, a 12-bit sequence below. One generator serves the whole
// process, so ids made on different threads never repeat.
class Snowflake final {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds since the Unix epoch

    static constexpr std::int64_t kEpochMs = 1704067200000;
    static constexpr std::int64_t kWorkerId = 1;
    static constexpr std::int64_t kMaxBackwardWaitMs = 5;

    explicit Snowflake(Clock clock = systemClock());

    // The next id. A clock that went back by up to kMaxBackwardWaitMs is
    // waited for; further back it throws std::invalid_argument and nothing
    // changes.
    std::int64_t id();
    std::int64_t buildId(std::optional<std::int64_t> id) { return id ? *id : this->id(); }

    static std::int64_t timestampOf(std::int64_t id) { return (id >> 22) + kEpochMs; }
    static std::int64_t workerOf(std::int64_t id) { return (id >> 12) & 0x3FF; }
    static std::int64_t sequenceOf(std::int64_t id) { return id & 0xFFF; }

    static Clock systemClock();

private:
    std::mutex mutex_;
    Clock clock_;
    std::int64_t lastTimestamp_ = -1;
    std::int64_t sequence_ = 0;
};

// The process-wide generator.
Snowflake& snowflake();

}  // namespace tessarin
