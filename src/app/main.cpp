#include "app/main_window.h"
#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/print.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessarin"));

    tessarin::appPath().ensureHomeDir();
    tessarin::diagnosticLog().event("Startup", "app_main", tessarin::LogLevel::info, "start");

    tessarin::MainWindow window;
    window.show();
    const int code = QApplication::exec();
    tessarin::CommonPrint::log("exit");
    return code;
}
