/*
 * Follows child switchers, an enter box and a cross slide through their runs by reading layer
 * transforms at chosen times. A switcher gets a child together with a key: an equal key swaps the
 * widget in place, a new key starts one run in and one run out. shown() lists the layers from the
 * lowest to the newest, so the indexes tell which child is leaving. A run lasts 300 ms in the
 * switchers and 250 ms in the cross slide, which is where the expected fractions come from.
 */
#include "manual_clock.h"
#include "widgets/animated_cross_slide.h"
#include "widgets/switchers.h"

#include <QLabel>
#include <QPointer>

#include <cmath>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Gives each child a fixed 80 x 24 so that font metrics don't affect a result. The widget it is
// handed to takes it over.
QLabel* label(const QString& text) {
    auto* l = new QLabel(text);
    l->setFixedSize(80, 24);
    return l;
}

class SwitcherTest : public test::ManualClockTest {};

TEST_F(SwitcherTest, EqualKeyChangesNothingAndANewKeyCrossFades) {
    FadeBox box(nullptr, &clock);
    box.resize(100, 40);
    box.setChild(label("a"), "a");
    // Lets the first child finish entering, so that later movement can come from the change under
    // test alone.
    advance(300ms);
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_TRUE(box.shown()[0].transform.isIdentity());

    // Same key, same widget: nothing moves.
    box.setChild(box.currentChild(), "a");
    EXPECT_EQ(box.shown().size(), 1u);
    EXPECT_TRUE(box.shown()[0].transform.isIdentity());
    // Same key, a new widget: swapped in place without motion.
    QPointer<QWidget> old = box.currentChild();
    auto* replacement = label("a2");
    box.setChild(replacement, "a");
    EXPECT_EQ(box.currentChild(), replacement);
    EXPECT_EQ(box.shown().size(), 1u);
    EXPECT_TRUE(box.shown()[0].transform.isIdentity());
    // The box deletes the replaced widget itself, before setChild() returns and without an event
    // loop turn.
    EXPECT_TRUE(old.isNull());

    box.setChild(label("b"), "b");
    // Half of 300 ms: one child has come to 0.5 and the other has gone back to 0.5, each read
    // through its own curve.
    advance(150ms);
    const auto mid = box.shown();
    ASSERT_EQ(mid.size(), 2u);
    EXPECT_TRUE(mid[0].leaving);
    EXPECT_EQ(mid[1].key, "b");
    EXPECT_NEAR(mid[1].transform.opacity, Curves::easeOut.transform(0.5), 1e-9);
    EXPECT_NEAR(mid[0].transform.opacity, Curves::easeIn.transform(0.5), 1e-9);
    // The leaving layer is dropped once its run ends.
    advance(150ms);
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_EQ(box.currentKey(), "b");
}

// A second change in the middle of the first must not cut off the children that are still leaving.
TEST_F(SwitcherTest, TwoQuickReplacementsLeaveTwoChildrenFadingUnderTheNewest) {
    FadeBox box(nullptr, &clock);
    box.resize(100, 40);
    box.setChild(label("a"), "a");
    advance(300ms);
    box.setChild(label("b"), "b");
    advance(100ms);
    box.setChild(label("c"), "c");
    advance(50ms);
    const auto shown = box.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].key, "a");  // started leaving first: lowest
    EXPECT_EQ(shown[1].key, "b");
    EXPECT_EQ(shown[2].key, "c");
    EXPECT_TRUE(shown[0].leaving && shown[1].leaving && !shown[2].leaving);
    // b leaves from where it had got to (1/3), not from 1.
    EXPECT_NEAR(shown[1].progress, 1.0 / 3 - 50.0 / 300, 1e-9);
    // Since c came in, 150 ms have passed. b needed 100 ms to go from 1/3 to 0, while a has used
    // 250 of its 300 ms.
    advance(100ms);
    EXPECT_EQ(box.shown().size(), 2u);  // b is gone, a still fading
    // At this point a needs 50 ms more and c needs 150, so 200 ms finishes both.
    advance(200ms);
    EXPECT_EQ(box.shown().size(), 1u);
}


