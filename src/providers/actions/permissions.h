#pragma once

// Re-checks the platform permissions the application cares about, at the
// end of start-up and on every return to the foreground.

#include "providers/container/state_container.h"

#include <QFuture>

#include <functional>
#include <variant>

namespace tessarin {

class Permissions final : public Notifier<std::monostate> {
public:
    std::monostate build() override { return {}; }

    // Starts both checks; waits for neither.
    void check();
    // The desktop asks nothing: the Wi-Fi-name permission keeps its value.
    QFuture<void> checkLocationPermissions();
    // Stores whether battery optimisation is off for the application and
    // turns the battery-optimisation loading flag off, whatever the outcome;
    // an error is raised after that.
    QFuture<void> checkBatteryOptimizationDisable();

    // The platform's answer. The desktop has no such application service, so
    // by default the answer is false.
    std::function<QFuture<bool>()> batteryOptimizationQuery;
};

inline constexpr Provider<Permissions> permissionsProvider{"permissionsProvider", Lifetime::keepAlive};

}  // namespace tessarin
