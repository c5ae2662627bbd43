#pragma once

// Network facts: the Wi-Fi in use, the local address, the public-IP check
// counter and the platform permissions around them. The network detection
// holder lives beside the check that drives it.

#include "enum/enums.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin {

class CurrentSSID final : public AutoDisposeNotifierMixin<std::optional<std::string>> {
public:
    std::optional<std::string> build() override { return std::nullopt; }
};

class LocalIp final : public AutoDisposeNotifierMixin<std::optional<std::string>> {
public:
    std::optional<std::string> build() override { return std::nullopt; }
};

// Each change asks for a public-IP check.
class CheckIpNum final : public AutoDisposeNotifierMixin<std::int64_t> {
public:
    std::int64_t build() override { return 0; }
    void add() { this->setState(this->state() + 1); }
};

class LocationPermissions final : public AutoDisposeNotifierMixin<WifiSsidPermission> {
public:
    WifiSsidPermission build() override { return WifiSsidPermission::denied; }
};

class BatteryOptimizationDisable final : public AutoDisposeNotifierMixin<bool> {
public:
    bool build() override { return false; }
};

inline constexpr Provider<CurrentSSID> currentSSIDProvider{"currentSSIDProvider", Lifetime::keepAlive};
inline constexpr Provider<LocalIp> localIpProvider{"localIpProvider", Lifetime::keepAlive};
inline constexpr Provider<CheckIpNum> checkIpNumProvider{"checkIpNumProvider", Lifetime::keepAlive};
inline constexpr Provider<LocationPermissions> locationPermissionsProvider{"locationPermissionsProvider",
                                                                          Lifetime::keepAlive};
inline constexpr Provider<BatteryOptimizationDisable> batteryOptimizationDisableProvider{
    "batteryOptimizationDisableProvider", Lifetime::keepAlive};

}  // namespace tessarin
