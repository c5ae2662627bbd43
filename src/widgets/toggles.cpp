/*
 * Draws a switch, a radio and a round check box, and wraps each in a button widget. A view holds
 * the value, the enabled flag and the pointer state; its animation turns a change of value into a
 * position from 0 to 1, and the paint methods work out colours and geometry from that position and
 * the current theme at each paint. ToggleButton copies its own input state into the view and
 * repaints on the view's changed signal. A click only emits the requested value, so the control
 * moves once the owner calls setValue.
 */
#include "widgets/toggles.h"

#include "common/curves.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Scales the alpha the colour already has instead of replacing it: a half transparent colour at
// 0.38 ends up at 0.19.
QColor withOpacity(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// Blends alpha along with the channels. A t outside 0 to 1 gives one of the two colours, which
// keeps the result in the range fromRgbF accepts.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Unlike mix, this does not clamp t, so a value outside 0 to 1 lands beyond a or b.
double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

}  // namespace

// --- ToggleView -------------------------------------------------------------------------

ToggleView::ToggleView(QObject* parent, FrameClock* clock)
    : QObject(parent), animation_(new AnimationController(ToggleMetrics::motion, this, clock)) {
    // Animation steps are passed on as changed, so whoever paints the view has one signal to
    // listen to.
    connect(animation_, &AnimationController::valueChanged, this, &ToggleView::changed);
}

void ToggleView::setChecked(bool checked, bool animate) {
    // Asking for the value already held is ignored, except without animation while one is running:
    // that call goes on, to jump to the end at once.
    if (checked == checked_ && (animate || !animation_->isAnimating())) return;
    checked_ = checked;
    if (animate) {
        animation_->animateTo(checked ? 1.0 : 0.0);
    } else {
        animation_->setValue(checked ? 1.0 : 0.0);
    }
    // isChecked() gives the new value from here on, though position() may still be on its way to
    // it.
    emit changed();
}

void ToggleView::setInteraction(Interaction interaction) {
    if (interaction == interaction_) return;
    interaction_ = interaction;
    emit changed();
}

void ToggleView::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit changed();
}

// Draws nothing while disabled or at zero opacity. Otherwise it leaves its own pen and brush on
// the painter, so callers set theirs again afterwards.
void ToggleView::paintStateLayer(QPainter& painter, QPointF centre, const QColor& content) const {
    const double opacity = enabled_ ? interaction_.layerOpacity() : 0.0;
    if (opacity <= 0) return;
    const double r = ToggleMetrics::stateLayer / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(content, opacity));
    painter.drawEllipse(centre, r, r);
}

// --- SwitchView -------------------------------------------------------------------------

double SwitchView::thumbDiameter() const {
    // A press jumps straight to 28 at any position. Otherwise the size follows the eased position:
    // 20 where the curve gives 0.5.
    if (interaction().pressed && isEnabled()) return ToggleMetrics::thumbPressed;
    return lerp(ToggleMetrics::thumbOff, ToggleMetrics::thumbOn, Curves::standard.transform(position()));
}

QPointF SwitchView::thumbCentre(const QRectF& track) const {
    // The thumb's centre sits half a track height in from either end.
    const double inset = track.height() / 2;
    // In a track 52 wide and 32 high the inset is 16, so the centre travels from 16 to 36 off the
    // left edge.
    const double t = Curves::standard.transform(position());
    return {lerp(track.left() + inset, track.right() - inset, t), track.center().y()};
}

void SwitchView::setAccent(std::optional<SwitchAccent> accent) {
    accent_ = accent;
    emit changed();
}

