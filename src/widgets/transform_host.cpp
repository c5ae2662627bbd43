#include "widgets/transform_host.h"

#include <QLayout>
#include <QPainter>

#include <algorithm>

namespace tessarin {

TransformHost::TransformHost(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    if (child_) {
        child_->setParent(this);
        child_->setGeometry(rect());
        child_->show();
    }
    setAttribute(Qt::WA_NoSystemBackground);
}

QSize TransformHost::sizeHint() const {
    return child_ ? child_->sizeHint() : QSize();
}

QSize TransformHost::minimumSizeHint() const {
    return child_ ? child_->minimumSizeHint() : QSize();
}

bool TransformHost::hasHeightForWidth() const {
    return child_ && child_->hasHeightForWidth();
}

int TransformHost::heightForWidth(int width) const {
    return child_ ? child_->heightForWidth(width) : -1;
}

void TransformHost::setChildTransform(const ChildTransform& transform) {
    if (transform == transform_) return;
    transform_ = transform;
    setLive(transform_.isIdentity());
    update();
}

void TransformHost::setLive(bool live) {
    if (live == live_ || !child_) {
        live_ = live;
        return;
    }
    if (!live) {
        // The snapshot shows the child as it is when the motion starts.
        if (child_->layout()) child_->layout()->activate();
        snapshot_ = child_->grab();
        child_->hide();
    } else {
        child_->show();
        snapshot_ = QPixmap();
    }
    live_ = live;
}

void TransformHost::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
    snapshot_ = QPixmap();  // taken again at the next paint, at the new size
}

void TransformHost::paintEvent(QPaintEvent*) {
    if (live_ || !child_) return;
    const double opacity = std::clamp(transform_.opacity, 0.0, 1.0);
    if (opacity <= 0.0) return;
    if (snapshot_.isNull()) snapshot_ = child_->grab();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(transform_.translation.x() * width(), transform_.translation.y() * height());
    painter.translate(centre);
    painter.rotate(transform_.turns * 360.0);
    painter.scale(transform_.scale, transform_.scale);
    painter.translate(-centre);
    painter.drawPixmap(QPointF(0, 0), snapshot_);
}

}  // namespace tessarin
