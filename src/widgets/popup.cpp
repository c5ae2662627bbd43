/*
 * Shows a popup card beside an anchor and fills it with menu entries that can slide over to a
 * sub-menu. CommonPopupBox builds the content on open, pushes it in a CommonPopupRoute and gives
 * that route a new target when the box or the navigator moves or resizes. The route turns the
 * target into a clamped rectangle and paints the growing card. Inside the card a PopupItemList
 * either closes the popup and runs an entry's action, or opens a nested list. Layout requests from
 * the list make the route's layer place the card again.
 */
#include "widgets/popup.h"

#include "common/curves.h"
#include "widgets/animated_cross_slide.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/transform_host.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// One axis: the wanted start, kept inside [0, extent - margin - size], and at
// 0 when that range is empty.
int clampAxis(int wanted, int extent, int size) {
    // The lower bound is applied last, so 0 wins when the bounds cross, where std::clamp would be
    // undefined. With extent 400 and size 200 a wanted 300 becomes 184; with extent 210 the upper
    // bound is -6 and the result 0.
    return std::max(0, std::min(wanted, extent - PopupPlacement::edgeMargin - size));
}

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

// The round back button of a sub-menu.
class SubMenuBackButton final : public QAbstractButton {
public:
    explicit SubMenuBackButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Back"));
    }
    // An 18 pixel icon with 8 pixels on each side, matching the rectangle paintEvent draws it in.
    [[nodiscard]] QSize sizeHint() const override { return {18 + 16, 18 + 16}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& colors = currentTheme().colors;
        if (isDown() || underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(colors.onSurfaceVariant, isDown() ? 26 : 20));
            p.drawEllipse(rect());
        }
        MaterialIcons::paint(p, QRectF(8, 8, 18, 18), QStringLiteral("arrow_back"),
                             withAlpha(colors.onSurfaceVariant, 204));
    }
};

}  // namespace

// --- Placement --------------------------------------------------------------------------

QRect PopupPlacement::place(QSize area, QSize card, QPoint target) {
    // An invalid size, such as the -1 by -1 that pageGeometry passes without a page, is raised to
    // 0 so that no side is negative.
    const QSize size = card.boundedTo(area).expandedTo(QSize(0, 0));
    // The target's x is the right edge, so the width comes off first. An anchor at (400, 100)
    // gives the target (448, 132); a 200 by 300 card in an 800 by 600 area then lies at (248,
    // 132).
    return {clampAxis(target.x() - size.width(), area.width(), size.width()),
            clampAxis(target.y(), area.height(), size.height()), size.width(), size.height()};
}

// --- CommonPopupRoute -------------------------------------------------------------------

CommonPopupRoute::CommonPopupRoute(QWidget* content, QPoint target) : Route(content), target_(target) {
    opaque = false;
    modal = true;
    barrierDismissible = true;
    barrierColor = Qt::transparent;
    // Painted under the card by its layer: a graphics effect is lost in snapshots.
    elevation = PopupMenuStyle::elevation;
    // The same radius as cardPath(), so the shadow follows the card's corners.
    shadowRadius = PopupMenuStyle::radius;
    transitionDuration = reverseTransitionDuration = PopupPlacement::duration;
}

void CommonPopupRoute::setTarget(QPoint target) {
    if (target == target_) return;
    target_ = target;
    // Without a page in a layer only the stored target changes, and the next pageGeometry() call
    // uses it.
    if (auto* layer = page() ? qobject_cast<RouteLayer*>(page()->parentWidget()) : nullptr) {
        layer->placePage();
        layer->update();
    }
}

QRect CommonPopupRoute::pageGeometry(const QRect& area) const {
    // The hint is read anew on each call, so a card whose list has changed gets its new size.
    const QSize card = page() ? page()->sizeHint() : QSize();
    return PopupPlacement::place(area.size(), card, target_).translated(area.topLeft());
}

void CommonPopupRoute::paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                                       const RouteMotion& motion) const {
    // The curve overshoots: the scale follows it, the opacity stops at 1.
    const double eased = Curves::easeOutBack.transform(std::clamp(motion.primary, 0.0, 1.0));
    if (eased <= 0.0) return;
    painter.save();
    painter.setOpacity(std::clamp(eased, 0.0, 1.0));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QRect::right() is left + width - 1, so 1 is added to reach the true edge: left 100 and width
    // 200 give 300.
    const QPointF corner(area.right() + 1, area.top());
    // At eased 0.5 a card 300 high is drawn 3 pixels above its place. While the curve is above 1
    // the offset turns positive and the card dips slightly below it.
    painter.translate(0, -(1.0 - eased) * PopupPlacement::slideFraction * area.height());
    // Scaling between the two translations keeps the top-right corner fixed, so the card grows
    // down and to the left.
    painter.translate(corner);
    painter.scale(eased, eased);
    painter.translate(-corner);
    painter.drawPixmap(area.topLeft(), page);
    painter.restore();
}