void SwitchView::paint(QPainter& painter, const QRectF& box) const {
    const auto& c = currentTheme().colors;
    const double t = std::clamp(position(), 0.0, 1.0);
    // The track keeps its natural size however large the box is: in a 60 by 48 box its corner lies
    // at 4, 8.
    QRectF track(QPointF(), size());
    track.moveCenter(box.center());
    const double r = track.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor on = accent_ ? accent_->track : c.primary;
    QColor trackColor = mix(c.surfaceContainerHighest, on, t);
    QColor outline = withOpacity(c.outline, 1.0 - t);
    QColor thumb = mix(c.outline, accent_ ? accent_->thumb : c.onPrimary, t);
    if (interaction().interacting() && isEnabled())
        thumb = mix(c.onSurfaceVariant, accent_ ? accent_->thumb : c.primaryContainer, t);
    // Comes after the other colour choices because it overrides them, accent included. Track and
    // thumb switch over at the halfway point instead of blending; the outline still fades with t.
    if (!isEnabled()) {
        trackColor = t > 0.5 ? withOpacity(c.onSurface, StateLayerTokens::disabledContainer)
                             : withOpacity(c.surfaceContainerHighest, StateLayerTokens::disabledContainer);
        outline = withOpacity(c.onSurface, StateLayerTokens::disabledContainer * (1.0 - t));
        thumb = t > 0.5 ? c.surface : withOpacity(c.onSurface, StateLayerTokens::disabledContent);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, r, r);
    if (outline.alpha() > 0) {
        const double w = ToggleMetrics::trackOutline;
        painter.setPen(QPen(outline, w));
        painter.setBrush(Qt::NoBrush);
        // A stroke straddles its path, so the path moves in by half the pen width and the radius
        // drops from 16 to 15. The outer edge then meets the track's edge.
        painter.drawRoundedRect(track.adjusted(w / 2, w / 2, -w / 2, -w / 2), r - w / 2, r - w / 2);
    }
    const QPointF centre = thumbCentre(track);
    // Goes under the thumb, so it has to be painted first.
    paintStateLayer(painter, centre, t > 0.5 ? on : c.onSurface);
    const double d = thumbDiameter();
    // Needed again because paintStateLayer can return early and leave the outline's pen in place.
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawEllipse(centre, d / 2, d / 2);
    painter.restore();
}

// --- RadioView --------------------------------------------------------------------------

void RadioView::paint(QPainter& painter, const QRectF& box) const {
    const auto& c = currentTheme().colors;
    const double t = std::clamp(position(), 0.0, 1.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = box.center();
    paintStateLayer(painter, centre, t > 0.5 ? c.primary : c.onSurface);
    QColor color = mix(c.onSurfaceVariant, c.primary, t);
    // On and off share this colour, so only the dot tells them apart while disabled.
    if (!isEnabled()) color = withOpacity(c.onSurface, StateLayerTokens::disabledContent);
    const double w = ToggleMetrics::radioRing;
    // Radius of the middle of the stroke: (20 - 2) / 2 = 9, which puts the outer edge at 10, half
    // the natural size.
    const double ring = (ToggleMetrics::radio - w) / 2;
    painter.setPen(QPen(color, w));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, ring, ring);
    const double dot = ToggleMetrics::radioDot / 2 * Curves::standard.transform(t);
    if (dot > 0.1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, dot, dot);
    }
    painter.restore();
}

// --- CheckBoxView -----------------------------------------------------------------------

