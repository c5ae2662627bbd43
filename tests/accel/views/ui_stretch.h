#pragma once

// The longest the UI thread went without turning its event loop while the
// meter lived: a 5 ms real-clock timer notes each gap between its ticks.
// Layout or parsing that holds the thread shows as one long gap.

#include "common/sanitizer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tessarin::test {

#if TESSARIN_ASAN
inline constexpr std::chrono::milliseconds kUiStretchBound{6000};
#else
inline constexpr std::chrono::milliseconds kUiStretchBound{1500};
#endif

class UiStretchMeter {
public:
    UiStretchMeter() {
        since_.start();
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { note(); });
        timer_.start();
    }
    // Counts the time since the last tick too, for a stretch still running.
    [[nodiscard]] std::chrono::milliseconds longest() {
        note();
        return std::chrono::milliseconds(longest_);
    }

private:
    void note() {
        longest_ = std::max(longest_, since_.restart());
    }
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

}  // namespace tessarin::test
