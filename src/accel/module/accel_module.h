#pragma once

// The standard application's entry into the service layer for start-up and
// the update check; the views' parts live with the views.

#include "accel/config/app_config.h"
#include "common/scheduler.h"

#include <QFuture>

#include <chrono>
#include <optional>
#include <string>

namespace tessarin {

// True when the work ends first, however it ends; false when the limit
// passes first. The work goes on either way. Never fails.
[[nodiscard]] QFuture<bool> boundedWait(QFuture<void> work, Scheduler& scheduler, std::chrono::milliseconds limit);

class AccelModule final {
public:
    static constexpr std::chrono::milliseconds kInitLimit{3'000};

    // Fetches the remote configuration and waits for it at most 3 s; a slow
    // or failing document never holds or fails the start.
    static QFuture<void> init(Scheduler& scheduler = uiScheduler());
    // A fresh fetch (its failure leaves the held configuration in use), then
    // the comparison with the installed version; none without a configuration.
    static QFuture<std::optional<UpdateCheckResult>> checkForUpdate(const std::string& installedVersion);
};

}  // namespace tessarin
