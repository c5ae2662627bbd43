#pragma once

#include "common/frame_clock.h"
#include "common/spring.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace tessarin {

enum class AnimationStatus { dismissed, forward, reverse, completed };

// A value from 0 to 1 moved over time on the FrameClock: forward and back by
// duration at a constant rate, or along a spring. Consumers apply their curve
// to value(). Every run starts from where the value is now.
class AnimationController final : public QObject {
    Q_OBJECT
public:
    explicit AnimationController(std::chrono::milliseconds duration, QObject* parent = nullptr,
                                 FrameClock* clock = nullptr);
    ~AnimationController() override;

    [[nodiscard]] double value() const { return value_; }
    // Jumps without animating; stops a run.
    void setValue(double value);
    [[nodiscard]] AnimationStatus status() const { return status_; }
    [[nodiscard]] bool isAnimating() const { return ticker_ != 0; }
    [[nodiscard]] std::chrono::milliseconds duration() const { return duration_; }
    void setDuration(std::chrono::milliseconds duration) { duration_ = duration; }
    // Moving toward 1 (forward or completed).
    [[nodiscard]] bool isForwardOrCompleted() const {
        return status_ == AnimationStatus::forward || status_ == AnimationStatus::completed;
    }

    // To 1 / to 0 at the rate of the full range per duration.
    void forward();
    void reverse();
    void animateTo(double target);
    // Endless: 0 to 1 and over again, or back and forth.
    void repeat(bool reverseEachTime = false);
    // Along a spring from the present value and velocity-free start to target.
    void animateWith(const SpringDescription& spring, double target, double velocity = 0.0);
    void stop();

    // The clock this controller runs on.
    [[nodiscard]] FrameClock& clock() const { return *clock_; }

signals:
    void valueChanged(double value);
    void statusChanged(tessarin::AnimationStatus status);

private:
    enum class Mode { none, tween, repeat, spring };
    void run(Mode mode);
    void onFrame(qint64 time);
    void setStatus(AnimationStatus status);
    void finish(double endValue);

    FrameClock* clock_;
    std::chrono::milliseconds duration_;
    double value_ = 0.0;
    AnimationStatus status_ = AnimationStatus::dismissed;
    FrameClock::TickerId ticker_ = 0;
    Mode mode_ = Mode::none;
    qint64 startTime_ = 0;
    double from_ = 0.0, to_ = 0.0;
    double runMs_ = 0.0;
    bool repeatReverse_ = false;
    bool repeatUp_ = true;
    std::optional<SpringSimulation> spring_;
};

}  // namespace tessarin
