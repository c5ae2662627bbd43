/*
 * Sets up how a scroll area scrolls, and runs an animated follow of its end. An update that turns
 * following on, or brings changed entries while it is on, queues a run; each animation frame then
 * moves the vertical bar toward its maximum at that moment. Bar actions and drags stop the run and
 * notify the owner, except between the start of following and the first completed run. The scroll
 * behaviour has to be applied before the follower is created, because drags are watched only if
 * the viewport already has a scroller.
 */
#include "widgets/scroll.h"

#include "common/curves.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QScroller>
#include <QScrollerProperties>
#include <QTimer>

namespace tessarin {

void ScrollBehavior::apply(QAbstractScrollArea* area, Qt::Orientation orientation, const ScrollBehaviorOptions& options) {
    const bool vertical = orientation == Qt::Vertical;
    area->setVerticalScrollBarPolicy(vertical && !options.hideBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (auto* bar = area->verticalScrollBar()) {
        bar->setProperty("thumbAlwaysVisible", options.thumbAlwaysVisible);
        bar->setProperty("trackAlwaysVisible", options.trackAlwaysVisible);
    }
    if (options.dragWithMouse) {
        QScroller::grabGesture(area->viewport(), QScroller::LeftMouseButtonGesture);
        if (options.clamping) {
            auto* scroller = QScroller::scroller(area->viewport());
            QScrollerProperties properties = scroller->scrollerProperties();
            properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                                       QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
            properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                                       QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
            scroller->setScrollerProperties(properties);
        }
    } else if (QScroller::hasScroller(area->viewport())) {
        QScroller::ungrabGesture(area->viewport());
    }
}

ScrollToEndBox::ScrollToEndBox(QAbstractScrollArea* area, std::function<void()> onCancel, FrameClock* clock)
    : QObject(area), area_(area), onCancel_(std::move(onCancel)),
      run_(new AnimationController(DurationTokens::scrollToEnd, this, clock)) {
    auto* bar = area->verticalScrollBar();
    connect(run_, &AnimationController::valueChanged, this, [this](double t) {
        if (!area_) return;
        auto* bar = area_->verticalScrollBar();
        moving_ = true;
        // With from_ at 100 and a maximum of 500, an eased value of 0.5 gives 300; if the maximum
        // has grown to 700 by that frame, it gives 400.
        bar->setValue(from_ + static_cast<int>((bar->maximum() - from_) * Curves::easeOut.transform(t)));
        moving_ = false;
    });
    connect(run_, &AnimationController::statusChanged, this, [this](AnimationStatus status) {
        // Only a completed run clears the flag, so a first run restarted by new entries still
        // ignores the user's scrolling.
        if (status == AnimationStatus::completed) fastToEnd_ = false;
    });
    // The bar's actions (the wheel included) and drags are the user's scrolling.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { userScrolled(); });
    if (QScroller::hasScroller(area->viewport())) {
        connect(QScroller::scroller(area->viewport()), &QScroller::stateChanged, this, [this](QScroller::State state) {
            if (state == QScroller::Dragging) userScrolled();
        });
    }
}

void ScrollToEndBox::update(bool follow, bool entriesChanged) {
    const bool was = follow_;
    follow_ = follow;
    if (!follow) return;
    if (!was) {
        fastToEnd_ = true;
        tryToEnd();
    } else if (entriesChanged) {
        tryToEnd();
    }
}

void ScrollToEndBox::tryToEnd() {
    // After the current event, once the owner's change is in. Lists lay out
    // new entries lazily, so the end is read again on every frame of the run
    // rather than once here.
    QTimer::singleShot(0, this, [this] {
        if (!area_) return;
        from_ = area_->verticalScrollBar()->value();
        // from_ must be read before this reset, since a value change to 0 puts the bar at from_.
        run_->setValue(0.0);
        run_->forward();
    });
}

void ScrollToEndBox::userScrolled() {
    if (moving_ || fastToEnd_) return;
    // follow_ stays as it is: until the owner answers with an update that turns following off,
    // changed entries start a new run.
    run_->stop();
    if (onCancel_) onCancel_();
}

}  // namespace tessarin
