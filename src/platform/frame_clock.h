#pragma once

// "After the next frame": work that must wait until the window has drawn
// what is pending (a brightness or size change applied mid-layout would
// rebuild the views twice).

#include <functional>

namespace tessarin {

class FrameClock {
public:
    virtual ~FrameClock() = default;
    // Runs `task` once, on the UI loop, after the next frame.
    virtual void afterNextFrame(std::function<void()> task) = 0;
};

// Without a window to follow: behind everything already queued on the UI
// loop, paint events included. The window layer may hand in a clock that
// follows its own frames instead.
class EventLoopFrameClock final : public FrameClock {
public:
    void afterNextFrame(std::function<void()> task) override;
};

}  // namespace tessarin
