#pragma once

#include "common/frame_clock.h"
#include "common/timing.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <vector>

namespace tessarin {

// Stops drawing while the window is away: `pause` asks for a pause in 5 s
// (the first request counts, later ones do not push it back), `resume`
// cancels that and draws again at once. Paused, the frame clock stops and the
// registered surfaces stop updating; state, timers and the core go on.
class Render final {
public:
    static constexpr std::chrono::milliseconds kPauseDelay{5000};
    // Called with false to stop updates and with true to repaint at once.
    using Surface = std::function<void(bool enabled)>;

    Render(Throttler& throttler, FrameClock& clock) : throttler_(throttler), clock_(clock) {}

    // Surfaces live as long as their owner.
    void addSurface(QObject* owner, Surface surface);

    void pause();
    void resume();
    // resume, then pause: a change made while hidden is drawn, then drawing stops again.
    void active();
    [[nodiscard]] bool isPaused() const { return paused_; }

private:
    void pauseNow();

    Throttler& throttler_;
    FrameClock& clock_;
    bool paused_ = false;
    std::vector<std::pair<QPointer<QObject>, Surface>> surfaces_;
};

// The process-wide instance on the UI thread's throttler and frame clock.
Render& render();

}  // namespace tessarin