void CheckBoxView::paint(QPainter& painter, const QRectF& box) const {
    const auto& c = currentTheme().colors;
    const double t = std::clamp(position(), 0.0, 1.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = box.center();
    paintStateLayer(painter, centre, t > 0.5 ? c.primary : c.onSurface);
    const double r = ToggleMetrics::checkBox / 2;
    // Fill and outline cross-fade: at t = 0.25 the fill has a quarter of its alpha and the outline
    // three quarters.
    QColor fill = withOpacity(c.primary, t);
    QColor outline = withOpacity(c.onSurfaceVariant, 1.0 - t);
    QColor mark = c.onPrimary;
    if (!isEnabled()) {
        fill = withOpacity(c.onSurface, StateLayerTokens::disabledContent * t);
        outline = withOpacity(c.onSurface, StateLayerTokens::disabledContent * (1.0 - t));
        mark = c.surface;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(centre, r, r);
    if (outline.alpha() > 0) {
        const double w = ToggleMetrics::checkBoxOutline;
        painter.setPen(QPen(outline, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, r - w / 2, r - w / 2);
    }
    if (t > 0) {
        // The mark is drawn in as the value moves.
        QPainterPath path;
        const QPointF a = centre + QPointF(-4.5, 0.2);
        const QPointF b = centre + QPointF(-1.3, 3.3);
        const QPointF e = centre + QPointF(4.6, -3.4);
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(e);
        const double length = path.length();
        QPainterPath drawn;
        // The mark is about 13.4 long. Its drawn part is cut into 24 equal lengths, about 0.56
        // each when complete, and grows from the left end through the corner.
        const double upTo = length * Curves::standard.transform(t);
        const int steps = 24;
        drawn.moveTo(path.pointAtPercent(0));
        for (int i = 1; i <= steps; ++i) {
            const double at = upTo * i / steps;
            drawn.lineTo(path.pointAtPercent(path.percentAtLength(at)));
        }
        painter.setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(drawn);
    }
    painter.restore();
}

// --- ToggleButton -----------------------------------------------------------------------

ToggleButton::ToggleButton(ToggleView* view, QSize size, QWidget* parent)
    : QAbstractButton(parent), view_(view), size_(size) {
    // The view arrives without a parent; from here the button owns it and deletes it with itself.
    view_->setParent(this);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(view_, &ToggleView::changed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] { emit valueRequested(requested()); });
    // A press by keyboard sends no mouse event, and dragging off a held button and back also
    // toggles its down state. These two signals cover both cases.
    connect(this, &QAbstractButton::pressed, this, &ToggleButton::syncState);
    connect(this, &QAbstractButton::released, this, &ToggleButton::syncState);
}

void ToggleButton::syncState() {
    view_->setInteraction(interactionOf(*this));
    view_->setEnabled(isEnabled());
}

bool ToggleButton::event(QEvent* event) {
    // The base class runs first, so its down state is up to date when syncState reads it.
    const bool handled = QAbstractButton::event(event);
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            syncState();
            break;
        default:
            break;
    }
    return handled;
}

void ToggleButton::changeEvent(QEvent* event) {
    // Qt also sends this when an ancestor is enabled or disabled, so the view follows that too.
    if (event->type() == QEvent::EnabledChange) syncState();
    QAbstractButton::changeEvent(event);
}

void ToggleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    view_->paint(painter, QRectF(rect()));
}

// At 60 wide the state layer just fits: the thumb's centre runs from x 20 to 40, and a circle of
// radius 20 then spans 0 to 60. The starting value is set without animation, so the first paint
// shows it at rest.
CommonSwitch::CommonSwitch(bool value, QWidget* parent)
    : ToggleButton(new SwitchView(), {ToggleMetrics::switchWidth, ToggleMetrics::tapTarget}, parent) {
    setValue(value, false);
    setAccessibleName(QStringLiteral("switch"));
}

// The widget is exactly as large as the state layer's circle. The casts are required because
// braces do not allow narrowing from double to int.
CommonRadio::CommonRadio(bool selected, QWidget* parent)
    : ToggleButton(new RadioView(), {int(ToggleMetrics::stateLayer), int(ToggleMetrics::stateLayer)}, parent) {
    setValue(selected, false);
    setAccessibleName(QStringLiteral("radio"));
}

// The 48 square leaves 4 on each side of the state layer's circle.
CommonCheckBox::CommonCheckBox(bool value, QWidget* parent)
    : ToggleButton(new CheckBoxView(), {ToggleMetrics::tapTarget, ToggleMetrics::tapTarget}, parent) {
    setValue(value, false);
    setAccessibleName(QStringLiteral("check box"));
}

}  // namespace tessarin
