#pragma once

// Bringing the proxy core up: connecting (the bridge starts the process and
// waits for its pipe), initialising it once per process, and restarting it.

#include "providers/container/state_container.h"

#include <QFuture>
#include <QPromise>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tessarin {

class CoreAction final : public Notifier<std::monostate> {
public:
    static constexpr std::chrono::milliseconds kMinimumConnect{300};

    std::monostate build() override { return {}; }

    // Takes at least 300 ms.
    QFuture<void> connectCore();
    // An initialised core only gets its groups fetched.
    QFuture<void> initCore();
    // Shuts the core down, connects and initialises it again, then applies
    // the profile (stopped) or starts again (started, or startAfterRestart).
    // One restart at a time: one asked for meanwhile runs after it, and only
    // starts when it asked to and the proxy is not started by then.
    QFuture<void> restartCore(bool startAfterRestart = false);
    // True when the core was not connected and has been restarted and started.
    QFuture<bool> tryStartCore();
    [[nodiscard]] bool restarting() const { return restarting_; }

private:
    QCoro::Task<void> connectFlow();
    QCoro::Task<void> initFlow();
    QCoro::Task<void> restartFlow(bool startAfterRestart);
    QCoro::Task<void> runRestart(bool startAfterRestart);

    bool restarting_ = false;
    // Restarts asked for while one runs; told when it has ended.
    std::vector<std::shared_ptr<QPromise<void>>> waiters_;
};

inline constexpr Provider<CoreAction> coreActionProvider{"coreActionProvider", Lifetime::keepAlive};

}  // namespace tessarin
