/*
 * Moves between two children with two controllers: progress_ drives position and opacity and sets
 * which child is on top, while sizeRun_ drives the height reported by sizeHint(). They are
 * separate because a reversal midway lets progress_ turn back from where it is, whereas the height
 * starts a new run from its present value. applyFrame() derives geometry, visibility, stacking and
 * input from the controllers, so it can be called at any time.
 */
#include "widgets/animated_cross_slide.h"

#include "common/curves.h"

#include <cmath>

namespace tessarin {

AnimatedCrossSlide::AnimatedCrossSlide(QWidget* first, QWidget* second, CrossSlideState state, QWidget* parent,
                                       FrameClock* clock)
    : QWidget(parent), state_(state), first_(new TransformHost(first, this)), second_(new TransformHost(second, this)),
      progress_(new AnimationController(kStyle.duration, this, clock)),
      sizeRun_(new AnimationController(kStyle.duration, this, clock)) {
    progress_->setValue(state == CrossSlideState::showSecond ? 1.0 : 0.0);
    sizeRun_->setValue(1.0);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(progress_, &AnimationController::valueChanged, this, &AnimatedCrossSlide::applyFrame);
    // The top child depends on the direction as well as the value, so a status change needs a new
    // frame too.
    connect(progress_, &AnimationController::statusChanged, this, &AnimatedCrossSlide::applyFrame);
    connect(sizeRun_, &AnimationController::valueChanged, this, [this] { updateGeometry(); });
    applyFrame();
}

// Goes by direction, not by position: the child being moved to is on top from the start of the
// run.
bool AnimatedCrossSlide::firstOnTop() const {
    return !progress_->isForwardOrCompleted();
}

void AnimatedCrossSlide::setCrossSlideState(CrossSlideState state) {
    if (state == state_) return;
    state_ = state;
    // Must be read before either controller changes, because sizeHint() depends on both. Halfway
    // from 100 to 200 it gives 150, and a reversal then starts from 150 without a jump.
    fromHeight_ = sizeHint().height();
    sizeRun_->setValue(0.0);
    sizeRun_->forward();
    if (state == CrossSlideState::showSecond) progress_->forward();
    else progress_->reverse();
    applyFrame();
}

int AnimatedCrossSlide::childHeight(const TransformHost* host) const {
    // Before the first layout the width may be 0, so the child's preferred width stands in.
    const int w = width() > 0 ? width() : host->sizeHint().width();
    return host->hasHeightForWidth() ? host->heightForWidth(w) : host->sizeHint().height();
}

QSize AnimatedCrossSlide::sizeHint() const {
    const TransformHost* top = firstOnTop() ? first_ : second_;
    const int target = childHeight(top);
    const double k = sizeRun_->value();
    const int height = static_cast<int>(std::lround(fromHeight_ + (target - fromHeight_) * k));
    const int w = std::max(first_->sizeHint().width(), second_->sizeHint().width());
    return {w, k >= 1.0 ? target : height};
}

void AnimatedCrossSlide::resizeEvent(QResizeEvent*) {
    applyFrame();
}

void AnimatedCrossSlide::applyFrame() {
    const double t = progress_->value();
    const double e = Curves::easeOut.transform(t);
    const bool firstTop = firstOnTop();
    // The top child sets the size; the lower one is pinned to the top edge and both sides.
    first_->setGeometry(0, 0, width(), firstTop ? height() : std::max(height(), childHeight(first_)));
    second_->setGeometry(0, 0, width(), firstTop ? std::max(height(), childHeight(second_)) : height());

    ChildTransform a;
    // At t = 0.25 the first child has opacity 0.75 and translation -0.25. The second uses the
    // eased value for both.
    a.opacity = 1.0 - t;
    a.translation = QPointF(-t, 0);
    ChildTransform b;
    b.opacity = e;
    b.translation = QPointF(1.0 - e, 0);
    first_->setChildTransform(a);
    second_->setChildTransform(b);
    // Fully transparent children draw nothing and take no input.
    first_->setVisible(a.opacity > 0.0);
    second_->setVisible(b.opacity > 0.0);
    (firstTop ? first_ : second_)->raise();
    // The lower child never takes the pointer or keyboard focus.
    first_->setAttribute(Qt::WA_TransparentForMouseEvents, !firstTop);
    second_->setAttribute(Qt::WA_TransparentForMouseEvents, firstTop);
    if (auto* child = (firstTop ? second_ : first_)->child(); child && child->hasFocus()) child->clearFocus();
    updateGeometry();
}

}  // namespace tessarin
