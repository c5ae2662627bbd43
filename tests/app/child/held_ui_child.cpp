// A process whose UI thread is held for good after it starts, with the
// application's exit signals followed: only the watchdog can end it.
//   held_ui_child <marker file> <program to start as a child>
// The cleanup writes the marker and kills the children running the program.
#include "app/exit_signals.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString marker = QString::fromLocal8Bit(argv[1]);
    const QString program = QString::fromLocal8Bit(argv[2]);
    tessarin::ExitSignals exits([] {
        // The orderly exit would end the run here; the loop never gets to it.
        std::printf("orderly exit\n");
        std::fflush(stdout);
    });
    exits.setFallbackCleanup([marker, program] {
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly)) file.write("cleaned");
        file.close();
        tessarin::ExitSignals::killChildrenRunning(program);
    });
    QProcess child;
    child.start(program, {QStringLiteral("600")});
    if (!child.waitForStarted(10000)) return 3;
    QTimer::singleShot(0, [&child] {
        std::printf("held %lld\n", child.processId());
        std::fflush(stdout);
        // A layout that never ends; a signal only interrupts the sleep.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    return QApplication::exec();
}
