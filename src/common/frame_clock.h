#pragma once

#include "common/scheduler.h"

#include <QAnimationDriver>
#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <map>

class QTimer;

namespace tessarin {

// The one clock of every animation. Installed as Qt's animation driver, so
// QPropertyAnimation and friends advance on its frames, and our own
// controllers subscribe to the same frames. Real time on the UI event loop
// in the application; in tests it follows a ManualScheduler.
class FrameClock final : public QAnimationDriver {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFrameInterval{16};
    using TickerId = std::uint64_t;

    // Real time.
    FrameClock();
    // Frames every kFrameInterval of the scheduler's time; call tick() to
    // draw a frame at exactly the scheduler's present time.
    explicit FrameClock(ManualScheduler& scheduler);
    ~FrameClock() override;
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // The installed clock; one is made and installed on first use when start-up
    // has not installed its own.
    static FrameClock& current();
    // Installs this clock as Qt's driver and as current(); the previous one
    // comes back when this one is destroyed.
    void makeCurrent();

    // Milliseconds on this clock.
    [[nodiscard]] qint64 elapsed() const override;
    [[nodiscard]] qint64 now() const { return elapsed(); }

    // Called with the frame time on every frame while registered.
    TickerId addTicker(std::function<void(qint64)> onFrame);
    void removeTicker(TickerId id);
    [[nodiscard]] std::size_t tickerCount() const { return tickers_.size(); }

    // Off: every animation jumps to its end at once (tests, reduced motion).
    void setAnimationsEnabled(bool on);
    [[nodiscard]] bool animationsEnabled() const { return animationsEnabled_; }

    // Paused: no frames at all until resumed (the render pause).
    void setPaused(bool paused);
    [[nodiscard]] bool paused() const { return paused_; }

    // Draws one frame now.
    void tick();

protected:
    void start() override;
    void stop() override;

private:
    void updateFrameSource();
    void scheduleManualFrame();

    ManualScheduler* manual_ = nullptr;
    QElapsedTimer realTime_;
    QTimer* timer_ = nullptr;
    Scheduler::TimerId manualTimer_ = 0;
    bool qtRunning_ = false;
    bool animationsEnabled_ = true;
    bool paused_ = false;
    qint64 skipped_ = 0;  // time added so Qt's own animations end at once when animations are off
    TickerId nextTicker_ = 1;
    std::map<TickerId, std::function<void(qint64)>> tickers_;
    FrameClock* previous_ = nullptr;
    bool installed_ = false;

    // Takes this clock out of the chain of clocks made current before.
    void unlink();
};

}  // namespace tessarin