// --- CommonPopupBox ---------------------------------------------------------------------

CommonPopupBox::CommonPopupBox(const std::function<QWidget*(Open)>& target, std::function<QWidget*()> popup,
                               QWidget* parent, FrameClock* clock)
    : QWidget(parent), popup_(std::move(popup)), clock_(clock ? clock : &FrameClock::current()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback holds a bare this, so it may be used only while the box lives. The anchor
    // becomes the box's child through the layout and goes with it.
    anchor_ = target([this](QPoint offset) { open(offset); });
    if (anchor_) layout->addWidget(anchor_);
    installEventFilter(this);
}

CommonPopupBox::~CommonPopupBox() {
    // The ticker's callback uses this, so it must not outlive the box.
    if (followTicker_) clock_->removeTicker(*followTicker_);
    if (navigator_) navigator_->removeEventFilter(this);
}

QPoint CommonPopupBox::anchorTarget() const {
    // Without a built anchor the box stands in for it. mapTo() needs an ancestor, hence the check
    // below, with the origin as the fallback.
    QWidget* anchor = anchor_ ? anchor_ : const_cast<CommonPopupBox*>(this);
    // In the navigator's own coordinates, where the card is placed.
    const QPoint at = navigator_ && navigator_->isAncestorOf(anchor) ? anchor->mapTo(navigator_, QPoint())
                                                                      : QPoint();
    return PopupPlacement::target(at, extraOffset_);
}

void CommonPopupBox::open(QPoint extraOffset) {
    // Ignored until the completer clears open_, so the offset of the popup on screen is not
    // overwritten.
    if (open_) return;
    auto* navigator = Navigator::of(this);
    // Checked before any state changes, so a failed open leaves the box closed.
    if (!navigator || !popup_) return;
    extraOffset_ = extraOffset;
    open_ = true;
    // Must be set before anchorTarget() is called below, which maps the anchor into this widget.
    navigator_ = navigator;
    navigator_->installEventFilter(this);
    auto route = std::make_unique<CommonPopupRoute>(popup_(), anchorTarget());
    route_ = route.get();
    // The popup can outlive the box, so the completer goes through a weak pointer.
    QPointer<CommonPopupBox> self(this);
    route->setCompleter([self](std::optional<QVariant>) {
        if (!self) return;
        self->open_ = false;
        if (self->navigator_) self->navigator_->removeEventFilter(self);
    });
    navigator->pushRoute(std::move(route));
}

bool CommonPopupBox::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (open_ && (type == QEvent::Resize || type == QEvent::Move) && (watched == this || watched == navigator_))
        followSoon();
    // The event is only observed: the base filter returns false, so it still reaches its receiver.
    return QWidget::eventFilter(watched, event);
}

// Several moves and resizes before the next tick share one ticker, so the route is moved once for
// them.
void CommonPopupBox::followSoon() {
    // Layouts settle during the frame; the anchor is measured after it.
    if (followTicker_) return;
    followTicker_ = clock_->addTicker([this](qint64) {
        // One shot: resetting the id lets a later resize schedule again. The popup may have closed
        // since, so its state is checked anew.
        clock_->removeTicker(*followTicker_);
        followTicker_.reset();
        if (open_ && route_) route_->setTarget(anchorTarget());
    });
}

// --- PopupMenuEntry ---------------------------------------------------------------------

