/*
 * Turns two kinds of input into one refreshRequested signal: wheel events, grouped into gestures
 * by a timer, and left-button drags, watched through an event filter on the viewport. Each kind
 * takes its permission to ask when the gesture begins, only if the content then stands at its top,
 * and spends it on the first request. Asking does not show the spinner; that follows setRefreshing
 * alone.
 */
#include "accel/views/kit/pull_to_refresh.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "common/scheduler.h"
#include "widgets/scroll.h"

#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace tessarin {

PullToRefreshArea::PullToRefreshArea(Scheduler& scheduler, QWidget* parent)
    : QScrollArea(parent), scheduler_(scheduler),
      spinner_(new AuthSpinner(kSpinnerSize, 3, [] { return AppColors::textPrimary(); }, this)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The pull is our own drag; the scroller's gesture would swallow it.
    ScrollBehaviorOptions options;
    options.dragWithMouse = false;
    ScrollBehavior::apply(this, Qt::Vertical, options);
    viewport()->installEventFilter(this);
    // The page's own colour shows through, whatever the toolkit's palette.
    viewport()->setAutoFillBackground(false);
    spinner_->hide();
}

PullToRefreshArea::~PullToRefreshArea() {
    // The scheduler is held by reference and used even here, so it must outlive the area.
    if (gestureTimer_ != 0) scheduler_.cancel(gestureTimer_);
}

// Content too short to scroll has an empty range, so it counts as being at the top all the time.
bool PullToRefreshArea::atTop() const { return verticalScrollBar()->value() <= verticalScrollBar()->minimum(); }

void PullToRefreshArea::setRefreshing(bool refreshing) {
    refreshing_ = refreshing;
    spinner_->setVisible(refreshing);
    // The spinner is a child of the area, not of the content: it stays put while the content
    // scrolls, but has to lie above the viewport to be seen.
    if (refreshing) spinner_->raise();
}

void PullToRefreshArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    spinner_->move((width() - kSpinnerSize) / 2, kSpinnerTop);
}

void PullToRefreshArea::endWheelGesture() {
    gestureTimer_ = 0;
    wheelGesture_ = false;
    wheelMayAsk_ = false;
}

void PullToRefreshArea::wheelEvent(QWheelEvent* event) {
    // A wheel that reports no phases starts a new gesture only after the timer has cleared
    // wheelGesture_.
    const bool begins = !wheelGesture_ || event->phase() == Qt::ScrollBegin;
    if (begins) {
        wheelGesture_ = true;
        wheelMayAsk_ = atTop();
    }
    const int dy = event->pixelDelta().y() != 0 ? event->pixelDelta().y() : event->angleDelta().y();
    const bool upward = dy > 0 && !event->inverted();
    // Judged before the base class scrolls, so the turn that brings the content to the top does
    // not itself ask.
    if (upward && wheelMayAsk_ && atTop()) {
        wheelMayAsk_ = false;  // once per gesture
        emit refreshRequested();
    } else if (!atTop() || dy < 0) {
        // A gesture that moved the content no longer asks, even back at the top.
        wheelMayAsk_ = false;
    }
    QScrollArea::wheelEvent(event);
    if (event->phase() == Qt::ScrollEnd) {
        if (gestureTimer_ != 0) scheduler_.cancel(gestureTimer_);
        endWheelGesture();
        return;
    }
    // Each event puts off the end of the gesture: with a gap of 300 ms, events at 0, 200 and 400
    // ms are one gesture, over at 700 ms.
    if (gestureTimer_ != 0) scheduler_.cancel(gestureTimer_);
    QPointer<PullToRefreshArea> self(this);
    gestureTimer_ = scheduler_.schedule(kGestureGap, [self] {
        if (self) self->endWheelGesture();
    });
}

bool PullToRefreshArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport()) return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            pressY_ = mouse->position().y();
            dragMayAsk_ = atTop();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Pressed at y 10, the drag asks once it reaches y 74.
        if (pressY_ && dragMayAsk_ && atTop() && mouse->position().y() - *pressY_ >= kDragThreshold) {
            dragMayAsk_ = false;
            emit refreshRequested();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        pressY_.reset();
        dragMayAsk_ = false;
        break;
    default: break;
    }
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace tessarin
