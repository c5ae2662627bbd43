// A probe loaded into the running application for measuring it from
// outside (LD_PRELOAD=libtessarinUiProbe.so): a 1 ms precise timer on the UI
// thread that appends each stretch between two of its ticks whose UI-thread
// CPU time reaches TESSARIN_UI_PROBE_MIN_MS (default 2) to the file named by
// TESSARIN_UI_PROBE_LOG, one line per stretch:
//   <epoch ms at its end> <UI-thread CPU ms> <wall ms>
// Nothing happens without TESSARIN_UI_PROBE_LOG; the application itself
// carries no probe, and the programs it starts do not inherit it.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace {

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double wallMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void startProbe() {
    const QString path = qEnvironmentVariable("TESSARIN_UI_PROBE_LOG");
    if (path.isEmpty()) return;
    bool ok = false;
    double minMs = qEnvironmentVariable("TESSARIN_UI_PROBE_MIN_MS").toDouble(&ok);
    if (!ok) minMs = 2;
    // Only this process: the programs it starts (its core) inherit nothing.
    qunsetenv("LD_PRELOAD");
    qunsetenv("TESSARIN_UI_PROBE_LOG");
    // Started from the event loop: the application's dispatcher exists by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [path, minMs] {
            FILE* out = std::fopen(path.toLocal8Bit().constData(), "a");
            if (!out) return;
            std::fprintf(out, "# thread %ld of process %ld\n", long(gettid()), long(getpid()));
            auto* timer = new QTimer(QCoreApplication::instance());
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(1);
            struct Last {
                double cpu;
                double wall;
            };
            auto* last = new Last{threadCpuMs(), wallMs()};
            QObject::connect(timer, &QTimer::timeout, [out, last, minMs] {
                const double cpu = threadCpuMs();
                const double wall = wallMs();
                if (cpu - last->cpu >= minMs) {
                    std::fprintf(out, "%lld %.3f %.3f\n", QDateTime::currentMSecsSinceEpoch(), cpu - last->cpu,
                                 wall - last->wall);
                    std::fflush(out);
                }
                last->cpu = cpu;
                last->wall = wall;
            });
            timer->start();
        },
        Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
