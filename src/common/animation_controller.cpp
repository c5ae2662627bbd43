/*
 * Moves a value over time by recomputing it on each clock frame from the time since the run began,
 * so late or skipped frames add no error. Every run first stops the one before, sets its start and
 * status, and registers a ticker through run(). onFrame() works out the value for the current
 * mode, and finish() ends tweens and springs on their exact end value. With animations disabled, a
 * tween or spring goes straight to finish().
 */
#include "common/animation_controller.h"

#include <algorithm>
#include <cmath>

namespace tessarin {

// The clock is kept as a bare pointer and used again in the destructor, so it must outlive the
// controller.
AnimationController::AnimationController(std::chrono::milliseconds duration, QObject* parent, FrameClock* clock)
    : QObject(parent), clock_(clock ? clock : &FrameClock::current()), duration_(duration) {}

AnimationController::~AnimationController() {
    if (ticker_) clock_->removeTicker(ticker_);
}

// The value is not clamped. Strictly between 0 and 1 the status stays as it was, so after an
// interrupted forward() it still reads forward.
void AnimationController::setValue(double value) {
    stop();
    const double old = value_;
    value_ = value;
    setStatus(value_ >= 1.0 ? AnimationStatus::completed
              : value_ <= 0.0 ? AnimationStatus::dismissed
                              : status_);
    if (old != value_) emit valueChanged(value_);
}

void AnimationController::forward() {
    animateTo(1.0);
}

void AnimationController::reverse() {
    animateTo(0.0);
}

void AnimationController::animateTo(double target) {
    stop();
    from_ = value_;
    to_ = target;
    // The rate is constant, so the time shrinks with the distance: 0.25 to 1 at a duration of 200
    // ms takes 150 ms. A value already at the target gives 0 and finishes at once.
    runMs_ = std::abs(to_ - from_) * static_cast<double>(duration_.count());
    setStatus(to_ >= from_ ? AnimationStatus::forward : AnimationStatus::reverse);
    if (runMs_ <= 0.0 || !clock_->animationsEnabled()) {
        finish(to_);
        return;
    }
    run(Mode::tween);
}

void AnimationController::repeat(bool reverseEachTime) {
    stop();
    repeatReverse_ = reverseEachTime;
    repeatUp_ = true;
    from_ = value_;
    setStatus(AnimationStatus::forward);
    if (!clock_->animationsEnabled()) return;  // a still frame instead of endless motion
    run(Mode::repeat);
}

void AnimationController::animateWith(const SpringDescription& spring, double target, double velocity) {
    stop();
    spring_.emplace(spring, value_, target, velocity);
    to_ = target;
    setStatus(target >= value_ ? AnimationStatus::forward : AnimationStatus::reverse);
    if (!clock_->animationsEnabled()) {
        finish(target);
        return;
    }
    run(Mode::spring);
}

// Leaves value and status as they are. finish() gets here from inside the ticker's own callback,
// so the clock must allow a ticker to be removed during its frame.
void AnimationController::stop() {
    if (ticker_) clock_->removeTicker(ticker_);
    ticker_ = 0;
    mode_ = Mode::none;
}

void AnimationController::run(Mode mode) {
    mode_ = mode;
    startTime_ = clock_->now();
    ticker_ = clock_->addTicker([this](qint64 time) { onFrame(time); });
}

void AnimationController::onFrame(qint64 time) {
    if (!clock_->animationsEnabled() && mode_ != Mode::repeat) {
        finish(mode_ == Mode::spring ? spring_->end() : to_);
        return;
    }
    const double elapsed = static_cast<double>(time - startTime_);
    switch (mode_) {
    case Mode::none: return;
    case Mode::tween: {
        if (elapsed >= runMs_) {
            finish(to_);
            return;
        }
        value_ = from_ + (to_ - from_) * (elapsed / runMs_);
        emit valueChanged(value_);
        return;
    }
    case Mode::spring: {
        const double seconds = elapsed / 1000.0;
        if (spring_->isDone(seconds)) {
            finish(spring_->end());
            return;
        }
        value_ = spring_->x(seconds);
        emit valueChanged(value_);
        return;
    }
    case Mode::repeat: {
        // At least 1 ms, so a zero duration cannot cause a division by zero.
        const double period = static_cast<double>(std::max<std::int64_t>(1, duration_.count()));
        const double start = from_ * period;  // resume from the present value
        // From 0.25 with a period of 1000 ms, 1000 ms of running gives position 1.25: that is 0.25
        // when starting over, or 0.75 on the way down when going back and forth.
        const double position = (elapsed + start) / period;
        if (repeatReverse_) {
            const double cycle = std::fmod(position, 2.0);
            const bool up = cycle < 1.0;
            value_ = up ? cycle : 2.0 - cycle;
            if (up != repeatUp_) {
                repeatUp_ = up;
                setStatus(up ? AnimationStatus::forward : AnimationStatus::reverse);
            }
        } else {
            value_ = std::fmod(position, 1.0);
        }
        emit valueChanged(value_);
        return;
    }
    }
}

void AnimationController::finish(double endValue) {
    stop();
    const bool changed = value_ != endValue;
    value_ = endValue;
    if (changed) emit valueChanged(value_);
    // A run that ends strictly inside the range takes its status from its direction: 0.8 to 0.3
    // ends dismissed, 0.3 to 0.8 completed.
    if (status_ == AnimationStatus::reverse && value_ <= 0.0) setStatus(AnimationStatus::dismissed);
    else if (value_ >= 1.0) setStatus(AnimationStatus::completed);
    else if (value_ <= 0.0) setStatus(AnimationStatus::dismissed);
    else setStatus(status_ == AnimationStatus::reverse ? AnimationStatus::dismissed : AnimationStatus::completed);
}

void AnimationController::setStatus(AnimationStatus status) {
    if (status_ == status) return;
    status_ = status;
    emit statusChanged(status_);
}

}  // namespace tessarin
