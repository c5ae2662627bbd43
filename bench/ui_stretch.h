#pragma once

// The longest stretch of UI-thread CPU between two ticks of a 1 ms timer:
// what a user feels as a frozen window. CPU time of this thread, so other
// processes on a busy machine do not count against the application.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace tessarin::stretch {

inline double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class UiStretch {
public:
    UiStretch() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = 0;
        over_ = 0;
        last_ = threadCpuMs();
        timer_.start();
    }
    void stop() {
        tick();
        timer_.stop();
    }
    [[nodiscard]] double longestMs() const { return longest_; }
    // How many stretches passed the 8 ms goal: on a virtual machine the
    // thread's clock also runs while the host holds the CPU back, so one long
    // stretch alone can be the host's.
    [[nodiscard]] int overGoal() const { return over_; }

private:
    void tick() {
        const double now = threadCpuMs();
        longest_ = std::max(longest_, now - last_);
        if (now - last_ > kGoalMs) ++over_;
        last_ = now;
    }

    QTimer timer_;
    double last_ = 0;
    double longest_ = 0;
    int over_ = 0;
    static constexpr double kGoalMs = 8;
};

}  // namespace tessarin::stretch
