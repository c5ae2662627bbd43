/*
 * Drives two small looks from an animation value: a chevron that turns as it is repainted, and a
 * wrapper that scales a dragged row. The icon owns its controller and changes its direction in
 * setExpanded, while the wrapper only listens to a controller its caller passes in.
 */
#include "widgets/effect.h"

#include "common/curves.h"
#include "widgets/icons.h"
#include "widgets/scopes.h"

#include <QPainter>

namespace tessarin {

CommonExpandIcon::CommonExpandIcon(bool expanded, QWidget* parent, FrameClock* clock)
    : QWidget(parent), expanded_(expanded), controller_(new AnimationController(kStyle.duration, this, clock)) {
    controller_->setValue(expanded ? 1.0 : 0.0);  // created expanded: already up, no motion
    connect(controller_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

void CommonExpandIcon::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    if (expanded) controller_->forward();
    else controller_->reverse();
}

double CommonExpandIcon::turns() const {
    return 0.5 * Curves::standard.transform(controller_->value());
}

QSize CommonExpandIcon::sizeHint() const {
    return {kStyle.size, kStyle.size};
}

void CommonExpandIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // QRectF gives the true middle, 12 for a side of 24, where QRect::center would give 11 and the
    // chevron would shift as it turns.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.rotate(turns() * 360.0);
    // Moves the origin back after the turn, so rect() again names the icon's own box.
    painter.translate(-centre);
    MaterialIcons::paint(painter, rect(), IconNames::expandMore, currentTheme().colors.onSurfaceVariant);
}

TransformHost* commonProxyDecorator(QWidget* child, AnimationController* animation, QWidget* parent) {
    static constexpr ProxyDecoratorStyle kStyle{};
    auto* host = new TransformHost(child, parent);
    ProxyDecoratorProvider::place(host, true);
    auto apply = [host, animation] {
        ChildTransform transform;
        transform.scale = 1.0 + kStyle.lift * Curves::easeInOut.transform(animation->value());
        host->setChildTransform(transform);
    };
    // With host as the context the connection ends when the host dies, so the captured pointer is
    // not used after that.
    QObject::connect(animation, &AnimationController::valueChanged, host, apply);
    // Applies the value the animation already has, without waiting for its next change.
    apply();
    return host;
}

}  // namespace tessarin
