/*
 * Draws a segmented bar with a thumb that slides behind the highlighted label, and turns mouse and
 * touch input into choices. Input goes through pointerDown, pointerMove and pointerUp, which tell
 * a tap from a drag and call the onDrag and onTap methods. These change pressed_ and highlighted_,
 * and updateSegments starts the tweens that follow from them; the tweens ask for repaints, and
 * paintEvent works out positions from their current values. value_ is the owner's choice, set
 * through setValue, while highlighted_ is where the thumb goes and can run ahead of it during a
 * drag.
 */
#include "widgets/tab_bar.h"

#include "common/spring.h"
#include "widgets/superellipse.h"
#include "widgets/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace tessarin {

Tween::Tween(double value, std::chrono::milliseconds duration, Curve curve, QObject* owner, FrameClock* clock)
    : from_(value), to_(value), curve_(curve), controller_(new AnimationController(duration, owner, clock)) {
    // The controller runs from 0 to 1 and value() maps that onto from_ and to_, so starting at 1
    // means a new tween rests at its value.
    controller_->setValue(1.0);
}

double Tween::value() const {
    return from_ + (to_ - from_) * curve_.transform(controller_->value());
}

void Tween::animateTo(double target) {
    // updateSegments calls this at each pointer move, so an unchanged target must not restart the
    // run.
    if (target == to_) return;
    from_ = value();
    to_ = target;
    controller_->setValue(0.0);
    controller_->forward();
}

// Unlike animateTo, this restarts even for the same target, so updateSegments keeps a flag to
// avoid repeated calls. The linear curve stays in place for later runs too.
void Tween::springTo(double target) {
    // Read before the target, curve and controller change: the new run starts where the old one
    // stands, without a jump.
    from_ = value();
    to_ = target;
    curve_ = Curves::linear;  // the spring is the curve
    controller_->setValue(0.0);
    controller_->animateWith(kSnappySpring, 1.0);
}

// Divides the width left after the separators: 302 with 3 segments and separators of 1 gives 100
// each. A segment grows beyond its share of minWidth to hold the widest label, but not beyond its
// share of maxWidth. A count of 0 is treated as 1 to avoid dividing by zero.
double tabSegmentWidth(double minWidth, double maxWidth, int count, double widestLabel) {
    static constexpr TabBarStyle kStyle{};
    const double n = std::max(1, count);
    const double gaps = (n - 1) * kStyle.separatorWidth;
    const double start = (minWidth - gaps) / n;
    return std::min(std::max(start, widestLabel + kStyle.labelPadding), (maxWidth - gaps) / n);
}

struct CommonTabBar::SegmentState {
    SegmentState(QObject* owner, FrameClock* clock)
        : opacity(1.0, kStyle.labelFade, Curves::ease, owner, clock),
          weight(kStyle.labelWeight, kStyle.labelWeightChange, Curves::ease, owner, clock),
          scale(1.0, std::chrono::milliseconds(470), Curves::linear, owner, clock) {}
    Tween opacity;
    Tween weight;
    Tween scale;
    bool scaled = false;
};

CommonTabBar::CommonTabBar(std::vector<Segment> segments, std::optional<QString> value, QColor thumbColor,
                           QWidget* parent, FrameClock* clock, Scheduler* scheduler)
    : QWidget(parent), segments_(std::move(segments)), value_(std::move(value)), thumbColor_(thumbColor),
      clock_(clock ? clock : &FrameClock::current()), scheduler_(scheduler ? scheduler : &uiScheduler()),
      highlighted_(value_), thumbController_(new AnimationController(std::chrono::milliseconds(412), this, clock_)),
      thumbScale_(1.0, std::chrono::milliseconds(412), Curves::linear, this, clock_) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto repaint = [this] { update(); };
    connect(thumbController_, &AnimationController::valueChanged, this, repaint);
    connect(thumbScale_.controller(), &AnimationController::valueChanged, this, repaint);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        auto state = std::make_unique<SegmentState>(this, clock_);
        for (auto* c : {state->opacity.controller(), state->weight.controller(), state->scale.controller()})
            connect(c, &AnimationController::valueChanged, this, repaint);
        segmentStates_.push_back(std::move(state));
    }
    widestLabel_ = widestLabel();
    updateSegments();
}

CommonTabBar::~CommonTabBar() {
    // The scheduled callback holds this, so it must not outlive the widget.
    if (holdTimer_) scheduler_->cancel(holdTimer_);
}

// ---- Owner ----

