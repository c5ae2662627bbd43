#include "widgets/transform_host.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>

#include <algorithm>

namespace tessarin {
namespace {

// Where a child waits while its snapshot is drawn in its place.
constexpr QPoint kOffscreen(-1'000'000, -1'000'000);

}  // namespace

TransformHost::TransformHost(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    if (child_) {
        child_->setParent(this);
        child_->setGeometry(rect());
        child_->show();
    }
    setAttribute(Qt::WA_NoSystemBackground);
}

QSize TransformHost::sizeHint() const {
    if (!child_) return {};
    // A fixed-size child without a layout has no hint of its own.
    const QSize hint = child_->sizeHint();
    return hint.isValid() ? hint.expandedTo(child_->minimumSize()) : child_->minimumSize().expandedTo(child_->size());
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
        snapshot_ = snapshot();
        // Out of sight rather than hidden: a hidden widget does not render its
        // children, and the snapshot is taken again after a resize.
        child_->move(kOffscreen);
    } else {
        child_->setGeometry(rect());
        snapshot_ = QPixmap();
    }
    live_ = live;
}

QPixmap TransformHost::snapshot() const {
    // Only what the child draws, on transparency: no window background.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(child_->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    child_->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

void TransformHost::resizeEvent(QResizeEvent*) {
    if (!child_) return;
    if (live_) {
        child_->setGeometry(rect());
    } else {
        child_->setGeometry(QRect(kOffscreen, size()));
        snapshot_ = QPixmap();  // taken again at the next paint, at the new size
    }
}

bool TransformHost::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(event);
}

void TransformHost::paintEvent(QPaintEvent*) {
    if (live_ || !child_) return;
    const double opacity = std::clamp(transform_.opacity, 0.0, 1.0);
    if (opacity <= 0.0) return;
    if (snapshot_.isNull()) snapshot_ = snapshot();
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
