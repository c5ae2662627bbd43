#include "app/main_window.h"
#include "common/app_path.h"
#include "common/deployment.h"
#include "common/diagnostic_log.h"
#include "common/frame_clock.h"
#include "common/print.h"
#include "common/render.h"
#include "pages/home_state_port.h"
#include "pages/navigation_items.h"
#include "widgets/material_style.h"
#include "widgets/render_surface.h"
#include "widgets/tab_bar_accessible.h"

#include <QApplication>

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
    const int code = QApplication::exec();
    tessarin::setHomeStatePort(nullptr);
    tessarin::CommonPrint::log("exit");
    tessarin::diagnosticLog().flush();
    return code;
}
