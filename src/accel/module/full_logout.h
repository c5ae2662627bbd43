#pragma once

// The local clean-up before the login is forgotten: stop the proxy (bounded),
// reset the traffic figures, delete every profile and clear the run-time
// lists. No failed step stops the ones after it.

#include "common/scheduler.h"
#include "enum/enums.h"
#include "models/profile.h"

#include <QFuture>
#include <QObject>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tessarin {

class FullLogout final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStopLimit{3'000};

    struct Ports {
        std::function<QFuture<void>()> stop;
        std::function<void()> resetTraffic;  // not waited for
        // Traffic samples, totals and run time.
        std::function<void()> clearTraffic;
        std::function<std::vector<Profile>()> profiles;
        // Finishes once the row deletion is stored; fails when it is undone.
        std::function<QFuture<void>(std::int64_t id)> deleteRow;
        std::function<QString(std::int64_t id)> profilePath;
        // Current profile, groups, delays, logs and requests.
        std::function<void()> clearRuntime;
        std::function<void(LogLevel, const std::string&)> log;
    };

    FullLogout(Ports ports, Scheduler& scheduler, QObject* parent = nullptr);

    // Completes when the clean-up is done; never fails.
    [[nodiscard]] QFuture<void> run();

private:
    QCoro::Task<void> runFlow();
    QCoro::Task<void> logStopFailure(QFuture<void> stop);
    QCoro::Task<void> deleteProfiles();
    QCoro::Task<void> removeFileAfter(std::int64_t id, QFuture<void> deleted);
    void step(const char* failure, const std::function<void()>& work);

    Ports ports_;
    Scheduler& scheduler_;
};

}  // namespace tessarin
