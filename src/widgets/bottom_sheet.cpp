/*
 * Shows a widget as a sheet that rises from the bottom edge and can be dragged down to close. The
 * sheet tracks the pointer and publishes a drag offset; the route listens and has its layer place
 * the page again, with pageGeometry adding that offset to the resting position. Closing goes
 * through the navigator's maybePop, both for Esc and for a long enough drag.
 */
#include "widgets/bottom_sheet.h"

#include "common/curves.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {

BottomSheet::BottomSheet(QWidget* content, std::optional<QColor> background, QWidget* parent)
    : QWidget(parent), content_(content), background_(std::move(background)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content_) layout->addWidget(content_);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

QColor BottomSheet::background() const {
    return background_.value_or(overlaySurface(currentTheme().colors, OverlayKind::sheet));
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = BottomSheetMotion::topRadius;
    QPainterPath path;
    // The rectangle reaches one radius (28) below the widget, so the lower rounded corners fall
    // outside it and the visible bottom edge stays straight.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    p.fillPath(path, background());
}

bool BottomSheet::event(QEvent* event) {
    // The content asked for a new layout and may want another height, so the layer has to place
    // the sheet again.
    if (event->type() == QEvent::LayoutRequest) {
        if (auto* layer = qobject_cast<RouteLayer*>(parentWidget())) layer->placePage();
    }
    return QWidget::event(event);
}

void BottomSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (auto* navigator = Navigator::of(this)) navigator->maybePop();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    pressY_ = event->globalPosition().y();
    event->accept();
}

void BottomSheet::mouseMoveEvent(QMouseEvent* event) {
    if (!pressY_) return;
    // Global coordinates are needed because the sheet moves under the pointer while it is dragged.
    // Upward movement counts as 0, so the sheet can't rise above its resting place.
    const int drag = std::max(0, static_cast<int>(std::lround(event->globalPosition().y() - *pressY_)));
    if (drag == drag_) return;
    drag_ = drag;
    emit dragChanged();
}

void BottomSheet::mouseReleaseEvent(QMouseEvent*) {
    if (!pressY_) return;
    pressY_.reset();
    // Decided before the offset is cleared. The comparison is strict: a sheet 400 high springs
    // back at a drag of 200 and closes at 201.
    const bool dismiss = drag_ > height() * BottomSheetMotion::dismissFraction;
    drag_ = 0;
    emit dragChanged();
    if (dismiss) {
        if (auto* navigator = Navigator::of(this)) navigator->maybePop();
    }
}

ModalBottomSheetRoute::ModalBottomSheetRoute(QWidget* content, Options options)
    : Route(new BottomSheet(content, options.backgroundColor)), options_(options) {
    opaque = false;
    modal = true;
    barrierDismissible = true;
    barrierColor = QColor(0, 0, 0, BottomSheetMotion::barrierAlpha);
    transitionDuration = BottomSheetMotion::enter;
    reverseTransitionDuration = BottomSheetMotion::exit;
    connect(sheet(), &BottomSheet::dragChanged, this, [this] {
        if (auto* layer = page() ? qobject_cast<RouteLayer*>(page()->parentWidget()) : nullptr) layer->placePage();
    });
}

QRect ModalBottomSheetRoute::pageGeometry(const QRect& area) const {
    const int width = std::min(area.width(), BottomSheetMotion::maxWidth);
    const int limit = options_.scrollControlled
                          ? area.height()
                          : static_cast<int>(std::floor(area.height() * BottomSheetMotion::maxHeightRatio));
    int wanted = 0;
    if (auto* s = sheet()) wanted = s->hasHeightForWidth() ? s->heightForWidth(width) : s->sizeHint().height();
    const int height = std::clamp(wanted, 0, limit);
    const int drag = sheet() ? sheet()->dragOffset() : 0;
    // QRect::bottom() is top + height - 1, hence the + 1. In an area of 1000 x 800 at the origin,
    // a sheet wanting 600 without scroll control gets width 640 and height 450 (800 * 9/16), so it
    // sits at x 180, y 350, plus the drag.
    return {area.left() + (area.width() - width) / 2, area.bottom() + 1 - height + drag, width, height};
}

void ModalBottomSheetRoute::paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                                            const RouteMotion& motion) const {
    // At progress 0 the page is drawn a whole area height down, at 1 in place; an eased 0.75 in an
    // area 800 high puts it 200 below.
    const double progress = Curves::decelerate.transform(std::clamp(motion.primary, 0.0, 1.0));
    painter.drawPixmap(QPointF(area.left(), area.top() + (1.0 - progress) * area.height()), page);
}

}  // namespace tessarin
