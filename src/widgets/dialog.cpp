/*
 * Lays out, paints and closes a rounded dialog surface holding a title, a scrolling content widget
 * and a row of actions. Size flows one way: the window's size gives the content box, the box and
 * padding give the size hint, and resizeEvent divides the size actually received. New content, new
 * actions, showing and window resizes all go through relayout, which has the route layer place the
 * page again before the children are positioned. Measuring and painting share titleHeight and
 * padding, so a change to either moves both.
 */
#include "widgets/dialog.h"

#include "widgets/navigator.h"
#include "widgets/scroll.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace tessarin {

// A view of 320 by 600 gives 280 by 500, and one of 30 by 30 gives 0 by 0.
DialogContentBox dialogContentBox(QSize view) {
    const int width = std::clamp(view.width() - CommonDialogStyle::viewMargin, 0, CommonDialogStyle::contentWidth);
    const int height =
        std::max(0, std::min(view.height() - CommonDialogStyle::viewMargin, CommonDialogStyle::contentMaxHeight));
    return {width, height};
}

CommonDialog::CommonDialog(QString title, std::optional<QMargins> contentPadding, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), contentPadding_(contentPadding), scroll_(new QScrollArea(this)) {
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With this off the scroll area leaves the content's size alone, so resizeEvent has to set it.
    scroll_->setWidgetResizable(false);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Text in the content is selected by dragging, so the mouse does not drag the list.
    ScrollBehavior::apply(scroll_, Qt::Vertical, {.dragWithMouse = false});
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
}

CommonDialog::CommonDialog(QString title, QWidget* content, std::vector<QWidget*> actions,
                           std::optional<QMargins> contentPadding, QWidget* parent)
    : CommonDialog(std::move(title), contentPadding, parent) {
    setContent(content);
    setActions(std::move(actions));
}

// The scroll area takes ownership of the widget and deletes the one it held before.
void CommonDialog::setContent(QWidget* content) {
    content_ = content;
    if (content) {
        scroll_->setWidget(content);
        // The scroll area fills its widget's background; the dialog's surface shows through instead.
        content->setAutoFillBackground(false);
    }
    relayout();
}

// The old actions are deleted first, so the new list must not contain a widget from the old one.
// The dialog becomes the parent of the new ones.
void CommonDialog::setActions(std::vector<QWidget*> actions) {
    for (auto& a : actions_) delete a;
    actions_.clear();
    for (QWidget* a : actions) {
        a->setParent(this);
        // Changing a widget's parent hides it, so it has to be shown again.
        a->show();
        actions_.emplace_back(a);
    }
    relayout();
}

// A dialog without a parent is its own window, and measuring against that would be circular. It
// assumes a view of 340 by 540 instead, which yields the full 300 by 500 box.
QSize CommonDialog::viewSize() const {
    if (const QWidget* top = parentWidget() ? window() : nullptr) return top->size();
    return {CommonDialogStyle::contentWidth + CommonDialogStyle::viewMargin,
            CommonDialogStyle::contentMaxHeight + CommonDialogStyle::viewMargin};
}

QMargins CommonDialog::padding() const {
    if (contentPadding_) return *contentPadding_;
    QMargins m = CommonDialogStyle::contentPadding;
    // Without a title the content starts at the frame's top edge and gets 24 above it instead of
    // 16.
    if (title_.isEmpty()) m.setTop(CommonDialogStyle::padding);
    return m;
}

// Includes the 24 above the title but not the gap below it, which is the top of padding(). The
// 100000 is just a height the wrapped text will not reach.
int CommonDialog::titleHeight(int width) const {
    if (title_.isEmpty()) return 0;
    const QFontMetrics metrics(currentTheme().text.headlineSmall.font());
    const int textWidth = std::max(1, width - 2 * CommonDialogStyle::padding);
    return CommonDialogStyle::padding +
           metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, title_).height();
}

// Expects the width of the content box, not of the dialog, and stops at the box's limit, beyond
// which the content scrolls.
int CommonDialog::contentHeight(int width) const {
    if (!content_) return 0;
    const int natural = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    return std::min(natural, contentBox().maxHeight);
}