void CommonTabBar::setValue(std::optional<QString> value) {
    const bool changed = value_ != value;
    value_ = std::move(value);
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        state.checked = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
    // A thumb drag keeps its own highlight, which onDragEnd compares with the new value_.
    // Otherwise the test is against highlighted_, not the old value, so setting the same value
    // again brings back a thumb that had moved elsewhere.
    if (!isThumbDragging() && highlighted_ != value_) {
        highlighted_ = value_;
        thumbController_->setValue(0.0);
        thumbController_->animateWith(kSnappySpring, 1.0);
        // With the tween dropped, thumbRectNow starts a new one from where the thumb is drawn.
        thumbTween_.reset();
    }
    updateSegments();
}

void CommonTabBar::setThumbColor(const QColor& color) {
    if (color == thumbColor_) return;
    thumbColor_ = color;
    update();
}

void CommonTabBar::setColors(Colors colors) {
    colors_ = std::move(colors);
    update();
}

// Reports without moving the highlight and without comparing with value_; the thumb moves when the
// owner calls setValue. An index out of range is ignored.
void CommonTabBar::activateSegment(int index) {
    if (index >= 0 && index < segmentCount()) report(segments_[index].value);
}

void CommonTabBar::report(const QString& value) {
    if (onChanged_) onChanged_(value);
}

// ---- Gestures ----

void CommonTabBar::pointerDown(QPointF position) {
    if (gesture_ != Gesture::none) return;  // one pointer at a time
    // Only the segments and the middle of the separators take the pointer.
    const QRectF control(0, 0, segmentCount() * segmentWidth() + (segmentCount() - 1) * kStyle.separatorWidth,
                         std::max<double>(kStyle.minHeight, 0));
    const double top = (height() - control.height()) / 2;
    if (!QRectF(0, top, control.width(), control.height()).contains(position)) return;
    const double x = position.x();
    const double period = segmentWidth() + kStyle.separatorWidth;
    // With segments of 100 and separators of 1 the period is 101, so x = 201.5 leaves 100.5 and
    // lies on a separator, where the top and bottom 5 pixels are ignored.
    const double within = std::fmod(x, period);
    if (within >= segmentWidth()) {
        const double y = position.y() - top;
        if (y < 5 || y >= control.height() - 5) return;
    }
    gesture_ = Gesture::undecided;
    downPosition_ = position;
    onDragDown(position);
    holdTimer_ = scheduler_->schedule(kStyle.holdToDrag, [this] {
        // Cleared first so that acceptDrag does not cancel the callback that is running.
        holdTimer_ = 0;
        if (gesture_ == Gesture::undecided) acceptDrag();
    });
}

void CommonTabBar::pointerMove(QPointF position) {
    if (gesture_ == Gesture::none) return;
    if (gesture_ == Gesture::undecided) {
        // With a start distance of 10, a move of (6, 9) is 10.8 long and starts the drag although
        // x alone is within 10.
        const QPointF moved = position - downPosition_;
        // A horizontal move makes it a drag; a move that rules out a tap
        // leaves the drag as the only reading too.
        if (std::abs(moved.x()) <= QApplication::startDragDistance() &&
            std::hypot(moved.x(), moved.y()) <= QApplication::startDragDistance())
            return;
        acceptDrag();
    }
    onDragUpdate(position);
}

void CommonTabBar::pointerUp(QPointF position) {
    const Gesture gesture = gesture_;
    // Cleared before the handlers run, because they may call the owner, whose code may come back
    // into this widget.
    gesture_ = Gesture::none;
    if (holdTimer_) scheduler_->cancel(holdTimer_);
    holdTimer_ = 0;
    if (gesture == Gesture::undecided) {
        // Released before a drag: a tap, and the drag that never began is cancelled.
        onTapUp(position);
        // onTapUp returns early in a thumb drag, so this is what springs the shrunken thumb back
        // and clears the press.
        onDragCancel();
    } else if (gesture == Gesture::dragging) {
        onDragEnd();
    }
}

void CommonTabBar::pointerCancel() {
    if (gesture_ == Gesture::none) return;
    gesture_ = Gesture::none;
    if (holdTimer_) scheduler_->cancel(holdTimer_);
    holdTimer_ = 0;
    onDragCancel();
}

void CommonTabBar::acceptDrag() {
    gesture_ = Gesture::dragging;
    if (holdTimer_) scheduler_->cancel(holdTimer_);
    holdTimer_ = 0;
}

void CommonTabBar::onDragDown(QPointF position) {
    const QString segment = segmentForX(position.x());
    startedOnSelected_ = highlighted_.has_value() && segment == *highlighted_;
    setPressed(segment);
    if (isThumbDragging()) playThumbScale(true);
    updateSegments();
}

