/*
 * Turns ticket JSON into the widgets of the support views: badges, a tappable card and a
 * conversation bubble. Wording and colours come from the ticket:: helpers, so the classes here
 * deal with layout, size and painting. Card and bubble are both finished in two steps: the
 * constructor fills in the text, and the final fit waits until a width is known. The card cuts its
 * subject again on each resize, while the bubble is sized by fitTo, which runs again when a
 * picture arrives or a long text has been laid out.
 */
#include "accel/views/support/ticket_cards.h"

#include "accel/api/panel_endpoints.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/shown_text.h"
#include "accel/views/support/ticket_texts.h"
#include "accel/views/support/ticket_widgets.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <string_view>

namespace tessarin {

using TicketsS = TicketsViewStyle;

namespace {

constexpr double kBadgeAlpha = 0.15;

}  // namespace

void SurfacePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::surface());
    // Painted after the surface, so the top pixel row stays visible as a dividing line.
    painter.fillRect(QRect(0, 0, width(), 1), AppColors::border());
}

QWidget* ticketStatusBadge(const ApiJson& t) {
    return new TicketPill(ticket::statusText(t), TicketPill::tinted(ticket::statusColor(t), kBadgeAlpha));
}

QWidget* ticketLevelBadge(const ApiJson& t) {
    return new TicketPill(QStringLiteral("优先级: ") + ticket::levelText(t),
                          TicketPill::tinted(ticket::levelColor(t), kBadgeAlpha));
}

// ---- the card

TicketCard::TicketCard(const ApiJson& t, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    const int m = ServiceCardStyle::shadowMargin;
    column->setContentsMargins(m + 16, m + 14, m + 16, m + 14);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(serviceIcon(QStringLiteral("support_agent"), [] { return AppColors::textPrimary(); }, 18));
    auto* subject = plainTextLabel(QString(), authFont(15, 700), AppColors::textPrimary());
    // Ignored keeps a long subject from widening the card: the label takes whatever the icon and
    // the badge leave over.
    subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const QString text = shownField(t, "subject", TicketsS::cardSubjectCharacters);
    // The real width is not known yet, so this cut at 2000 pixels is provisional; resizeEvent
    // replaces it.
    subject->setText(subject->fontMetrics().elidedText(text, Qt::ElideRight, 2000));
    subject->setToolTip(text);
    subject_ = subject;
    subjectText_ = text;
    top->addWidget(subject, 1);
    status_ = ticketStatusBadge(t);
    top->addWidget(status_);
    column->addLayout(top);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(ticketLevelBadge(t));
    bottom->addStretch(1);
    bottom->addWidget(plainTextLabel(ticket::dateText(t, "updated_at"), authFont(12), currentTheme().colors.outline));
    column->addLayout(bottom);
}

// The cast holds because ticketStatusBadge creates a TicketPill; returning another widget type
// there would break it.
QString TicketCard::statusText() const { return static_cast<TicketPill*>(status_)->text(); }

// A press dragged off the card and released outside does not count as a tap. The callback comes
// last, so nothing here touches the card after it.
void TicketCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// Qt lets the layout handle a resize before this handler, so the label already has its new width.
// The cut starts from subjectText_, not from the label's shortened text, so a wider card shows
// more of the subject again.
void TicketCard::resizeEvent(QResizeEvent* event) {
    ServiceCard::resizeEvent(event);
    // One line, cut with an ellipsis at the width it got.
    subject_->setText(subject_->fontMetrics().elidedText(subjectText_, Qt::ElideRight, std::max(0, subject_->width())));
}

// ---- the bubble

