#include "common/animation_controller.h"
#include "common/curves.h"
#include "common/frame_clock.h"
#include "common/spring.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariantAnimation>

#include <cmath>
#include <memory>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

double extreme(const Curve& curve, bool max) {
    double best = max ? -1e9 : 1e9;
    for (int i = 0; i <= 10000; ++i) {
        const double v = curve.transform(i / 10000.0);
        best = max ? std::max(best, v) : std::min(best, v);
    }
    return best;
}

TEST(Curves, NamedCurvesHitTheirEndsAndKnownPoints) {
    struct Case {
        const char* name;
        Curve curve;
        double t;
        double expected;
    };
    const Case cases[] = {
        {"linear", Curves::linear, 0.3, 0.3},
        {"ease-in-out symmetric", Curves::easeInOut, 0.5, 0.5},
        {"ease-out ahead of linear", Curves::easeOut, 0.5, 0.6846},
        {"ease-in behind linear", Curves::easeIn, 0.5, 0.3154},
        {"standard", Curves::standard, 0.5, 0.7756},
        {"decelerate", Curves::decelerate, 0.5, 0.8392},
        // The joint of the two segments lies on the curve.
        {"three-point midpoint", Curves::fastEaseInToSlowEaseOut, 0.198, 0.541},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.curve.transform(0.0), 0.0);
        EXPECT_EQ(c.curve.transform(1.0), 1.0);
        EXPECT_NEAR(c.curve.transform(c.t), c.expected, 2e-3);
    }
}

TEST(Curves, BackCurvesOvershootAndTheThreePointCurveIsContinuous) {
    EXPECT_NEAR(extreme(Curves::easeOutBack, true), 1.087, 2e-3);
    EXPECT_NEAR(extreme(Curves::easeInBack, false), -0.097, 2e-3);
    // No jump at the joint of the two segments, and monotonic overall.
    const auto& c = Curves::fastEaseInToSlowEaseOut;
    EXPECT_NEAR(c.transform(0.198 - 1e-6), c.transform(0.198 + 1e-6), 1e-4);
    double last = 0;
    for (int i = 1; i <= 1000; ++i) {
        const double v = c.transform(i / 1000.0);
        EXPECT_GE(v, last - 0.012) << i;  // the second segment dips to 0.989 and recovers
        last = v;
    }
    EXPECT_NEAR(Curves::linearToEaseOut.transform(0.5), 0.9, 0.05);
    EXPECT_LT(Curves::easeInToLinear.transform(0.5), 0.2);
    // Intervals clamp outside their range.
    EXPECT_EQ(Curves::linear.interval(0.1, 0.3, 1.0), 0.0);
    EXPECT_NEAR(Curves::linear.interval(0.65, 0.3, 1.0), 0.5, 1e-9);
    EXPECT_EQ(Curves::linear.interval(1.0, 0.0, 0.6), 1.0);
}

TEST(Spring, SnappySpringSettlesOnTimeAndSoftSpringsOvershoot) {
    const SpringSimulation snappy(kSnappySpring, 0.0, 1.0, 0.0);
    EXPECT_NEAR(snappy.x(0.412), 1.0, 1e-3);
    EXPECT_GT(std::abs(snappy.x(0.380) - 1.0), 1e-3);  // not yet within 0.1 % much earlier
    EXPECT_FALSE(snappy.isDone(0.45));
    EXPECT_TRUE(snappy.isDone(0.56));
    for (double t = 0; t < 1.0; t += 0.005) EXPECT_LE(snappy.x(t), 1.0 + 1e-9) << t;  // never overshoots

    const SpringSimulation soft({1, 100, 10}, 0.0, 1.0, 0.0);  // under-damped
    double peak = 0;
    for (double t = 0; t < 2.0; t += 0.001) peak = std::max(peak, soft.x(t));
    EXPECT_GT(peak, 1.1);
    EXPECT_NEAR(soft.x(5.0), 1.0, 1e-3);

    const SpringSimulation critical({1, 100, 20}, 0.0, 1.0, 0.0);
    const SpringSimulation over({1, 100, 40}, 0.0, 1.0, 0.0);
    for (double t = 0.01; t < 2.0; t += 0.01) {
        EXPECT_LE(critical.x(t), 1.0 + 1e-9);
        EXPECT_LT(over.x(t), critical.x(t)) << t;  // more damping, slower approach
    }
    // Velocity is the derivative of position in every case.
    for (const auto* s : {&snappy, &soft, &critical, &over}) {
        for (double t : {0.05, 0.2, 0.5}) {
            EXPECT_NEAR(s->dx(t), (s->x(t + 1e-6) - s->x(t - 1e-6)) / 2e-6, 1e-3);
        }
    }
    // Starting velocity is honoured.
    const SpringSimulation thrown({1, 100, 20}, 0.0, 0.0, 5.0);
    EXPECT_NEAR(thrown.dx(0), 5.0, 1e-9);
    EXPECT_GT(thrown.x(0.05), 0.0);
}