void CommonTabBar::onDragUpdate(QPointF position) {
    const QString segment = segmentForX(position.x());
    if (isThumbDragging()) {
        setPressed(segment);
        moveHighlight(segment);
    } else {
        // The press goes when the pointer strays too far and comes back when it returns; after a
        // release out there, onDragEnd finds no pressed_ and reports nothing.
        setPressed(draggedTooFar(position) ? std::nullopt : std::optional<QString>(segment));
    }
    updateSegments();
}

void CommonTabBar::onDragEnd() {
    if (isThumbDragging()) {
        playThumbScale(false);
        if (highlighted_ && highlighted_ != value_) report(*highlighted_);
    } else if (pressed_) {
        const QString chosen = *pressed_;
        // Moved before the report, so when the owner answers with setValue for the same value, the
        // thumb is already on its way and the spring is not restarted.
        moveHighlight(chosen);
        if (chosen != value_) report(chosen);
    }
    pressed_.reset();
    startedOnSelected_.reset();
    updateSegments();
}

void CommonTabBar::onDragCancel() {
    if (isThumbDragging()) playThumbScale(false);
    pressed_.reset();
    startedOnSelected_.reset();
    updateSegments();
}

void CommonTabBar::onTapUp(QPointF position) {
    if (isThumbDragging()) return;
    const QString segment = segmentForX(position.x());
    pressed_.reset();
    if (segment != value_) report(segment);
    updateSegments();
}

void CommonTabBar::moveHighlight(const QString& value) {
    if (highlighted_ == value) return;
    highlighted_ = value;
    thumbController_->setValue(0.0);
    thumbController_->animateWith(kSnappySpring, 1.0);
    thumbTween_.reset();
}

void CommonTabBar::setPressed(std::optional<QString> value) {
    if (pressed_ == value) return;
    pressed_ = std::move(value);
}

void CommonTabBar::playThumbScale(bool shrink) {
    thumbScale_.springTo(shrink ? kStyle.pressedScale : 1.0);
}

void CommonTabBar::updateSegments() {
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        auto& state = *segmentStates_[i];
        const QString& v = segments_[i].value;
        const bool pressed = pressed_ == v, highlighted = highlighted_ == v;
        // A pressed label fades unless it is highlighted; the highlighted one gets heavier and,
        // when pressed in a thumb drag, shrinks with the thumb.
        state.opacity.animateTo(pressed && !highlighted ? kStyle.pressedLabelOpacity : 1.0);
        state.weight.animateTo(highlighted ? kStyle.highlightedLabelWeight : kStyle.labelWeight);
        const bool scaled = pressed && highlighted && isThumbDragging();
        if (scaled != state.scaled) {
            state.scaled = scaled;
            state.scale.springTo(scaled ? kStyle.pressedScale : 1.0);
        }
    }
    update();
}

// ---- Layout ----

double CommonTabBar::widestLabel() const {
    // Every segment is as wide as its label at the highlighted weight, so
    // highlighting never moves anything.
    TextStyle style;
    style.size = kStyle.labelSize;
    style.weight = kStyle.highlightedLabelWeight;
    const QFontMetricsF metrics(style.font());
    double widest = 0;
    for (const auto& s : segments_) widest = std::max(widest, metrics.horizontalAdvance(s.label));
    return std::ceil(widest);
}

QSize CommonTabBar::sizeHint() const {
    const int n = segmentCount();
    const double width = n * (widestLabel_ + kStyle.labelPadding) + (n - 1) * kStyle.separatorWidth;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(kStyle.minHeight)};
}

QSize CommonTabBar::minimumSizeHint() const {
    return {segmentCount(), static_cast<int>(kStyle.minHeight)};
}

// With both bounds equal, tabSegmentWidth returns the width less the separators, divided by the
// count, whatever the labels need. A bar narrower than its separators would give a negative width,
// hence the 0.
double CommonTabBar::segmentWidth() const {
    // The widget's width is the bound it is given, at both ends.
    return std::max(0.0, tabSegmentWidth(width(), width(), segmentCount(), widestLabel_));
}

void CommonTabBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutDirectionChange) update();
    QWidget::changeEvent(event);
}

int CommonTabBar::indexOf(const QString& value) const {
    for (int i = 0; i < segmentCount(); ++i)
        if (segments_[i].value == value) return i;
    return -1;
}