MessageBubble::MessageBubble(const ApiJson& message, ImageCache* images) : mine_(ticket::isMine(message)) {
    auto* column = new QVBoxLayout(this);
    const int pad = TicketsS::bubblePadding;
    column->setContentsMargins(pad, pad - 2, pad, pad);
    column->setSpacing(4);
    const QColor text = mine_ ? AppColors::onPrimaryAction() : currentTheme().colors.onSurface;
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    author_ = plainTextLabel(mine_ ? QStringLiteral("我") : QStringLiteral("客服"), authFont(13, 700), text);
    head->addWidget(author_);
    QColor faint = text;
    faint.setAlphaF(0.7);
    date_ = plainTextLabel(ticket::dateText(message, "created_at"), authFont(11), faint);
    head->addWidget(date_);
    head->addStretch(1);
    column->addLayout(head);
    body_ = new SafeRichText(images);
    body_->setTextInteractionFlags(Qt::NoTextInteraction);
    body_->setLook({[text] { return text; }, 1.2, 4});
    // Only what can be shown is converted; one character more marks the cut.
    // Read in place: a reply may be megabytes, and only its start is shown.
    const ApiJson* body = panelread::field(message, "message");
    // The view points into `message` and is used only within this constructor. A missing or
    // non-string field gives an empty body.
    const std::string_view raw =
        body && body->is_string() ? std::string_view(body->get_ref<const std::string&>()) : std::string_view();
    const QString markdown = SafeRichText::bounded(raw, SafeRichTextStyle::maxShownCharacters + 1).text;
    body_->setMarkdownContent(ticket::messageMarkdown(markdown));
    column->addWidget(body_);
    // maxWidth_ is read when the signal arrives, so the latest limit applies, or the initial 320
    // if fitTo has not been called yet.
    QObject::connect(body_, &SafeRichText::imageLoaded, this, [this] { fitTo(maxWidth_); });
    // A long text is sized from an estimate until it is laid out at its width.
    QObject::connect(body_, &SafeRichText::measured, this, [this] { fitTo(maxWidth_); });
}

// With a limit of 600 and a padding of 12, inner is 576. A short text 200 wide under a head of 120
// gives a bubble of 200 + 24 + 2 = 226, and the body is measured at 202. A long text needs 576,
// and the sum of 602 is capped at 600. Limits below 120 are raised to 120.
void MessageBubble::fitTo(int maxWidth) {
    maxWidth_ = std::max(120, maxWidth);
    const int pad = TicketsS::bubblePadding;
    const int inner = maxWidth_ - 2 * pad;
    // A long text wraps: it takes the whole width, so it is laid out once,
    // at that width, and meanwhile has an estimated height. A picture is
    // scaled to the widest the bubble may be, and the bubble fits it.
    body_->setImageWidthLimit(inner);
    const int needed = !body_->isShort() ? inner : body_->quickMeasure(inner).idealWidth;
    // The 8 repeats the head row's spacing from the constructor; the two must change together.
    const int head = author_->sizeHint().width() + 8 + date_->sizeHint().width();
    const int bubbleWidth = std::min(maxWidth_, std::max(needed, head) + 2 * pad + 2);
    setFixedWidth(bubbleWidth);
    body_->setFixedHeight(body_->quickMeasure(bubbleWidth - 2 * pad).height + 2);
}

void MessageBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const double r = TicketsS::bubbleRadius;
    const double tail = TicketsS::bubbleTailRadius;
    // The tail is the small bottom corner: right for the user's own message (radius 4 against 16),
    // left for a reply.
    const double bl = mine_ ? r : tail;
    const double br = mine_ ? tail : r;
    QPainterPath path;
    path.moveTo(box.left() + r, box.top());
    path.lineTo(box.right() - r, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
    path.lineTo(box.right(), box.bottom() - br);
    path.quadTo(box.bottomRight(), QPointF(box.right() - br, box.bottom()));
    path.lineTo(box.left() + bl, box.bottom());
    path.quadTo(box.bottomLeft(), QPointF(box.left(), box.bottom() - bl));
    path.lineTo(box.left(), box.top() + r);
    path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
    // These fills pair with the text colours picked in the constructor, so changing one side alone
    // can make the text unreadable.
    painter.fillPath(path, mine_ ? AppColors::textPrimary() : AppColors::surfaceLow());
}

}  // namespace tessarin
