#pragma once

#include "common/frame_clock.h"
#include "common/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tessarin::test {

// Installs a frame clock on a manual scheduler for the life of the test.
class ManualClockTest : public ::testing::Test {
protected:
    ManualClockTest() { clock.makeCurrent(); }
    // Moves time and draws a frame at exactly the new time.
    void advance(std::chrono::milliseconds by) {
        scheduler.advance(by);
        clock.tick();
    }

    ManualScheduler scheduler;
    FrameClock clock{scheduler};
};

}  // namespace tessarin::test