// Maps list order to the place on screen, counted from the left: with 3 segments, 0 becomes 2 in
// right-to-left. The mapping is its own inverse, which segmentForX uses to go back.
int CommonTabBar::childIndexOf(int segmentIndex) const {
    return layoutDirection() == Qt::RightToLeft ? segmentCount() - 1 - segmentIndex : segmentIndex;
}

QRectF CommonTabBar::childSegmentRect(int childIndex) const {
    const double top = (height() - kStyle.minHeight) / 2;
    return {childIndex * (segmentWidth() + kStyle.separatorWidth), top, segmentWidth(), kStyle.minHeight};
}

QRectF CommonTabBar::segmentRect(const QString& value) const {
    const int index = indexOf(value);
    return index < 0 ? QRectF() : childSegmentRect(childIndexOf(index));
}

std::optional<int> CommonTabBar::highlightedChildIndex() const {
    if (!highlighted_) return std::nullopt;
    const int index = indexOf(*highlighted_);
    if (index < 0) return std::nullopt;
    return childIndexOf(index);
}

// Takes the first place whose right edge is at or past x, so a separator belongs to the segment on
// its right, and points beyond either end give the end segment. With segments of 100 and
// separators of 1, x = 100.5 gives place 1.
QString CommonTabBar::segmentForX(double x) const {
    const int n = segmentCount();
    int k = n - 1;
    for (int i = 0; i < n; ++i) {
        if (childSegmentRect(i).right() >= x) {
            k = i;
            break;
        }
    }
    return segments_[layoutDirection() == Qt::RightToLeft ? n - 1 - k : k].value;
}

// Measures the distance outside the widget, 0 inside, and compares squares to spare the root: at
// width 300, x = 340 gives |340 − 150| − 150 = 40, squared 1600.
bool CommonTabBar::draggedTooFar(QPointF position) const {
    const double w = width(), h = height();
    const double dx = std::max(0.0, std::abs(position.x() - w / 2) - w / 2);
    const double dy = std::max(0.0, std::abs(position.y() - h / 2) - h / 2);
    return dx * dx + dy * dy > kStyle.tooFarSquared;
}

// Returns the rectangle to paint and also updates the slide's state, so it belongs in painting:
// currentThumbRect_ holds the last place, from which the next slide starts.
std::optional<QRectF> CommonTabBar::thumbRectNow() {
    const auto child = highlightedChildIndex();
    if (!child) {
        currentThumbRect_.reset();
        return std::nullopt;
    }
    const QRectF target = childSegmentRect(*child).adjusted(-kStyle.thumbWidening, 0, kStyle.thumbWidening, 0);
    if (thumbController_->isAnimating()) {
        // With no thumb shown before, start stays equal to target and the thumb appears in place.
        QRectF start = target;
        if (currentThumbRect_) {
            // Where the thumb is drawn, kept within the row.
            const QRectF first = childSegmentRect(0), last = childSegmentRect(segmentCount() - 1);
            start = QRectF(QPointF(std::max(currentThumbRect_->left(), first.left() - kStyle.thumbWidening), first.top()),
                           QPointF(std::min(currentThumbRect_->right(), last.right() + kStyle.thumbWidening),
                                   first.bottom()));
        }
        // A target that changes in mid-run, as in a resize, starts a second leg from the current
        // place. base is the progress at that moment, so with base 0.4 a progress of 0.7 is t =
        // 0.5 of the new leg.
        if (!thumbTween_) thumbTween_ = RectTween{start, target, 0.0};
        else if (target != thumbTween_->to) thumbTween_ = RectTween{start, target, thumbController_->value()};
    } else {
        thumbTween_.reset();
    }
    QRectF thumb = target;
    if (thumbTween_) {
        const double span = 1.0 - thumbTween_->base;
        const double t = span > 0 ? (thumbController_->value() - thumbTween_->base) / span : 1.0;
        auto lerp = [t](double a, double b) { return a + (b - a) * t; };
        thumb = QRectF(QPointF(lerp(thumbTween_->from.left(), thumbTween_->to.left()),
                               lerp(thumbTween_->from.top(), thumbTween_->to.top())),
                       QPointF(lerp(thumbTween_->from.right(), thumbTween_->to.right()),
                               lerp(thumbTween_->from.bottom(), thumbTween_->to.bottom())));
    }
    // Stored before scaling, so a press does not shrink the start of the next slide.
    currentThumbRect_ = thumb;
    // Scaled about its centre; the end segments keep their outer edge.
    const double s = thumbScale_.value();
    double d = 0;
    // At s = 0.9 and width 100, d is 10: the centre moves left by 5 and half the width shrinks by
    // 5, so the left edge stays. The last segment mirrors this.
    if (*child == 0) d = thumb.width() * (1 - s);
    else if (*child == segmentCount() - 1) d = thumb.width() * (s - 1);
    const QPointF centre = thumb.center() - QPointF(d / 2, 0);
    return QRectF(centre.x() - thumb.width() * s / 2, centre.y() - thumb.height() * s / 2, thumb.width() * s,
                  thumb.height() * s);
}

