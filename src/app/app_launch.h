#pragma once

// What the application does between its command line and the event loop:
// the deployment, the home, the one-instance rule, the link forwarding, the
// theme and the root. main() and the journey tests run the same launch.

#include "app/app_runtime.h"

#include <QApplication>
#include <QThreadPool>

#include <memory>

namespace tessarin {

// An exception leaving an event handler is logged and the event counts as
// not handled; it never unwinds into Qt.
class GuardedApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

class AppRoot;
class LinkForwardingServer;

struct AppLaunch {
    AppLaunch();
    ~AppLaunch();
    AppLaunch(AppLaunch&&) noexcept;
    AppLaunch& operator=(AppLaunch&&) noexcept;

    // Set when the run ends here: a broken deployment (1) or a later
    // instance that handed its links on (0).
    int exitCode = -1;
    // Start-up work on workers of its own; going, it waits for what still runs.
    std::unique_ptr<QThreadPool> preparing;
    std::unique_ptr<LinkForwardingServer> forwarding;
    std::unique_ptr<AppRoot> root;

    [[nodiscard]] bool running() const { return root != nullptr; }
};

// Names the application, then launches it; the root has started when the
// result is running. The version is the one the package reports; `runtime`
// is what the journey tests hand in (main keeps the defaults).
[[nodiscard]] AppLaunch launchApplication(QApplication& app, const char* version, AppRuntimeOptions runtime = {});

}  // namespace tessarin
