/*
 * Turns the back entry of the queue's shown list into a card laid over a child widget. The queue's
 * shownChanged signal leads to refresh(), which builds a card when that entry's id differs from
 * the switcher's key, and then to place(), which sizes and positions the layer. A card measures
 * itself from a width: the width decides the line breaks, and these decide the height, so the
 * width has to be settled first. Swipes and button clicks travel back to the queue under the
 * notice's id.
 */
#include "pages/status_overlay.h"

#include "common/text_scale.h"
#include "widgets/buttons.h"
#include "widgets/switchers.h"
#include "widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextLayout>

#include <cmath>

namespace tessarin {

using S = NoticeCardStyle;

// The button exists only for a message with an action state, and layout code tests `button_` for
// that. onAction is looked up at click time, so it can be assigned after construction, as
// refresh() does.
NoticeCard::NoticeCard(const CommonMessage& message, QWidget* parent)
    : QWidget(parent), text_(QString::fromStdString(message.text)) {
    setObjectName(QStringLiteral("noticeCard"));
    if (message.actionState) {
        button_ = new CommonButton(ButtonRole::tonal, QString::fromStdString(message.actionState->label));
        // The compact variant, as in other bars and rows.
        compact_ = new CommonMinFilledButtonTheme(button_, this);
        connect(button_, &QAbstractButton::clicked, this, [this] {
            if (onAction) onAction();
        });
    }
}

// Half the shadow's blur, rounded up so a fractional reach still fits inside the widget. Sizes and
// positions here count it on both sides of the card.
int NoticeCard::shadowMargin() {
    return static_cast<int>(std::ceil(S::elevation * ElevationTokens::shadowBlurPerDp / 2));
}

QFont NoticeCard::textFont() const {
    return currentTheme().text.labelLarge.font(TextScale::current());
}

// Example: a widget 500 plus both margins wide leaves 500 - 32 = 468 for text; a button 80 wide
// takes 80 + 16 more, leaving 372. The floor of 1 keeps a very narrow widget from giving the
// layout a zero or negative width.
int NoticeCard::textWidthFor(int width) const {
    int inner = width - 2 * shadowMargin() - 2 * S::paddingX;
    if (button_) inner -= S::gap + button_->sizeHint().width();
    return std::max(1, inner);
}

// Measuring and painting both break the text here, so at the same width the height reserved fits
// the lines drawn.
QStringList NoticeCard::layoutLines(int textWidth) const {
    // Line breaks of the text are kept; the layout needs them as separators.
    QString text = text_;
    // One character replaces one, so the layout's positions stay valid as positions in `text`
    // below.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, textFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    bool more = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        // Tested once a further line exists: text of exactly three lines keeps them whole, and
        // only a fourth one sets `more`.
        if (lines.size() == S::maxLines) {
            more = true;
            break;
        }
        QString shown = text.mid(line.textStart(), line.textLength());
        shown.remove(QChar::LineSeparator);
        lines << shown.trimmed();
    }
    layout.endLayout();
    if (more) {
        // The last line shown ends in an ellipsis, cut to make room for it.
        const QFontMetrics metrics(textFont());
        const QString ellipsis(QChar(0x2026));
        // A last line that already fits the reduced width comes back uncut, and the ellipsis is
        // appended in the room left for it. A line that was cut already ends in one, and the check
        // below keeps it from getting two.
        QString last = metrics.elidedText(lines.back(), Qt::ElideRight, textWidth - metrics.horizontalAdvance(ellipsis));
        if (!last.endsWith(ellipsis)) last += ellipsis;
        lines.back() = last;
    }
    return lines;
}

QStringList NoticeCard::shownLines() const {
    return layoutLines(textWidthFor(width()));
}

// Example with a line spacing of 20: one line needs 20 + 16 = 36 and is raised to 54, three lines
// need 76. A button taller than the text sets the content height instead. Text without lines
// counts as one.
int NoticeCard::heightFor(int width) const {
    const int lines = static_cast<int>(layoutLines(textWidthFor(width)).size());
    const int lineHeight = QFontMetrics(textFont()).lineSpacing();
    int content = std::max(1, lines) * lineHeight;
    if (button_) content = std::max(content, button_->sizeHint().height());
    return std::max(S::minHeight, content + 2 * S::paddingY) + 2 * shadowMargin();
}

// The button's right edge lies paddingX inside the card, in the strip that textWidthFor() keeps
// free of text.
void NoticeCard::resizeEvent(QResizeEvent*) {
    if (!button_) return;
    const QSize hint = button_->sizeHint();
    const int m = shadowMargin();
    compact_->setGeometry(width() - m - S::paddingX - hint.width(), (height() - hint.height()) / 2, hint.width(),
                         hint.height());
}

void NoticeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A drag shifts only the painting. Moving the widget itself would change the coordinates the
    // mouse events are measured in.
    painter.translate(dragX_, 0);
    const auto& theme = currentTheme();
    const int m = shadowMargin();
    const QRectF card = QRectF(rect()).adjusted(m, m, -m, -m);
    // A soft shadow: rings fading outward, a little lower than the card.
    const double offset = S::elevation * ElevationTokens::shadowOffsetPerDp;
    // From the widest ring inwards, so each smaller ring overlays the larger ones; the factor m -
    // i + 1 rises from 1 to m towards the card.
    for (int i = m; i > 0; --i) {
        QColor shade(0, 0, 0, ElevationTokens::shadowAlpha / (2 * m) * (m - i + 1) / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(card.adjusted(-i, -i + offset, i, i + offset / 2), S::radius + i, S::radius + i);
    }
    painter.setBrush(theme.colors.surfaceContainerHigh.isValid() ? theme.colors.surfaceContainerHigh
                                                                 : theme.colors.surface);
    painter.drawRoundedRect(card, S::radius, S::radius);

    painter.setFont(textFont());
    painter.setPen(theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface);
    const QStringList lines = shownLines();
    const int lineHeight = QFontMetrics(textFont()).lineSpacing();
    // The lines are centred as one block, also when the minimum height or the button makes the
    // card taller than its text.
    const double top = card.center().y() - lines.size() * lineHeight / 2.0;
    for (int i = 0; i < lines.size(); ++i) {
        painter.drawText(QRectF(card.left() + S::paddingX, top + i * lineHeight, textWidthFor(width()), lineHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
    }
}

// An empty `pressX_` means no drag, which a press at x = 0 could not be told from in a plain
// number.
void NoticeCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressX_ = event->position().x();
}

void NoticeCard::mouseMoveEvent(QMouseEvent* event) {
    if (!pressX_) return;
    dragX_ = event->position().x() - *pressX_;
    update();
}

// The drag state is cleared before onSwipe runs, since the handler may dismiss this card. Either
// direction counts, and the share is of the widget's width with its shadow: at 520 wide, 156
// pixels are enough.
void NoticeCard::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressX_) return;
    const double moved = event->position().x() - *pressX_;
    pressX_.reset();
    dragX_ = 0;
    update();
    if (std::abs(moved) >= width() * S::swipeShare && onSwipe) onSwipe();
}

// The refresh at the end shows a notice that was queued before this connection existed. The queue
// is held by reference and must outlive its use here.
StatusManager::StatusManager(QWidget* child, StatusQueue& queue, QWidget* parent)
    : QWidget(parent), child_(child), queue_(queue) {
    child->setParent(this);
    switcher_ = new FadeThroughBox(Qt::AlignRight | Qt::AlignVCenter, this);
    switcher_->setObjectName(QStringLiteral("statusLayer"));
    switcher_->hide();
    connect(&queue_, &StatusQueue::shownChanged, this, &StatusManager::refresh);
    refresh();
}

void StatusManager::setTopPadding(int padding) {
    topPadding_ = padding;
    place();
}

// The switcher keeps its last card when the queue empties, as refresh() merely hides it, so the
// queue is asked first.
NoticeCard* StatusManager::currentCard() const {
    if (queue_.shown().empty()) return nullptr;
    return qobject_cast<NoticeCard*>(switcher_->currentChild());
}

QWidget* StatusManager::layer() const {
    return switcher_;
}

void StatusManager::refresh() {
    if (queue_.shown().empty()) {
        switcher_->hide();
        return;
    }
    const CommonMessage& message = queue_.shown().back();
    // A signal that leaves the same notice at the back keeps its card, so its transition does not
    // start again.
    if (switcher_->currentKey() != QString::fromStdString(message.id)) {
        auto* card = new NoticeCard(message);
        // The id is copied because `message` refers into the queue, and a card acts on its own
        // notice even if another has come since. The guarded pointer covers a card that outlives
        // the manager.
        const std::string id = message.id;
        QPointer<StatusManager> self(this);
        card->onSwipe = [self, id] {
            if (self) self->queue_.cancel(id);
        };
        card->onAction = [self, id] {
            if (self) self->queue_.runAction(id);
        };
        // Sized before the switcher takes it: the switcher places its new
        // child from the child's size, and the layer keeps its geometry when
        // the notice before had the same size.
        const QSize size = cardSize(*card);
        card->setFixedSize(size);
        switcher_->setChild(card, QString::fromStdString(id));
    }
    // Visibility is read before show(): a layer that was hidden appears in place, one already on
    // screen moves to its new size.
    place(switcher_->isVisible());
    switcher_->show();
    switcher_->raise();
}

// Example: a manager 400 wide leaves 400 - 24 = 376 for the card, one 800 wide is capped at 500.
QSize StatusManager::cardSize(const NoticeCard& card) const {
    const int available = std::max(0, width() - 2 * kLayerPaddingX);
    // The card is at most 500 wide; its shadow reaches past it.
    const int cardWidth = std::min(available, S::maxWidth) + 2 * NoticeCard::shadowMargin();
    return {cardWidth, card.heightFor(cardWidth)};
}

void StatusManager::place(bool animate) {
    const int margin = NoticeCard::shadowMargin();
    auto* card = qobject_cast<NoticeCard*>(switcher_->currentChild());
    if (!card) return;
    const QSize size = cardSize(*card);
    // A fixed size is the card's size hint: the switcher places the card's
    // host from it, also when only the card changed.
    card->setFixedSize(size);
    // The margin is taken off so that the card, not its shadow, meets the offsets: with no top
    // padding the card's top is at 96 + 8 = 104, and its right edge is 12 from the manager's.
    const int top = kOverlayTopOffset + topPadding_ + kLayerGap - margin;
    const QRect target(width() - kLayerPaddingX - size.width() + margin, top, size.width(), size.height());
    // A running motion is stopped first, or it would go on writing the geometry. The next one
    // starts from wherever the layer is now.
    if (sizeAnimation_) sizeAnimation_->stop();
    if (!animate || switcher_->geometry() == target) {
        switcher_->setGeometry(target);
        return;
    }
    // The layer's end stays put; its size moves to the new notice's.
    auto* motion = new QPropertyAnimation(switcher_, "geometry", this);
    motion->setDuration(static_cast<int>(kSizeChange.count()));
    motion->setStartValue(switcher_->geometry());
    motion->setEndValue(target);
    sizeAnimation_ = motion;
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

// Placed without animation, so the layer keeps up with the window while it is being resized.
void StatusManager::resizeEvent(QResizeEvent*) {
    if (child_) child_->setGeometry(rect());
    place();
}

}  // namespace tessarin
