/*
 * Draws a horizontal slider and turns mouse and key input into values. Input goes through userSet,
 * which clamps, stores, repaints and then emits valueChanged; setValue does the same without the
 * signal, so a listener can write back without a loop. xOf and valueAt are inverse mappings that
 * share the resting thumb width as their margin. value_ stays within min_ and max_ because each
 * write passes through clamp.
 */
#include "views/slider.h"

#include "widgets/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

constexpr int kMinWidth = 120;

// A rectangle rounded fully on one side and slightly on the other.
QPainterPath trackPart(const QRectF& r, bool roundLeft, bool roundRight) {
    // With a track height of 16 the outer radius is 8 and the inner 2. Both are capped at half the
    // width so the corners of a narrow part cannot overlap: at width 6 they are 3 and 2. The
    // outline runs clockwise from the top left.
    const double outer = r.height() / 2;
    const double inner = SliderStyle::innerRadius;
    QPainterPath path;
    if (r.width() <= 0) return path;
    const double left = roundLeft ? std::min(outer, r.width() / 2) : std::min(inner, r.width() / 2);
    const double right = roundRight ? std::min(outer, r.width() / 2) : std::min(inner, r.width() / 2);
    path.moveTo(r.left() + left, r.top());
    path.lineTo(r.right() - right, r.top());
    path.arcTo(QRectF(r.right() - 2 * right, r.top(), 2 * right, 2 * right), 90, -90);
    path.lineTo(r.right(), r.bottom() - right);
    path.arcTo(QRectF(r.right() - 2 * right, r.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
    path.lineTo(r.left() + left, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
    path.lineTo(r.left(), r.top() + left);
    path.arcTo(QRectF(r.left(), r.top(), 2 * left, 2 * left), 180, -90);
    path.closeSubpath();
    return path;
}

}  // namespace

// clamp reads min_ and max_, so the header must keep declaring them before value_. Raising max_ to
// at least the minimum gives std::clamp a valid range.
CommonSlider::CommonSlider(double minimum, double maximum, double value, QWidget* parent)
    : QWidget(parent), min_(minimum), max_(std::max(minimum, maximum)), value_(clamp(value)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

double CommonSlider::clamp(double value) const {
    // NaN would pass through std::clamp and never compare equal to the stored value, so it becomes
    // the minimum.
    if (std::isnan(value)) return min_;
    return std::clamp(value, min_, max_);
}

void CommonSlider::setValue(double value) {
    const double next = clamp(value);
    if (next == value_) return;
    value_ = next;
    update();
}

// Emits only on a real change: the right arrow at the maximum clamps back to the same value and
// stays silent.
void CommonSlider::userSet(double value) {
    const double next = clamp(value);
    if (next == value_) return;
    value_ = next;
    update();
    emit valueChanged(value_);
}

// Uses the resting thumb width even while pressed, so the centre does not move when the thumb
// narrows. At width 204 and range 0 to 100, the value 25 sits at 2 + 0.25 * 200 = 52. An empty
// range puts the thumb at the left end.
double CommonSlider::xOf(double value) const {
    const double half = SliderStyle::thumbWidth / 2;
    const double span = std::max(0.0, width() - 2 * half);
    const double t = max_ > min_ ? (clamp(value) - min_) / (max_ - min_) : 0.0;
    return half + t * span;
}

double CommonSlider::valueAt(double x) const {
    const double half = SliderStyle::thumbWidth / 2;
    // At least 1, so a widget no wider than the thumb does not divide by zero.
    const double span = std::max(1.0, width() - 2 * half);
    const double t = std::clamp((x - half) / span, 0.0, 1.0);
    return min_ + t * (max_ - min_);
}

QSize CommonSlider::sizeHint() const {
    return {kMinWidth * 2, int(SliderStyle::thumbHeight)};
}

QSize CommonSlider::minimumSizeHint() const {
    return {kMinWidth, int(SliderStyle::thumbHeight)};
}

void CommonSlider::paintEvent(QPaintEvent*) {
    const auto& colors = currentTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double cy = height() / 2.0;
    const double x = xOf(value_);
    const double thumb = pressed_ || hasFocus() ? SliderStyle::thumbPressedWidth : SliderStyle::thumbWidth;
    const double top = cy - SliderStyle::trackHeight / 2;
    // At width 204 with the resting thumb centred on 52, this part is 52 - 2 - 6 = 44 wide and the
    // inactive one runs from 60 to 204. Close to either end a width would turn negative, so it
    // stops at 0 and trackPart returns an empty path.
    const QRectF active(0, top, std::max(0.0, x - thumb / 2 - SliderStyle::gap), SliderStyle::trackHeight);
    const double inactiveLeft = x + thumb / 2 + SliderStyle::gap;
    const QRectF inactive(inactiveLeft, top, std::max(0.0, width() - inactiveLeft), SliderStyle::trackHeight);
    p.setBrush(colors.primary);
    p.drawPath(trackPart(active, true, false));
    p.setBrush(colors.secondaryContainer);
    p.drawPath(trackPart(inactive, false, true));
    // The stop mark at the end of the inactive track.
    if (inactive.width() > SliderStyle::trackHeight) {
        p.setBrush(colors.primary);
        p.drawEllipse(QPointF(width() - SliderStyle::trackHeight / 2, cy), SliderStyle::stopRadius,
                      SliderStyle::stopRadius);
    }
    p.setBrush(colors.primary);
    p.drawRoundedRect(QRectF(x - thumb / 2, cy - SliderStyle::thumbHeight / 2, thumb, SliderStyle::thumbHeight),
                      thumb / 2, thumb / 2);
}

void CommonSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    userSet(valueAt(event->position().x()));
    // userSet repaints only when the value changes, but a press alone already narrows the thumb.
    update();
}

void CommonSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    userSet(valueAt(event->position().x()));
}

void CommonSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return QWidget::mouseReleaseEvent(event);
    pressed_ = false;
    update();
}

void CommonSlider::keyPressEvent(QKeyEvent* event) {
    // A hundredth of the range: 0.5 for 0 to 50.
    const double step = (max_ - min_) * SliderStyle::keyStep;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Down: userSet(value_ - step); break;
        case Qt::Key_Right:
        case Qt::Key_Up: userSet(value_ + step); break;
        case Qt::Key_Home: userSet(min_); break;
        case Qt::Key_End: userSet(max_); break;
        // The base class ignores the key, so a parent widget can still handle it.
        default: QWidget::keyPressEvent(event); return;
    }
}

void CommonSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void CommonSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace tessarin
