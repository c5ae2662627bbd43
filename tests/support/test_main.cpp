#include "common/diagnostic_log.h"
#include "common/print.h"

#include <gtest/gtest.h>

#ifdef TESSARIN_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("TessarinTests"));
    ::testing::InitGoogleTest(&argc, argv);
    // Keep test output readable; tests that care capture the logs through sinks.
    tessarin::CommonPrint::setConsoleEcho(false);
    tessarin::diagnosticLog().setConsoleEcho(false);
    // No cache files in the user's real home; tests of the files turn them on
    // under a temporary home.
    tessarin::diagnosticLog().setPersistence(false);
    return RUN_ALL_TESTS();
}