class ClockTest : public ::testing::Test {
protected:
    ClockTest() { clock.makeCurrent(); }
    // Qt starts its animation timer through queued calls.
    void letQtStart() {
        for (int i = 0; i < 5; ++i) QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(clock.isRunning());
    }
    void advance(std::chrono::milliseconds by) {
        scheduler.advance(by);
        clock.tick();
    }
    void expectQtFollowsTheClock() {
        QVariantAnimation qt;
        qt.setDuration(1000);
        qt.setStartValue(0.0);
        qt.setEndValue(100.0);
        qt.start();
        letQtStart();
        advance(0ms);
        advance(500ms);
        EXPECT_NEAR(qt.currentValue().toDouble(), 50.0, 2.0);
        advance(600ms);
        EXPECT_EQ(qt.state(), QAbstractAnimation::Stopped);
    }
    ManualScheduler scheduler;
    FrameClock clock{scheduler};
};

TEST_F(ClockTest, ControllerRunsFromWhereItIsAtTheFullRangeRate) {
    AnimationController controller(300ms, nullptr, &clock);
    std::vector<AnimationStatus> statuses;
    QObject::connect(&controller, &AnimationController::statusChanged, [&](AnimationStatus s) { statuses.push_back(s); });
    controller.forward();
    advance(150ms);
    EXPECT_NEAR(controller.value(), 0.5, 1e-9);
    controller.reverse();  // back from 0.5 takes 150 ms
    advance(75ms);
    EXPECT_NEAR(controller.value(), 0.25, 1e-9);
    advance(100ms);
    EXPECT_EQ(controller.value(), 0.0);
    EXPECT_FALSE(controller.isAnimating());
    EXPECT_EQ(statuses, (std::vector{AnimationStatus::forward, AnimationStatus::reverse, AnimationStatus::dismissed}));
    EXPECT_EQ(clock.tickerCount(), 0u);  // nothing asks for frames at rest
}

TEST_F(ClockTest, FramesComeFromTheSchedulerAndSpringRuns) {
    AnimationController controller(300ms, nullptr, &clock);
    int changes = 0;
    QObject::connect(&controller, &AnimationController::valueChanged, [&] { ++changes; });
    controller.animateWith(kSnappySpring, 1.0);
    scheduler.advance(400ms);  // frames every 16 ms, no explicit tick
    EXPECT_GE(changes, 20);
    EXPECT_NEAR(controller.value(), 1.0, 2e-3);
    scheduler.advance(200ms);
    EXPECT_EQ(controller.value(), 1.0);
    EXPECT_EQ(controller.status(), AnimationStatus::completed);
}

TEST_F(ClockTest, OneSwitchFinishesEveryAnimationIncludingQtOnes) {
    AnimationController a(300ms, nullptr, &clock), b(1000ms, nullptr, &clock);
    a.forward();
    b.animateWith({1, 100, 10}, 1.0);
    QVariantAnimation qt;
    qt.setDuration(5000);
    qt.setStartValue(0.0);
    qt.setEndValue(1.0);
    qt.start();
    letQtStart();
    advance(16ms);
    EXPECT_LT(a.value(), 1.0);
    clock.setAnimationsEnabled(false);
    EXPECT_EQ(a.value(), 1.0);
    EXPECT_EQ(b.value(), 1.0);
    EXPECT_EQ(qt.state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(qt.currentValue().toDouble(), 1.0);
    // Later runs end at once too.
    a.reverse();
    EXPECT_EQ(a.value(), 0.0);
    EXPECT_FALSE(a.isAnimating());
}

TEST_F(ClockTest, QtAnimationsFollowTheManualClock) { expectQtFollowsTheClock(); }

TEST_F(ClockTest, PausedClockDrawsNoFramesAndRepeatLoops) {
    AnimationController loop(1000ms, nullptr, &clock);
    loop.repeat(true);
    advance(1500ms);
    EXPECT_NEAR(loop.value(), 0.5, 1e-9);
    EXPECT_EQ(loop.status(), AnimationStatus::reverse);
    clock.setPaused(true);
    EXPECT_EQ(scheduler.pendingCount(), 0u);  // no frame is even scheduled
    advance(200ms);
    EXPECT_NEAR(loop.value(), 0.5, 1e-9);
    clock.setPaused(false);
    advance(0ms);
    EXPECT_NEAR(loop.value(), 0.3, 1e-9);  // time went on while nothing was drawn
}

}  // namespace
// Clocks made current in turn go in any order; whichever stays current is
// the one Qt's animations and current() follow.
TEST_F(ClockTest, ClocksGoingInAnyOrderHandQtBackToTheOneStillThere) {
    {
        // One made current later goes before the one after it.
        auto a = std::make_unique<FrameClock>(scheduler);
        a->makeCurrent();
        auto b = std::make_unique<FrameClock>(scheduler);
        b->makeCurrent();
        a.reset();
        b.reset();
        EXPECT_EQ(&FrameClock::current(), &clock);
        expectQtFollowsTheClock();
    }
    {
        // One made current again from further down the chain.
        auto a = std::make_unique<FrameClock>(scheduler);
        a->makeCurrent();
        auto b = std::make_unique<FrameClock>(scheduler);
        b->makeCurrent();
        a->makeCurrent();
        a.reset();
        EXPECT_EQ(&FrameClock::current(), b.get());
        b.reset();
        EXPECT_EQ(&FrameClock::current(), &clock);
        expectQtFollowsTheClock();
    }
}

}  // namespace tessarin
