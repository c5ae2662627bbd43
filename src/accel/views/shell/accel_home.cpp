/*
 * Assembles the home content: a splash flow, the page that draws it, and the signed-in home that
 * follows, all under the theme scope. The callbacks in the deps are turned into the ports of the
 * flow and of the diagnostic export. The flow also feeds a shared flag that decides whether the
 * next home built starts on the dashboard or stays on its page.
 */
#include "accel/views/shell/accel_home.h"

#include "accel/diagnostics/diagnostic_export.h"
#include "accel/subscription/subscription_service.h"
#include "accel/views/auth/accel_splash_page.h"
#include "accel/views/shell/accel_theme_scope.h"
#include "providers/container/state_container.h"
#include "providers/runtime/view_holders.h"

#include <memory>

namespace tessarin {

QWidget* buildAccelHome(StateContainer& container, AccelHomeDeps deps) {
    auto subscriptions = deps.subscriptions;
    SplashPorts ports = SplashPorts::application([subscriptions] {
        // Looked up at each sync, so a service created later is still found.
        SubscriptionService* service = subscriptions ? subscriptions() : nullptr;
        return service ? service->autoImportSubscription() : QtFuture::makeReadyFuture(false);
    });
    const std::function<PackageInfo()> package = deps.packageInfo;
    // Wrapped only when set, since calling an empty std::function throws.
    if (package) ports.packageInfo = [package] { return QtFuture::makeReadyFuture(package()); };
    ports.homeReady = deps.homeReady;
    DiagnosticExportPorts exportPorts;
    exportPorts.packageInfo = deps.packageInfo;
    exportPorts.connectivity = deps.connectivity;
    auto exporter = std::make_shared<DiagnosticExport>(*deps.picker, std::move(exportPorts));
    // The start stage's flow, held apart from the page that draws it.
    auto flow = std::make_shared<SplashFlow>(std::move(ports));
    std::function<QWidget*()> buildHome = homeAfterSignIn(container, *flow, deps.buildHome);
    // The scope runs this builder in its constructor, so launcher must be set by now. The captures
    // keep the flow and the exporter alive along with the builder.
    return wrapHome(container, [flow, exporter, deps, buildHome] {
        return new AccelSplashPage(flow, buildHome, *deps.launcher, [exporter] { return exporter->exportEncrypted(); });
    });
}

std::function<QWidget*()> homeAfterSignIn(StateContainer& container, SplashFlow& flow,
                                          std::function<QWidget*()> build) {
    auto signedOut = std::make_shared<bool>(flow.screen() == SplashScreen::signIn);
    // The flow is captured as a plain pointer, and as both sender and context it ends the
    // connection when it is destroyed.
    QObject::connect(&flow, &SplashFlow::changed, &flow, [signedOut, flow = &flow] {
        if (flow->screen() == SplashScreen::signIn) *signedOut = true;
    });
    return [&container, signedOut, build = std::move(build)]() -> QWidget* {
        // Cleared once used, so a second build without another sign-in screen leaves the page
        // label alone.
        if (*signedOut) {
            *signedOut = false;
            // The shell opens on the page of its current label; a run starts
            // on dashboard, which the service navigation shows as its home.
            container.holder(currentPageLabelProvider).setState(PageLabel::dashboard);
        }
        return build ? build() : nullptr;
    };
}

}  // namespace tessarin