PopupMenuEntry::PopupMenuEntry(const PopupMenuItemData& item, bool divider, QWidget* parent)
    : QAbstractButton(parent), item_(item), divider_(divider) {
    setText(QString::fromStdString(item_.label));
    // A disabled button emits no click, so such an entry does not reach choose().
    setEnabled(item_.enabled());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PopupMenuEntry::sizeHint() const {
    // Font, insets and icon size must match paintEvent(), or labels would be cut at the hinted
    // width.
    QFont font = currentTheme().text.bodyMedium.font();
    font.setPixelSize(static_cast<int>(PopupMenuStyle::fontSize));
    const QFontMetricsF fm(font);
    const int icon = item_.icon ? static_cast<int>(PopupMenuStyle::iconSize) + 16 : 0;
    // Rounded up with a pixel to spare, so the label is never elided at its own width.
    const int label = static_cast<int>(std::ceil(fm.horizontalAdvance(text()))) + 1;
    // With an icon and a label 79.3 wide, the label counts 81 and the sum is 16 + 35 + 81 + 64 =
    // 196, which the minimum raises to 200.
    const int width = 16 + icon + label + 64;
    // The icon's height counts even without an icon, so entries with and without one are equally
    // high, at least 51.
    const int height = 16 + std::max(static_cast<int>(std::ceil(fm.height())), static_cast<int>(PopupMenuStyle::iconSize)) + 16;
    return {std::max(PopupMenuStyle::minWidth, width), height};
}

QColor PopupMenuEntry::contentColor() const {
    const auto& colors = currentTheme().colors;
    const QColor base = item_.danger ? colors.onError : colors.onSurface;
    return isEnabled() ? base : withAlpha(base, PopupMenuStyle::disabledAlpha);
}

// Ignores the enabled state: a disabled danger entry keeps its full error background behind faded
// content.
QColor PopupMenuEntry::containerColor() const {
    const auto& colors = currentTheme().colors;
    return item_.danger ? colors.error : overlaySurface(colors, OverlayKind::menu);
}

void PopupMenuEntry::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PopupMenuEntry::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PopupMenuEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rows are clipped to the card's rounded outline.
    for (auto* w = parentWidget(); w; w = w->parentWidget()) {
        // The search ends at the nearest card; an entry outside a card is drawn unclipped.
        if (auto* card = qobject_cast<CommonPopupMenu*>(w)) {
            // Not while moved away to be drawn into a slide's snapshot.
            const QPoint offset = mapFrom(card, QPoint());
            // The offset is the card's origin seen from this row: a row 51 below the card's top
            // has (0, -51). Subtracting it puts the row into card coordinates for the test, adding
            // it puts the outline into the row's for the clip.
            if (card->rect().intersects(rect().translated(-offset))) p.setClipPath(card->cardPath().translated(offset));
            break;
        }
    }
    const QColor content = contentColor();
    p.fillRect(rect(), containerColor());
    if (isEnabled() && (hovered_ || isDown() || hasFocus())) {
        // Pressed wins over focus and focus over hover, so a single layer is drawn and the states
        // do not add up.
        const double opacity = isDown() ? StateLayerTokens::pressed
                                        : (hasFocus() ? StateLayerTokens::focus : StateLayerTokens::hover);
        p.fillRect(rect(), withAlpha(content, static_cast<int>(255 * opacity)));
    }
    double x = 16;
    if (item_.icon) {
        const double s = PopupMenuStyle::iconSize;
        MaterialIcons::paint(p, QRectF(x, (height() - s) / 2.0, s, s), QString::fromStdString(*item_.icon), content);
        // With an icon the label starts at 16 + 19 + 16 = 51.
        x += s + 16;
    }
    QFont font = currentTheme().text.bodyMedium.font();
    font.setPixelSize(static_cast<int>(PopupMenuStyle::fontSize));
    p.setFont(font);
    p.setPen(content);
    // A row narrower than its insets gets an empty label, not one of negative width.
    const QRectF label(x, 0, std::max(0.0, width() - x - 64), height());
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(text(), Qt::ElideRight, static_cast<int>(label.width())));
    if (divider_) {
        // Width 0 is a cosmetic pen, one device pixel at any scale; the half pixel centres the
        // line on the row's last pixel line.
        p.setPen(QPen(currentTheme().colors.outlineVariant, 0));
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}

// --- PopupItemList ----------------------------------------------------------------------

PopupItemList::PopupItemList(std::vector<PopupMenuItemData> items, QWidget* parent, FrameClock* clock)
    : QWidget(parent), clock_(clock) {
    entryColumn_ = new QWidget();
    auto* column = new QVBoxLayout(entryColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* entry = new PopupMenuEntry(items[i], i + 1 < items.size(), entryColumn_);
        connect(entry, &QAbstractButton::clicked, this, [this, entry] { choose(entry->item()); });
        column->addWidget(entry);
    }
    subHost_ = new QWidget();
    auto* sub = new QVBoxLayout(subHost_);
    sub->setContentsMargins(0, 0, 0, 0);
    sub->setSpacing(0);
    slide_ = new AnimatedCrossSlide(entryColumn_, subHost_, CrossSlideState::showFirst, this, clock_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slide_);
}

QList<PopupMenuEntry*> PopupItemList::entries() const {
    // Entries of a nested list lie under subHost_, so they are not included.
    return entryColumn_->findChildren<PopupMenuEntry*>(Qt::FindDirectChildrenOnly);
}

// The item refers into the clicked entry, which the pop may destroy. The action is therefore
// copied out first, and no member is used after the pop.
void PopupItemList::choose(const PopupMenuItemData& item) {
    // Such an entry keeps the popup up, and its onPressed is not run.
    if (item.opensSubMenu()) {
        openSubMenu(item);
        return;
    }
    // The popup closes first; the action runs right after.
    const auto action = item.onPressed;
    for (auto* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* layer = qobject_cast<RouteLayer*>(w)) {
            // Pops only while this popup is on top, so a route pushed over it is not closed in its
            // place. The action below runs in either case.
            if (auto* navigator = layer->route()->navigator(); navigator && navigator->topRoute() == layer->route())
                navigator->pop();
            break;
        }
    }
    if (action) action();
}

