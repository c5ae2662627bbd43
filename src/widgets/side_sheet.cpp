/*
 * Shows a panel at the right edge of a navigator's area as a modal route. The sheet derives its
 * width from its content; the route turns that into a resting rectangle and, during a transition,
 * draws the page's pixmap shifted to the right of it. When the content is replaced or asks for a
 * new layout, the sheet has its parent layer place it again. A resize that changes its size is
 * signalled to the route, which updates the strip left out of the barrier's accessible region.
 */
#include "widgets/side_sheet.h"

#include "common/curves.h"
#include "widgets/theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {

double SideSheetMotion::progress(double value) {
    return Curves::standardDecelerate.transform(std::clamp(value, 0.0, 1.0));
}

// --- SideSheet --------------------------------------------------------------------------

SideSheet::SideSheet(QWidget* content, int maxWidth, std::optional<QColor> background, QWidget* parent)
    : QWidget(parent), content_(content), maxWidth_(std::max(0, maxWidth)), background_(std::move(background)) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content_) layout->addWidget(content_);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

void SideSheet::setContent(QWidget* content) {
    if (content_ == content) return;
    // The sheet owns its content, so the old widget is destroyed here and must not be used
    // afterwards; the check above keeps the same widget from being deleted and then added again.
    delete content_;
    content_ = content;
    if (content_) layout()->addWidget(content_);
    updateGeometry();
    if (auto* layer = qobject_cast<RouteLayer*>(parentWidget())) layer->placePage();
}

int SideSheet::sheetWidth() const {
    int wanted = content_ ? content_->sizeHint().width() : 0;
    if (content_) wanted = std::max(wanted, content_->minimumSizeHint().width());
    // A preferred width of 280 with a minimum of 400 gives 400, which a limit of 360 cuts to 360.
    // The constructor raises a negative limit to 0, as std::clamp needs its bounds in order.
    return std::clamp(wanted, 0, maxWidth_);
}

QColor SideSheet::background() const {
    return background_.value_or(overlaySurface(currentTheme().colors, OverlayKind::sheet));
}

void SideSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background());
}

void SideSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size() == reported_) return;
    reported_ = event->size();
    emit sizeReported(reported_);
}

bool SideSheet::event(QEvent* event) {
    // The content asks for another width: the route places the sheet anew.
    if (event->type() == QEvent::LayoutRequest) {
        if (auto* layer = qobject_cast<RouteLayer*>(parentWidget())) layer->placePage();
    }
    return QWidget::event(event);
}

void SideSheet::keyPressEvent(QKeyEvent* event) {
    // Esc is a back request to the sheet's own navigator.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The key is consumed even when no navigator is found; Esc with a modifier goes to the
        // base class.
        if (auto* navigator = Navigator::of(this)) navigator->maybePop();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- ModalSideSheetRoute ----------------------------------------------------------------

ModalSideSheetRoute::ModalSideSheetRoute(QWidget* content, Options options)
    : Route(new SideSheet(content, options.maxWidth, options.backgroundColor)), options_(options) {
    opaque = false;
    modal = true;
    barrierDismissible = true;
    barrierColor = QColor(0, 0, 0, SideSheetMotion::barrierAlpha);
    blurBehind = options_.blur;
    transitionDuration = SideSheetMotion::enter;
    reverseTransitionDuration = SideSheetMotion::exit;
    connect(sheet(), &SideSheet::sizeReported, this, &ModalSideSheetRoute::setSheetSize);
}

SideSheet* ModalSideSheetRoute::sheet() const {
    return qobject_cast<SideSheet*>(page());
}

QRect ModalSideSheetRoute::pageGeometry(const QRect& area) const {
    const auto* s = sheet();
    const int width = std::min(s ? s->sheetWidth() : 0, area.width());
    // QRect::right() is left + width - 1, hence the + 1: an area starting at 0 and 1000 wide, with
    // a 360 wide sheet, gives x = 640.
    return {area.right() + 1 - width, area.top(), width, area.height()};
}

double ModalSideSheetRoute::barrierProgress(const RouteMotion& motion) const {
    return Curves::ease.transform(std::clamp(motion.primary, 0.0, 1.0));
}

void ModalSideSheetRoute::paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                                          const RouteMotion& motion) const {
    // `area` is the resting place; the sheet lies `width * (1 - progress)` to its right.
    const double progress = SideSheetMotion::progress(motion.primary);
    const double layoutRight = area.right() + 1;
    // For a resting place at 640 that is 360 wide, layoutRight is 1000: progress 0.5 gives x =
    // 820, and progress 0 gives 1000, just outside.
    const double x = SideSheetMotion::sheetX(layoutRight, area.width(), progress);
    painter.drawPixmap(QPointF(std::round(x), area.top()), page);
}

void ModalSideSheetRoute::setSheetSize(QSize size) {
    // The barrier's accessible region stops where the sheet begins.
    const QMargins clip(0, 0, size.width(), 0);
    if (clip == barrierClip_) return;
    barrierClip_ = clip;
    emit barrierClipChanged(clip);
}

QFuture<std::optional<QVariant>> showModalSideSheet(QWidget* context, QWidget* content,
                                                   ModalSideSheetRoute::Options options) {
    auto* navigator = Navigator::of(context);
    if (!navigator) {
        // No route will take the content over, so it is deleted here; the caller must not use it
        // after getting the empty future.
        delete content;
        return {};
    }
    return navigator->push<QVariant>(std::make_unique<ModalSideSheetRoute>(content, options));
}

}  // namespace tessarin
