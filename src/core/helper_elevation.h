#pragma once

#include "common/scheduler.h"
#include "enum/enums.h"
#include "platform/service_control.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

namespace tessarin {

// Getting the rights TUN needs: the application runs elevated, or our
// helper service runs and answers the ping with our core's digest. When
// neither holds, the helper is installed (or replaced) through an elevated
// run of its own install mode, then checked until it runs.
class HelperElevation {
public:
    static constexpr auto kUnit = "tessarinHelperService.service";

    HelperElevation(ServiceControl& control, std::function<QFuture<bool>()> ping, Scheduler& scheduler,
                    QString helperPath, QString corePath);

    // none: unknown to the service manager (or no manager); running: active
    // and answering the ping correctly; presence otherwise.
    QFuture<WindowsHelperServiceStatus> checkService();
    // True once the helper service runs; installs it when it does not. One
    // installation at a time: a second call meanwhile shares the first.
    QFuture<bool> registerService();
    // Elevated, or the helper service running.
    QFuture<bool> checkIsAdmin();
    // none when nothing is needed, success when the helper was installed
    // and runs, error otherwise. Never fails.
    QFuture<AuthorizeCode> authorizeCore();

    [[nodiscard]] bool installing() const { return installation_.has_value(); }

private:
    QFuture<bool> install(WindowsHelperServiceStatus status);

    ServiceControl& control_;
    std::function<QFuture<bool>()> ping_;
    Scheduler& scheduler_;
    QString helperPath_;
    QString corePath_;
    std::optional<QFuture<bool>> installation_;
};

}  // namespace tessarin
