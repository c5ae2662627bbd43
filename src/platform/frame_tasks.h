#pragma once

// "After the next frame": work that must wait until the window has drawn
// what is pending (a brightness or size change applied mid-layout would
// rebuild the views twice).

#include <functional>

namespace tessarin {

class FrameTasks {
public:
    virtual ~FrameTasks() = default;
    // Runs `task` once, on the UI loop, after the next frame.
    virtual void afterNextFrame(std::function<void()> task) = 0;
};

// Without a window to follow: behind everything already queued on the UI
// loop, paint events included. The window layer may hand in one that
// follows its own frames instead.
class EventLoopFrameTasks final : public FrameTasks {
public:
    void afterNextFrame(std::function<void()> task) override;
};

}  // namespace tessarin
