/*
 * Assembles the home page: it turns the caller's deps into ports for the splash flow and the
 * diagnostic exporter, then returns a theme scope whose builder creates the splash page. The
 * builder can run again on a brightness change, so flow and exporter are shared and captured, and
 * each new page continues with the same ones.
 */
#include "accel/views/accel_home.h"

#include "accel/diagnostics/diagnostic_export.h"
#include "accel/subscription/subscription_service.h"
#include "accel/views/accel_splash_page.h"
#include "accel/views/accel_theme_scope.h"

#include <memory>

namespace tessarin {

QWidget* buildAccelHome(StateContainer& container, AccelHomeDeps deps) {
    auto subscriptions = deps.subscriptions;
    SplashPorts ports = SplashPorts::application([subscriptions] {
        // Looked up at each import rather than once here; without a service the import answers
        // false.
        SubscriptionService* service = subscriptions ? subscriptions() : nullptr;
        return service ? service->autoImportSubscription() : QtFuture::makeReadyFuture(false);
    });
    const std::function<PackageInfo()> package = deps.packageInfo;
    if (package) ports.packageInfo = [package] { return QtFuture::makeReadyFuture(package()); };
    ports.homeReady = deps.homeReady;
    DiagnosticExportPorts exportPorts;
    exportPorts.packageInfo = deps.packageInfo;
    exportPorts.connectivity = deps.connectivity;
    auto exporter = std::make_shared<DiagnosticExport>(*deps.picker, std::move(exportPorts));
    // The start stage's flow, held apart from the page that draws it.
    auto flow = std::make_shared<SplashFlow>(std::move(ports));
    return wrapHome(container, [flow, exporter, deps] {
        return new AccelSplashPage(flow, deps.buildHome, *deps.launcher,
                                   [exporter] { return exporter->exportEncrypted(); });
    });
}

}  // namespace tessarin