// The tallest action sets the row's height, plus 24 below it. Actions deleted elsewhere leave a
// null pointer and are skipped.
int CommonDialog::actionsHeight() const {
    if (actions_.empty()) return 0;
    int h = 0;
    for (const auto& a : actions_) {
        if (a) h = std::max(h, a->sizeHint().height());
    }
    return h + CommonDialogStyle::padding;
}

// A full-width box with the default padding gives 24 + 300 + 24 = 348.
QSize CommonDialog::sizeHint() const {
    const DialogContentBox box = contentBox();
    const QMargins pad = padding();
    const int width = box.width + pad.left() + pad.right();
    const int height = titleHeight(width) + pad.top() + contentHeight(box.width) + pad.bottom() + actionsHeight();
    return {width, height};
}

// Works from the dialog's present size, which may be smaller than the hint. The title and actions
// keep their heights and the content box takes the loss, down to 0.
QRect CommonDialog::contentRect() const {
    const QMargins pad = padding();
    const int boxWidth = std::min(contentBox().width, std::max(0, width() - pad.left() - pad.right()));
    const int top = titleHeight(width()) + pad.top();
    const int bottom = height() - actionsHeight() - pad.bottom();
    return {pad.left(), top, boxWidth, std::max(0, std::min(bottom - top, contentHeight(boxWidth)))};
}

// Also called directly with a null event, so the event must stay unused.
void CommonDialog::resizeEvent(QResizeEvent*) {
    const QRect box = contentRect();
    scroll_->setGeometry(box);
    if (content_) {
        const int natural =
            content_->hasHeightForWidth() ? content_->heightForWidth(box.width()) : content_->sizeHint().height();
        const bool scrolls = natural > box.height();
        // The scroll bar takes room from the content, which can then wrap into more lines, so the
        // height is measured again at the narrower width.
        const int inner = box.width() - (scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0);
        const int h = content_->hasHeightForWidth() ? content_->heightForWidth(inner) : natural;
        // Short content is stretched to fill the box.
        content_->resize(inner, std::max(h, box.height()));
    }
    const int top = height() - actionsHeight();
    int right = width() - CommonDialogStyle::padding;
    // Placed from the right, so the last action ends at the padding. In a 348 wide dialog an 80
    // wide last action spans 244 to 324, and the one before it ends at 236.
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
        if (!*it) continue;
        const QSize s = (*it)->sizeHint();
        (*it)->setGeometry(right - s.width(), top, s.width(), s.height());
        right -= s.width() + CommonDialogStyle::actionSpacing;
    }
}

void CommonDialog::relayout() {
    updateGeometry();
    // The route places its page from the size hint.
    if (auto* layer = qobject_cast<RouteLayer*>(parentWidget())) layer->placePage();
    // Placing the page may leave the size as it was, and then Qt sends no resize event, so the
    // children are positioned here.
    resizeEvent(nullptr);
    update();
}

// The window can differ from one showing to the next, so the filter moves from the old window to
// the new one. A dialog that is its own window is not watched.
void CommonDialog::showEvent(QShowEvent*) {
    if (QWidget* top = window(); top != this && top != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        top->installEventFilter(this);
    }
    relayout();
}

// The content box depends on the window's size, which can change without the dialog itself being
// resized. The event is passed on.
bool CommonDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void CommonDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = currentTheme();
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlaySurface(theme.colors, OverlayKind::dialog));
    painter.drawRoundedRect(QRectF(rect()), CommonDialogStyle::radius, CommonDialogStyle::radius);
    if (title_.isEmpty()) return;
    painter.setPen(theme.colors.onSurface);
    painter.setFont(theme.text.headlineSmall.font());
    const int pad = CommonDialogStyle::padding;
    // titleHeight includes the padding above the text, so it is taken off to get the height of the
    // text alone.
    painter.drawText(QRect(pad, pad, width() - 2 * pad, titleHeight(width()) - pad),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, title_);
}

void CommonDialog::closeWith(std::optional<QVariant> value) {
    auto* navigator = Navigator::of(this);
    // Without the page check, a second call during closing could pop the route underneath.
    if (!navigator || !navigator->topRoute() || navigator->topRoute()->page() != this) return;
    navigator->pop(std::move(value));
}

}  // namespace tessarin
