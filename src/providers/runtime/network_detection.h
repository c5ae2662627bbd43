#pragma once

// The public address and country on the current route, for the dashboard's
// network-detection card. Requests to check are debounced; a newer check
// supersedes an older one, and only the newest may write.

#include "common/net/request.h"
#include "common/scheduler.h"
#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tessarin {

struct AppServices;

class NetworkDetection final : public AutoDisposeNotifierMixin<NetworkDetectionState> {
public:
    static constexpr std::chrono::milliseconds kDebounce{300};
    // A failed check keeps the progress showing this long before "no result".
    static constexpr std::chrono::milliseconds kTimeoutDisplayDelay{2'000};

    NetworkDetectionState build() override;
    void startCheck();

private:
    void checkIp();
    void delayTimeoutDisplay(std::int64_t checkNumber);
    void cancelTimeoutTimer();
    std::int64_t resetCheckSession(std::shared_ptr<CancelToken> token);

    // Kept from the build so disposal never reads the container.
    std::shared_ptr<const AppServices> services_;
    std::int64_t checkNumber_ = 0;
    std::shared_ptr<CancelToken> cancelToken_;
    std::optional<Scheduler::TimerId> timeoutTimer_;
    // Whether a run was marked started when the last check that passed its
    // skip test began; unset before the first.
    std::optional<bool> previousRun_;
};

inline constexpr Provider<NetworkDetection> networkDetectionProvider{"networkDetectionProvider", Lifetime::keepAlive};

}  // namespace tessarin
