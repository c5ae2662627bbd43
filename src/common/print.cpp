/*
 * Writes masked log lines to stdout and to one replaceable sink. Masking happens first, so both
 * get the same text. The echo and the copying of the sink share one mutex with the setters, while
 * the sink itself is called after unlocking, directly on the application's thread or through a
 * queued call from another.
 */
#include "common/print.h"

#include "common/log_masks.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstdio>
#include <mutex>

namespace tessarin {
namespace {

std::mutex& printMutex() {
    static std::mutex mutex;
    return mutex;
}

CommonPrint::Sink& sink() {
    static CommonPrint::Sink instance;
    return instance;
}

bool& consoleEcho() {
    static bool on = true;
    return on;
}

void deliver(const CommonPrint::Sink& to, LogLevel level, const std::string& line) {
    try {
        to(level, line);
    } catch (...) {
        // Logging never makes its caller fail.
    }
}

}  // namespace

void CommonPrint::log(std::string_view text, LogLevel level) {
    try {
        const std::string line = "[APP] " + masks::sanitizeText(text);
        Sink current;
        {
            // Holding the lock over all three calls keeps lines logged by different threads from
            // mixing.
            std::lock_guard lock(printMutex());
            if (consoleEcho()) {
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
            }
            // The sink is copied so it can run without the lock; a sink that logs or calls attach
            // would otherwise deadlock.
            current = sink();
        }
        if (!current) return;
        auto* app = QCoreApplication::instance();
        // Without an application object there is no event loop to post to, so the line is
        // delivered on the calling thread.
        if (!app || QThread::currentThread() == app->thread()) {
            deliver(current, level, line);
            return;
        }
        // The list lives on the UI thread. The sink is read again there: one
        // detached in the meantime must not be called.
        QMetaObject::invokeMethod(
            app,
            [level, line] {
                Sink now;
                {
                    std::lock_guard lock(printMutex());
                    now = sink();
                }
                if (now) deliver(now, level, line);
            },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

void CommonPrint::attach(Sink newSink) {
    std::lock_guard lock(printMutex());
    sink() = std::move(newSink);
}

bool CommonPrint::attached() {
    std::lock_guard lock(printMutex());
    return static_cast<bool>(sink());
}

void CommonPrint::setConsoleEcho(bool on) {
    std::lock_guard lock(printMutex());
    consoleEcho() = on;
}

}  // namespace tessarin
