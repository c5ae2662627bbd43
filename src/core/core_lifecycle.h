#pragma once

#include "common/scheduler.h"
#include "core/app_state_port.h"
#include "core/core_service.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tessarin {

// Bounds of the waits around a start and a stop of the core.
struct CoreLifecycleLimits {
    std::chrono::milliseconds connectWait{20'000};    // for the core's connection after a start
    // For the core the helper said it started; after it the core is started
    // directly, so whatever answers on the helper's port cannot keep it down.
    std::chrono::milliseconds helperConnectWait{10'000};
    std::chrono::milliseconds disconnectWait{3'000};  // for the disconnect after a user's shutdown
};

// Starts the core (through the helper service when the application may, else
// as our own child process with the pipe name as its only argument), stops
// it, and tears the bridge down at exit. Lives on the UI thread.
class CoreLifecycle final : public QObject {
    Q_OBJECT
public:
    CoreLifecycle(CoreService& service, CoreEventSink& events, CoreHelperClient& helper, AdminCheck& admin,
                  Scheduler& scheduler, QString corePath, CoreLifecycleLimits limits = {}, QObject* parent = nullptr);
    ~CoreLifecycle() override;

    // Starts the core and waits for its connection: "" once connected, and
    // also after a failed spawn (which goes out as a crash event); a failure
    // text when the core exits before connecting or does not connect in
    // time. Fails when the elevation check fails.
    QFuture<std::string> start();
    QFuture<std::string> preload() { return start(); }

    // Stops the core; a user's shutdown waits (bounded) for the disconnect.
    QFuture<bool> shutdown(bool isUser);
    // Shutdown without waiting, then the transport closes for good.
    QFuture<bool> destroy();

    [[nodiscard]] bool isCompleted() const { return service_.transport().isConnected(); }
    // The directly spawned core, when one is held.
    [[nodiscard]] QProcess* process() const { return process_; }

private:
    struct StartWait;

    QCoro::Task<void> startFlow(std::shared_ptr<StartWait> wait);
    QCoro::Task<void> spawnAfterHelperStop(std::shared_ptr<StartWait> wait);
    QCoro::Task<bool> shutdownFlow(bool isUser);
    QFuture<bool> disconnectedOrLate(const std::shared_ptr<OneShotSignal>& signal);
    QCoro::Task<bool> destroyFlow();
    void spawn(const std::shared_ptr<StartWait>& wait);
    // Settles the wait once the core connects (or the bridge closes); null
    // when it is already settled, so there is nothing left to bound.
    std::shared_ptr<OneShotSignal> settleOnConnection(const std::shared_ptr<StartWait>& wait);
    void waitForConnection(const std::shared_ptr<StartWait>& wait);
    void waitForHelperCore(const std::shared_ptr<StartWait>& wait);
    void forgetProcess();
    void logStandardError();

    CoreService& service_;
    CoreEventSink& events_;
    CoreHelperClient& helper_;
    AdminCheck& admin_;
    Scheduler& scheduler_;
    QString corePath_;
    CoreLifecycleLimits limits_;
    QPointer<QProcess> process_;
    std::vector<QPointer<QProcess>> dying_;  // killed, not yet reaped
    std::shared_ptr<StartWait> startWait_;
};

}  // namespace tessarin
