#pragma once

#include "common/timing.h"
#include "core/app_state_port.h"
#include "core/core_event_manager.h"

#include <QFuture>
#include <QObject>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class CoreController;

// The core operations the listener calls.
struct CoreListenerCalls {
    std::function<QFuture<std::optional<ExternalProvider>>(const std::string& name)> getExternalProvider;
    std::function<QFuture<bool>(bool isUser)> shutdown;
    std::function<void()> startLog;
    std::function<void()> stopLog;

    static CoreListenerCalls of(CoreController& controller);
};

// The one observer of the core's events: turns them into changes of the
// application state, handles a crash of the core, and re-applies settings,
// the log stream and the set-up when their holders change. Registered for
// its whole life.
class CoreListener final : public QObject, public CoreEventListener {
    Q_OBJECT
public:
    // Delay and loaded-provider bursts collapse into one group refresh.
    static constexpr std::chrono::milliseconds kRefreshDebounce{5'000};

    CoreListener(CoreEventManager& events, CoreAppState& state, CoreListenerCalls calls,
                 Debouncer& debouncer = tessarin::debouncer(), QObject* parent = nullptr);
    ~CoreListener() override;

    void onLog(const Log& log) override;
    void onDelay(const Delay& delay) override;
    void onRequest(const TrackerInfo& request) override;
    void onLoaded(const std::string& providerName) override;
    void onCrash(const std::string& message) override;

private:
    QCoro::Task<void> loadProvider(std::string providerName);
    QCoro::Task<void> shutdownAfterCrash();
    void onUpdateParams(const std::optional<UpdateParams>& previous, const UpdateParams& next);

    CoreEventManager& events_;
    CoreAppState& state_;
    CoreListenerCalls calls_;
    Debouncer& debouncer_;
    std::vector<WatchHandle> watches_;
};

}  // namespace tessarin
