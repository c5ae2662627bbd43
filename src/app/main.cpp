#include "app/main_window.h"
#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/frame_clock.h"
#include "common/print.h"
#include "common/render.h"
#include "widgets/material_style.h"
#include "widgets/render_surface.h"
#include "widgets/tab_bar_accessible.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessarin"));

    tessarin::appPath().ensureHomeDir();
    tessarin::diagnosticLog().event("Startup", "app_main", tessarin::LogLevel::info, "start");

    // One clock for every animation, then the theme for every widget.
    tessarin::FrameClock::current();
    tessarin::applyTheme(app);
    tessarin::installTabBarAccessibility();

    tessarin::MainWindow window;
    tessarin::registerRenderSurface(tessarin::render(), &window);
    window.show();
    const int code = QApplication::exec();
    tessarin::CommonPrint::log("exit");
    return code;
}
