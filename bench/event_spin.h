#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace tessarin {

// Runs the event loop in short slices until `done` holds; false after
// `limitMs` without it.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 120'000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return spinUntil(done, int(limit.count()));
}

// Runs the event loop for `ms` of real time.
inline void spinFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    spinUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

}  // namespace tessarin