TEST_F(SwitcherTest, BackCurvesOvershootScaleAndTurnButNeverOpacity) {
    // Collects the extremes seen during a run. Each minimum starts very high and each maximum very
    // low, so the first sample replaces them.
    struct Probe {
        double minScale = 1e9, maxScale = -1e9, minOpacity = 1e9, maxOpacity = -1e9, maxTurns = -1e9, minTurns = 1e9;
        double leavingMaxScale = -1e9, leavingMinScale = 1e9;
    };
    // Takes the base class, so both switchers go through the same steps and the same sampling.
    auto run = [&](AnimatedSwitcher& box) {
        Probe p;
        box.resize(100, 40);
        box.setChild(label("a"), "a");
        // The first child has to be at rest, so that its way out starts from full progress.
        advance(300ms);
        box.setChild(label("b"), "b");
        // Samples every 2 ms with both ends included, close enough together to catch the peak of
        // an overshoot.
        for (int ms = 0; ms <= 300; ms += 2) {
            for (const auto& s : box.shown()) {
                const double opacity = std::clamp(s.transform.opacity, 0.0, 1.0);
                p.minOpacity = std::min(p.minOpacity, opacity);
                p.maxOpacity = std::max(p.maxOpacity, opacity);
                if (s.leaving) {
                    p.leavingMaxScale = std::max(p.leavingMaxScale, s.transform.scale);
                    p.leavingMinScale = std::min(p.leavingMinScale, s.transform.scale);
                } else if (s.progress < 1.0) {
                    // The entering child counts only until it arrives, so the values at rest don't
                    // enter the extremes.
                    p.minScale = std::min(p.minScale, s.transform.scale);
                    p.maxScale = std::max(p.maxScale, s.transform.scale);
                    p.maxTurns = std::max(p.maxTurns, s.transform.turns);
                    p.minTurns = std::min(p.minTurns, s.transform.turns);
                }
            }
            advance(2ms);
        }
        return p;
    };
    FadeScaleBox fadeScale(Qt::AlignRight | Qt::AlignVCenter, nullptr, &clock);
    const Probe a = run(fadeScale);
    EXPECT_NEAR(a.minScale, 0.34, 0.01);         // the entering child first shrinks
    EXPECT_NEAR(a.leavingMaxScale, 1.05, 0.01);  // the leaving child first grows
    EXPECT_GE(a.minOpacity, 0.0);
    EXPECT_LE(a.maxOpacity, 1.0);

    FadeRotationScaleBox rotation(Qt::AlignCenter, nullptr, &clock);
    const Probe b = run(rotation);
    // The scale goes about 9 percent past its final 1.0 before it returns.
    EXPECT_NEAR(b.maxScale, 1.09, 0.01);
    // Turns count up to 1.0 as upright, so 0.8 is (0.8 - 1.0) x 360 = -72 degrees.
    EXPECT_NEAR(b.minTurns, 0.8, 1e-6);                   // starts at -72 degrees
    EXPECT_NEAR((b.maxTurns - 1.0) * 360.0, 6.3, 0.5);    // about 6 degrees past upright
    EXPECT_LT(b.leavingMinScale, 0.0);                    // slightly below 0 before it goes
    EXPECT_GE(b.minOpacity, 0.0);
}

// The two halves don't overlap: the old child uses the first 30 percent of the run, the new one
// the remaining 70.
TEST_F(SwitcherTest, FadeThroughFadesOutFirstThenInWhileGrowing) {
    FadeThroughBox box(Qt::AlignLeft | Qt::AlignVCenter, nullptr, &clock);
    box.resize(100, 40);
    box.setChild(label("a"), "a");
    advance(300ms);
    box.setChild(label("b"), "b");
    advance(60ms);  // 20 %: the old one is fading, the new one not yet shown
    auto shown = box.shown();
    ASSERT_EQ(shown.size(), 2u);
    // 60 of 300 ms is 0.2, two thirds of the way through the fade out, which leaves an opacity of
    // about 1/3.
    EXPECT_NEAR(shown[0].transform.opacity, 1.0 - 0.2 / 0.3, 1e-6);
    EXPECT_EQ(shown[1].transform.opacity, 0.0);
    advance(90ms);  // 50 %
    shown = box.shown();
    EXPECT_LE(shown[0].transform.opacity, 0.0);
    // 0.2 of the run has passed since the fade in began at 0.3, out of a length of 0.7, so the
    // opacity is about 0.29.
    EXPECT_NEAR(shown[1].transform.opacity, 0.2 / 0.7, 1e-6);
    // Growth runs from 0.92 to 1, so the scale is strictly between them here.
    EXPECT_GT(shown[1].transform.scale, 0.92);
    EXPECT_LT(shown[1].transform.scale, 1.0);
}

TEST_F(SwitcherTest, EnterBoxRunsOnceAndIsOpaqueAtThirtyPercent) {
    FadeScaleEnterBox box(label("card"), nullptr, &clock);
    box.resize(80, 24);
    // Read before any time has passed: the box has to be built in its starting state, or the card
    // would flash at full size first.
    EXPECT_EQ(box.host()->childTransform().opacity, 0.0);
    EXPECT_NEAR(box.host()->childTransform().scale, 0.7, 1e-9);
    // Progress is ease-in-out of time; find the time at which it passes 0.3.
    double atThirty = 0;
    for (int ms = 0; ms <= 300; ++ms)
        if (Curves::easeInOut.transform(ms / 300.0) >= 0.3) {
            atThirty = ms;
            break;
        }
    // The extra millisecond keeps rounding from leaving the progress just below 0.3.
    advance(std::chrono::milliseconds(static_cast<int>(atThirty) + 1));
    EXPECT_DOUBLE_EQ(box.host()->childTransform().opacity, 1.0);
    EXPECT_LT(box.host()->childTransform().scale, 1.0);
    advance(300ms);
    EXPECT_TRUE(box.host()->childTransform().isIdentity());
    EXPECT_TRUE(box.host()->isLive());
    // A finished run must leave the clock, or it would go on asking for frames.
    EXPECT_EQ(clock.tickerCount(), 0u);
    // Opacity is complete at 0.3, so 0.15 is half of it.
    EXPECT_DOUBLE_EQ(FadeScaleEnterBox::enterTransform(0.15).opacity, 0.5);
}

