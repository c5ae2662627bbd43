#pragma once

// The core started as a plain child: no helper service and no administrator,
// as on a machine where neither is installed.

#include "core/app_state_port.h"

#include <QFuture>

namespace bench {

struct NoHelper final : tessarin::CoreHelperClient {
    QFuture<bool> startCoreByHelper(const QString&) override { return QtFuture::makeReadyFuture(false); }
    QFuture<bool> stopCoreByHelper() override { return QtFuture::makeReadyFuture(false); }
};

struct NotAdmin final : tessarin::AdminCheck {
    QFuture<bool> checkIsAdmin() override { return QtFuture::makeReadyFuture(false); }
};

}  // namespace bench
