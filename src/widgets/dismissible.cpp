/*
 * Plays a row's removal: one controller runs from 0 to 1 and moves or fades the child while the
 * row's reported height shrinks. setDismiss starts the run, value changes go through applyFrame,
 * and the completed status leads to finished, which calls the owner's callback. The size hints and
 * the host's placement read the controller's value directly, so no separate height has to be kept
 * in step.
 */
#include "widgets/dismissible.h"

#include "common/curves.h"

#include <QPointer>

#include <cmath>

namespace tessarin {

ExternalDismissible::ExternalDismissible(QWidget* child, ExternalDismissibleEffect effect, QWidget* parent,
                                         FrameClock* clock)
    : QWidget(parent), effect_(effect), host_(new TransformHost(child, this)),
      controller_(new AnimationController(kStyle.duration, this, clock)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(controller_, &AnimationController::valueChanged, this, &ExternalDismissible::applyFrame);
    connect(controller_, &AnimationController::statusChanged, this, [this](AnimationStatus status) {
        if (status == AnimationStatus::completed) finished();
    });
}

void ExternalDismissible::setDismiss(bool dismiss) {
    const bool became = dismiss && !dismiss_;
    dismiss_ = dismiss;
    if (became) start();
}

void ExternalDismissible::start() {
    // Nothing here runs the controller back, so a row that has reached 1 stays collapsed and
    // setting dismiss off and on again does not replay it.
    if (dismissing_ || controller_->value() >= 1.0) return;
    dismissing_ = true;
    controller_->forward();
}

double ExternalDismissible::heightFactor() const {
    const double t = controller_->value();
    const double begin = effect_ == ExternalDismissibleEffect::normal ? kStyle.normalCollapseBegin
                                                                      : kStyle.resizeCollapseBegin;
    return 1.0 - Curves::standard.interval(t, begin, 1.0);
}

void ExternalDismissible::applyFrame() {
    const double t = controller_->value();
    ChildTransform transform;
    if (effect_ == ExternalDismissibleEffect::normal) {
        transform.translation = QPointF(Curves::standard.interval(t, 0.0, 1.0), 0);
    } else {
        transform.opacity = 1.0 - Curves::standard.interval(t, 0.0, kStyle.resizeFadeEnd);
    }
    host_->setChildTransform(transform);
    updateGeometry();
    // Called by hand, as the argument is ignored: a frame need not change the row's size, yet the
    // host must switch to its full height once the run has begun.
    resizeEvent(nullptr);
}

void ExternalDismissible::finished() {
    applyFrame();
    QPointer<ExternalDismissible> self(this);
    if (onDismiss_) {
        auto onDismiss = onDismiss_;  // the callback may delete this row
        onDismiss();
    }
    // If the callback deleted the row, self is null and the member no longer exists.
    if (self) dismissing_ = false;
}

QSize ExternalDismissible::sizeHint() const {
    const QSize hint = host_->sizeHint();
    return {hint.width(), static_cast<int>(std::ceil(hint.height() * heightFactor()))};
}

QSize ExternalDismissible::minimumSizeHint() const {
    const QSize hint = host_->minimumSizeHint();
    return {hint.width(), static_cast<int>(std::ceil(hint.height() * heightFactor()))};
}

void ExternalDismissible::resizeEvent(QResizeEvent*) {
    // The child keeps its full height, centred, while the row's clip shrinks.
    const int full = controller_->value() > 0.0 ? host_->sizeHint().height() : height();
    // With a full height of 100 and a row shrunk to 40 the host sits at y = -30, so 30 pixels are
    // cut off at the top and 30 at the bottom.
    host_->setGeometry(0, (height() - full) / 2, width(), full);
}

}  // namespace tessarin
