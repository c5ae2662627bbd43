#include "app/main_window.h"
#include "common/app_path.h"
#include "common/deployment.h"
#include "common/diagnostic_log.h"
#include "common/frame_clock.h"
#include "common/print.h"
#include "common/log_masks.h"
#include "common/render.h"
#include "l10n/l10n.h"
#include "manager/link_manager.h"
#include "pages/home_state_port.h"
#include "pages/install_config_dialog.h"
#include "pages/navigation_items.h"
#include "platform/app_links.h"
#include "platform/link_forwarding.h"
#include "platform/native_ipc.h"
#include "platform/single_instance_lock.h"
#include "platform/url_scheme_platform.h"
#include "widgets/material_style.h"
#include "widgets/render_surface.h"
#include "widgets/tab_bar_accessible.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// An exception leaving an event handler is logged and the event counts as
// not handled; it never unwinds into Qt.
class Application final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        return tessarin::DiagnosticLogService::guardedDispatch(
            [&] { return QApplication::notify(receiver, event); });
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    tessarin::diagnosticLog().installGlobalHandlers();
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessarin"));

    try {
        tessarin::setDeployment(tessarin::loadDeployment());
    } catch (const tessarin::DeploymentError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    tessarin::appPath().ensureHomeDir();

    // One instance per home. A later one hands its links to the running one
    // and ends before any window, leaving the scheme's registration alone.
    const QStringList links = tessarin::appLinkArguments(QCoreApplication::arguments());
    if (!tessarin::singleInstanceLock().acquire(tessarin::appPath().lockFilePath())) {
        if (!links.isEmpty()) {
            try {
                const QString socket = tessarin::linkForwardingSocketPath(tessarin::appPath().homeDirPath());
                if (!tessarin::forwardLinks(socket, links)) std::fprintf(stderr, "links not passed on\n");
            } catch (const tessarin::IpcError& e) {
                std::fprintf(stderr, "%s\n", e.what());
            }
        }
        return 0;
    }
    try {
        tessarin::urlSchemePlatform().registerHandler();
    } catch (const tessarin::UrlSchemeError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Links of this command line and of later instances wait in the stream
    // until the listener starts after the first frame.
    for (const auto& link : links) tessarin::appLinkStream().push(link);
    tessarin::LinkForwardingServer forwarding([](const QString& link) { tessarin::appLinkStream().push(link); });
    try {
        forwarding.listen(tessarin::linkForwardingSocketPath(tessarin::appPath().homeDirPath()));
    } catch (const tessarin::IpcError& e) {
        tessarin::CommonPrint::log(std::string("link forwarding unavailable: ") + e.what(), tessarin::LogLevel::warning);
    }
    tessarin::diagnosticLog().event("Startup", "app_main", tessarin::DiagnosticLogLevel::info, "start");

    // One clock for every animation, then the theme for every widget.
    tessarin::FrameClock::current();
    tessarin::applyTheme(app);
    tessarin::installTabBarAccessibility();

    // The shell's state in memory, with the edition's pages as placeholders,
    // until start-up wires the state layer. There is no tray yet to bring a
    // hidden window back, so closing quits.
    tessarin::LocalHomeState homeState(tessarin::AccelNavigation::getItems());
    homeState.minimizeOnExit = false;
    homeState.onQuit = [] { QApplication::quit(); };
    tessarin::setHomeStatePort(&homeState);

    tessarin::MainWindow window(homeState);
    homeState.onHide = [&window] { window.hide(); };
    tessarin::registerRenderSurface(tessarin::render(), &window);
    window.show();

    // Until start-up loads the locale of the settings, the system's.
    if (!tessarin::AppLocalizations::current()) {
        tessarin::AppLocalizations::load(tessarin::startupLocale(std::nullopt, tessarin::systemPreferredLocales()));
    }
    QTimer::singleShot(0, &window, [&window] {
        tessarin::linkManager().initAppLinksListen([&window](const QString& url) {
            // The profiles actions take the import over once they are wired.
            (void)tessarin::handleInstallConfig(window.centralWidget(), url, [](const QString& accepted) {
                tessarin::CommonPrint::log("addProfileFormURL: " + tessarin::masks::urlMask(accepted.toStdString()));
            });
        });
    });
    const int code = QApplication::exec();
    tessarin::linkManager().destroy();
    tessarin::setHomeStatePort(nullptr);
    tessarin::CommonPrint::log("exit");
    tessarin::diagnosticLog().flush();
    return code;
}
