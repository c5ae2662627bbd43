/*
 * Takes exactly one non-empty pipe name, exiting with 2 otherwise, and runs a session on Qt's
 * event loop until its callback supplies the exit code.
 */
#include "core_session.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 || arguments[1].isEmpty()) {
        std::fprintf(stderr, "usage: tessarinCore <pipe name>\n");
        return 2;
    }
    tessarin::core::CoreSession session([](int code) { QCoreApplication::exit(code); });
    session.start(arguments[1]);
    return QCoreApplication::exec();
}