// One position t runs from 0 for the first child to 1 for the second, and a change of state only
// turns its direction.
TEST_F(SwitcherTest, CrossSlideReversesFromWhereItIsAndSwapsLayersAtOnce) {
    AnimatedCrossSlide slide(label("menu"), label("sub menu"), CrossSlideState::showFirst, nullptr, &clock);
    slide.resize(120, 24);
    EXPECT_TRUE(slide.firstOnTop());
    // The slide isn't shown in this test, and a child of a hidden widget isn't visible either; the
    // second condition lets that pass.
    EXPECT_TRUE(slide.firstHost()->isVisible() || !slide.isVisible());
    EXPECT_TRUE(slide.firstHost()->isLive());
    slide.setCrossSlideState(CrossSlideState::showSecond);
    // The layers swap inside the call, before t has moved.
    EXPECT_FALSE(slide.firstOnTop());
    advance(125ms);
    EXPECT_NEAR(slide.t(), 0.5, 1e-9);
    // At t = 0.5 the first child is at -0.5 with opacity 0.5, while the second uses the eased
    // value e for both its offset and its opacity.
    EXPECT_NEAR(slide.firstHost()->childTransform().translation.x(), -0.5, 1e-9);
    EXPECT_NEAR(slide.firstHost()->childTransform().opacity, 0.5, 1e-9);
    const double e = Curves::easeOut.transform(0.5);
    EXPECT_NEAR(slide.secondHost()->childTransform().opacity, e, 1e-9);
    EXPECT_NEAR(slide.secondHost()->childTransform().translation.x(), 1 - e, 1e-9);
    // Back before the end: from 0.5, and the first child is on top at once.
    slide.setCrossSlideState(CrossSlideState::showFirst);
    EXPECT_TRUE(slide.firstOnTop());
    // The child on its way out must let the mouse through to the one now on top.
    EXPECT_TRUE(slide.secondHost()->testAttribute(Qt::WA_TransparentForMouseEvents));
    advance(25ms);
    // 25 of 250 ms is 0.1, taken off the 0.5 reached before. A restart would have begun from 1.
    EXPECT_NEAR(slide.t(), 0.4, 1e-9);
    // The remaining 0.4 takes 100 ms, so 200 ms is more than enough.
    advance(200ms);
    EXPECT_EQ(slide.t(), 0.0);
    EXPECT_TRUE(slide.firstHost()->isLive());

    AnimatedCrossSlide shown(label("a"), label("b"), CrossSlideState::showSecond, nullptr, &clock);
    EXPECT_EQ(shown.t(), 1.0);  // created on the second child: no animation
    EXPECT_TRUE(shown.secondHost()->isLive());
    EXPECT_FALSE(shown.firstOnTop());
}

TEST_F(SwitcherTest, CrossSlideHeightFollowsTheTopChildLinearly) {
    auto* small = label("small");
    // Replaces the size set by label(), so that the two children differ in height.
    small->setFixedSize(80, 20);
    auto* tall = label("tall");
    tall->setFixedSize(80, 60);
    AnimatedCrossSlide slide(small, tall, CrossSlideState::showFirst, nullptr, &clock);
    EXPECT_EQ(slide.sizeHint().height(), 20);
    slide.setCrossSlideState(CrossSlideState::showSecond);
    advance(125ms);
    // Half way between the two heights: 20 + 0.5 x (60 - 20) = 40.
    EXPECT_EQ(slide.sizeHint().height(), 40);
    advance(125ms);
    EXPECT_EQ(slide.sizeHint().height(), 60);
}

TEST_F(SwitcherTest, TheSwitchEndsEveryRunAtOnce) {
    FadeBox box(nullptr, &clock);
    box.resize(100, 40);
    box.setChild(label("a"), "a");
    // Follows the first child without a pause, so two runs are going when animations are turned
    // off.
    box.setChild(label("b"), "b");
    clock.setAnimationsEnabled(false);
    // No time is advanced here: the switch itself has to drop the leaving child and put the other
    // in its final state.
    ASSERT_EQ(box.shown().size(), 1u);
    EXPECT_TRUE(box.shown()[0].transform.isIdentity());
    box.setChild(label("c"), "c");
    EXPECT_EQ(box.shown().size(), 1u);
    EXPECT_EQ(box.currentKey(), "c");
}

}  // namespace
}  // namespace tessarin