void PopupItemList::openSubMenu(const PopupMenuItemData& item) {
    // The previous sub-menu stays until another opens, so it can slide away.
    auto* layout = static_cast<QVBoxLayout*>(subHost_->layout());
    // takeAt() hands over the layout item, which is deleted here, while its widget is deleted
    // later by the event loop. Before then back_ and nested_ are set to the new widgets below.
    while (auto* child = layout->takeAt(0)) {
        if (auto* w = child->widget()) w->deleteLater();
        delete child;
    }
    subTitle_ = QString::fromStdString(item.label);
    auto* header = new QWidget(subHost_);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 0, 2);
    row->setSpacing(4);
    back_ = new SubMenuBackButton(header);
    connect(back_, &QAbstractButton::clicked, this, &PopupItemList::closeSubMenu);
    row->addWidget(back_);
    if (!subTitle_.isEmpty()) {
        auto* title = new QLabel(subTitle_, header);
        QFont font = currentTheme().text.bodySmall.font();
        title->setFont(font);
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, withAlpha(currentTheme().colors.onSurfaceVariant, 204));
        title->setPalette(palette);
        row->addWidget(title);
    }
    row->addStretch();
    layout->addWidget(header);
    // The sub-menu is a full item list, so its entries can open further sub-menus in the same way.
    nested_ = new PopupItemList(item.subItems, subHost_, clock_);
    layout->addWidget(nested_);
    // Laid out and shown now, so the slide's snapshot has the new sub-menu.
    header->show();
    nested_->show();
    nested_->adjustSize();
    subHost_->adjustSize();
    // Qt would run these layouts only on a later event; activating them now gives the children
    // their geometry before the snapshot.
    for (auto* w : subHost_->findChildren<QWidget*>()) {
        if (w->layout()) w->layout()->activate();
    }
    // Refreshed before the state change below, so the slide starts with the new content.
    if (auto* host = qobject_cast<TransformHost*>(subHost_->parentWidget())) host->refreshSnapshot();
    subMenu_ = true;
    slide_->setCrossSlideState(CrossSlideState::showSecond);
    updateGeometry();
}

// The title, back button and nested list are kept, so the sub-menu still has its content while it
// slides away. After closing, nested() stays set and only subMenuShown() tells which side is
// shown.
void PopupItemList::closeSubMenu() {
    subMenu_ = false;
    slide_->setCrossSlideState(CrossSlideState::showFirst);
    updateGeometry();
}

// --- CommonPopupMenu --------------------------------------------------------------------

CommonPopupMenu::CommonPopupMenu(std::vector<PopupMenuItemData> items, QWidget* parent, FrameClock* clock)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    list_ = new PopupItemList(std::move(items), nullptr, clock);
    // Never squeezed below its entries: a cut card scrolls instead.
    list_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The list widens to the viewport, so its rows reach both edges of the card.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Opaque backgrounds here would cover the rounded card that paintEvent() draws beneath.
    scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The scroll area takes ownership of the list, which is why it was built without a parent.
    scroll_->setWidget(list_);
    list_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    // Colours are read while painting, so a repaint is enough after a theme change. qOverload
    // picks the update() without arguments.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

QSize CommonPopupMenu::sizeHint() const {
    // The list is asked because a scroll area caps its own hint, which would cut long menus.
    const QSize inner = list_->sizeHint();
    return {std::max(PopupMenuStyle::minWidth, inner.width()), inner.height()};
}

QPainterPath CommonPopupMenu::cardPath() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), PopupMenuStyle::radius, PopupMenuStyle::radius);
    return path;
}

void CommonPopupMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(cardPath(), overlaySurface(currentTheme().colors, OverlayKind::menu));
}

bool CommonPopupMenu::eventFilter(QObject* watched, QEvent* event) {
    // The card's size follows the shown list, also while a sub-menu slides.
    if (watched == list_ && event->type() == QEvent::LayoutRequest) {
        // The cast is null unless the card lies directly in a route layer, and then nothing is
        // moved.
        if (auto* layer = qobject_cast<RouteLayer*>(parentWidget())) layer->placePage();
    }
    return QWidget::eventFilter(watched, event);
}

void CommonPopupMenu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape asks through maybePop() instead of forcing a pop. The key counts as handled even
        // without a navigator, since the event stays accepted.
        if (auto* navigator = Navigator::of(this)) navigator->maybePop();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tessarin
