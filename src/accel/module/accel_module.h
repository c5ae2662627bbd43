#pragma once

// The standard application's entry into the service layer for start-up and
// the update check; the views' parts live with the views.

#include "accel/config/app_config.h"
#include "common/scheduler.h"

#include <QFuture>

#include <chrono>
#include <cstdint>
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
    // The delay a proxy card shows for a measured one, under the latency
    // settings of the held remote configuration (read on every call); what
    // the application hands the delay holder.
    [[nodiscard]] static std::optional<std::int64_t> getDisplayedDelay(std::optional<std::int64_t> delay,
                                                                       const std::string& proxyName,
                                                                       const std::string& testUrl);
};

}  // namespace tessarin
