#pragma once

// The small actions the tray, the hot keys and the start road share:
// toggling the run, cycling the outbound mode, the run-time and traffic
// samples of the one-second tick, and the update check after start-up.

#include "providers/container/state_container.h"

#include <QFuture>

#include <variant>

namespace tessarin {

class CommonAction final : public Notifier<std::monostate> {
public:
    std::monostate build() override { return {}; }

    // Stops when started, starts when stopped; not awaited.
    void updateStart();
    // rule -> global -> direct -> rule; nothing else changes.
    void updateMode();
    // Milliseconds since the setup action's start time; none while stopped.
    void updateRunTime();
    // One sample of the current and the total traffic. A sample asked for
    // while the previous one is still waiting for the core is skipped.
    QFuture<void> updateTraffic();
    // Only when the setting is on: the service module's update check.
    QFuture<void> autoCheckUpdate();

private:
    bool trafficInFlight_ = false;
};

inline constexpr Provider<CommonAction> commonActionProvider{"commonActionProvider", Lifetime::keepAlive};

}  // namespace tessarin