double CommonTabBar::labelOpacity(const QString& value) const {
    const int i = indexOf(value);
    return i < 0 ? 1.0 : segmentStates_[i]->opacity.value();
}

// Rounds the running tween, so 640 gives 600 and 650 gives 700; an unknown value gets the resting
// weight.
int CommonTabBar::labelWeight(const QString& value) const {
    const int i = indexOf(value);
    if (i < 0) return kStyle.labelWeight;
    // Fonts come in steps of 100.
    return static_cast<int>(std::lround(segmentStates_[i]->weight.value() / 100.0)) * 100;
}

// ---- Painting ----

void CommonTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const int n = segmentCount();
    if (n == 0) return;
    const QRectF row(childSegmentRect(0).topLeft(), childSegmentRect(n - 1).bottomRight());
    painter.setClipPath(roundedSuperellipse(row, kStyle.clipRadius));

    if (const auto thumb = thumbRectNow()) {
        // Painted before the thumb and g larger on each side, so a rim of it shows around the
        // thumb; the radius grows by g as well to keep the rim even at the corners.
        QColor outline(0, 0, 0, kStyle.thumbOutlineAlpha);
        const double g = kStyle.thumbOutlineGrowth;
        painter.setPen(Qt::NoPen);
        painter.setBrush(outline);
        painter.drawPath(roundedSuperellipse(thumb->adjusted(-g, -g, g, g), kStyle.thumbRadius + g));
        painter.setBrush(colors_.thumb ? colors_.thumb() : thumbColor_);
        painter.drawPath(roundedSuperellipse(*thumb, kStyle.thumbRadius));
    }

    // The colour callbacks are asked at each paint, so a changed theme shows at the next repaint.
    const QColor ink = colors_.label ? colors_.label() : palette().color(QPalette::WindowText);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < n; ++i) {
        const auto& state = *segmentStates_[i];
        const QRectF rect = childSegmentRect(childIndexOf(i));
        TextStyle style;
        style.size = kStyle.labelSize;
        style.weight = labelWeight(segments_[i].value);
        painter.save();
        painter.setOpacity(state.opacity.value());
        const bool leftmost = rtl ? i == n - 1 : i == 0;
        const bool rightmost = !leftmost && (rtl ? i == 0 : i == n - 1);
        const double s = state.scale.value();
        // The end labels scale about their outer edge, as the thumb does, so the two stay together
        // in a thumb drag.
        const double anchorX = leftmost ? rect.left() : rightmost ? rect.right() : rect.center().x();
        painter.translate(anchorX, rect.center().y());
        painter.scale(s, s);
        painter.translate(-anchorX, -rect.center().y());
        painter.setFont(style.font());
        const bool selected = colors_.selectedLabel && highlighted_ == segments_[i].value;
        painter.setPen(selected ? colors_.selectedLabel() : ink);
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, segments_[i].label);
        painter.restore();
    }
}

// ---- Input ----

void CommonTabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pointerDown(event->position());
}

void CommonTabBar::mouseMoveEvent(QMouseEvent* event) {
    pointerMove(event->position());
}

void CommonTabBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pointerUp(event->position());
}

bool CommonTabBar::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* touch = static_cast<QTouchEvent*>(event);
        for (const auto& point : touch->points()) {
            const QPointF at = mapFromGlobal(point.globalPosition());
            // The id is kept even when pointerDown turns the point away; its moves then meet
            // Gesture::none and do nothing.
            if (point.state() == QEventPoint::Pressed && !touchId_ && gesture_ == Gesture::none) {
                touchId_ = point.id();
                pointerDown(at);
            } else if (touchId_ && point.id() == *touchId_) {
                if (point.state() == QEventPoint::Released) {
                    touchId_.reset();
                    pointerUp(at);
                } else if (point.state() == QEventPoint::Updated) {
                    pointerMove(at);
                }
            }
            // Any other point (a second finger) is ignored.
        }
        // Accepting the touch keeps Qt from sending mouse events for it as well.
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        touchId_.reset();
        pointerCancel();
        event->accept();
        return true;
    default: return QWidget::event(event);
    }
}

}  // namespace tessarin
