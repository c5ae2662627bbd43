#pragma once

// Whether and since when the proxy runs, the traffic figures and the core's
// connection status.

#include "common/fixed_list.h"
#include "models/core_payloads.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <optional>

namespace tessarin {

// Milliseconds since the run was marked started; none while stopped.
class RunTime final : public AutoDisposeNotifierMixin<std::optional<std::int64_t>> {
public:
    std::optional<std::int64_t> build() override { return std::nullopt; }
};

class Traffics final : public AutoDisposeNotifierMixin<FixedList<Traffic>> {
public:
    FixedList<Traffic> build() override { return FixedList<Traffic>(0); }
    // Each stores a new list of the same capacity.
    void addTraffic(const Traffic& traffic);
    void clear();
};

// The core's running total.
class TotalTraffic final : public AutoDisposeNotifierMixin<Traffic> {
public:
    Traffic build() override { return {}; }
};

// Registered as coreStatusProvider.
class CoreStatusHolder final : public AutoDisposeNotifierMixin<CoreStatus> {
public:
    CoreStatus build() override { return CoreStatus::disconnected; }
};

// TUN in effect after its authorisation; only ever read, so it falls back to
// its seed once nobody holds it.
class RealTunEnable final : public AutoDisposeNotifierMixin<bool> {
public:
    bool build() override { return false; }
};

inline constexpr Provider<RunTime> runTimeProvider{"runTimeProvider", Lifetime::keepAlive};
inline constexpr Provider<Traffics> trafficsProvider{"trafficsProvider", Lifetime::keepAlive};
inline constexpr Provider<TotalTraffic> totalTrafficProvider{"totalTrafficProvider", Lifetime::keepAlive};
inline constexpr Provider<CoreStatusHolder> coreStatusProvider{"coreStatusProvider", Lifetime::keepAlive};
inline constexpr Provider<RealTunEnable> realTunEnableProvider{"realTunEnableProvider", Lifetime::autoDispose};

}  // namespace tessarin
