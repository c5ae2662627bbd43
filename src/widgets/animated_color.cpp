/*
 * Computes the present colour from two end colours and a controller that runs from 0 to 1; a new
 * target moves the ends and restarts the run.
 */
#include "widgets/animated_color.h"

#include "common/animation_controller.h"
#include "common/colors.h"

namespace tessarin {

AnimatedColor::AnimatedColor(Target target, QObject* owner, FrameClock* clock)
    : QObject(owner), targetOf_(std::move(target)), controller_(new AnimationController(duration, this, clock)) {
    // Calls the target function during construction, so whatever it reads must be ready by then.
    from_ = to_ = targetOf_();
    controller_->setValue(1.0);
    connect(controller_, &AnimationController::valueChanged, this, &AnimatedColor::changed);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] { retarget(); });
}

QColor AnimatedColor::value() const {
    const double t = controller_->value();
    return t >= 1.0 ? to_ : ColorExtension::lerp(from_, to_, t);
}

bool AnimatedColor::isAnimating() const {
    return controller_->isAnimating();
}

void AnimatedColor::retarget(bool animate) {
    const QColor next = targetOf_();
    // An unchanged target lets a running move go on, but with animate false that move is cut short
    // at its end colour.
    if (next == to_ && (animate || !controller_->isAnimating())) return;
    // Must come before to_ and the controller change, as value() reads both; an interrupted move
    // then continues from the colour on screen.
    from_ = value();
    to_ = next;
    if (animate && from_ != to_) {
        controller_->setValue(0.0);
        controller_->forward();
    } else {
        controller_->setValue(1.0);
    }
    emit changed();
}

}  // namespace tessarin
