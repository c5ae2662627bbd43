/*
 * Builds a modal alert from a title painted by hand, a read-only text view and one or two buttons,
 * and shows it as a route on the outermost navigator. Size runs from the width down:
 * contentWidth() fixes the wrapping, the title and message heights follow from it, and sizeHint()
 * adds them up in the same order in which resizeEvent() lays them out. A button's answer goes
 * through close() to Navigator::pop(), which completes the future that showMessageDialog()
 * returned. A theme change rebuilds the message, because its text formats hold copies of the
 * theme's colours and font.
 */
#include "widgets/message_dialog.h"

#include "l10n/l10n.h"

#include "widgets/dialog.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace tessarin {

MessageDialog::MessageDialog(QString title, std::vector<MessageSpan> message, MessageDialogTexts texts,
                             bool cancelable, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), spans_(std::move(message)), message_(new QTextEdit(this)) {
    message_->setReadOnly(true);
    // Selectable for copying, without the caret that keyboard selection draws
    // after the text whenever the message has the focus.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setFrameShape(QFrame::NoFrame);
    message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A URL has no blanks: it breaks anywhere rather than running off.
    message_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Viewport, widget and style sheet all give up their background, so that the rounded surface
    // from paintEvent() shows behind the text.
    message_->viewport()->setAutoFillBackground(false);
    message_->setAutoFillBackground(false);
    message_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // Without a margin the text starts at the same left edge as the painted title, and
    // contentWidth() is the full width it wraps in.
    message_->document()->setDocumentMargin(0);

    // When not cancelable, cancel_ stays null; resizeEvent() skips it and cancelButton() returns
    // null.
    if (cancelable) {
        cancel_ = new TextButton(texts.cancel, this);
        connect(cancel_, &TextButton::clicked, this, [this] { close(false); });
    }
    confirm_ = new TextButton(texts.confirm, this);
    connect(confirm_, &TextButton::clicked, this, [this] { close(true); });

    rebuildMessage();
    // New fonts can change both heights, so the size hint is announced again besides rebuilding
    // the text; update() repaints the title and surface, which no child widget draws.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        rebuildMessage();
        updateGeometry();
        update();
    });
}

QString MessageDialog::plainMessage() const {
    return message_->toPlainText();
}

// Refills the document from spans_, which stays the source of the text. It starts with clear(), so
// calling it again replaces the message instead of appending to it; a selection made by the user
// is lost.
void MessageDialog::rebuildMessage() {
    const Theme& theme = currentTheme();
    message_->clear();
    QTextCursor cursor(message_->document());
    QTextCharFormat plain;
    plain.setFont(theme.text.labelLarge.font());
    plain.setForeground(theme.colors.onSurfaceVariant);
    for (const auto& span : spans_) {
        if (!span.emphasised) {
            cursor.insertText(span.text, plain);
            continue;
        }
        QTextCharFormat format = plain;
        format.setForeground(theme.colors.primary);
        format.setFontUnderline(true);
        format.setUnderlineColor(theme.colors.primary);
        // The underline marks the emphasised words only, never the blanks around them.
        const QString& text = span.text;
        // The text is cut in three at its outer blanks. For " ab " begin is 1 and end is 3: one
        // blank, "ab" underlined, one blank. A run of blanks alone has begin equal to end and goes
        // in whole as the first piece, without underline.
        qsizetype begin = 0, end = text.size();
        while (begin < end && text[begin].isSpace()) ++begin;
        while (end > begin && text[end - 1].isSpace()) --end;
        QTextCharFormat blank = format;
        blank.setFontUnderline(false);
        cursor.insertText(text.left(begin), blank);
        cursor.insertText(text.mid(begin, end - begin), format);
        cursor.insertText(text.mid(end), blank);
    }
    QPalette palette = message_->palette();
    palette.setColor(QPalette::Highlight, theme.colors.primaryContainer);
    palette.setColor(QPalette::HighlightedText, theme.colors.onPrimaryContainer);
    message_->setPalette(palette);
}

int MessageDialog::contentWidth() const {
    // Without a parent, window() would be the dialog itself and its width would depend on its own
    // size, so the fixed width is used until a parent exists.
    const QWidget* top = parentWidget() ? window() : nullptr;
    // The same box as every dialog frame.
    return top ? dialogContentBox(top->size()).width : CommonDialogStyle::contentWidth;
}

int MessageDialog::contentHeight() const {
    QTextDocument* doc = message_->document();
    // The width must be set before the height is read, since wrapping decides the number of lines.
    // The height is rounded up so the last line is not cut: 90.2 gives 91, while 260 is held at
    // 200 and the view scrolls.
    doc->setTextWidth(contentWidth());
    const int height = int(std::ceil(doc->documentLayout()->documentSize().height()));
    return std::min(height, MessageDialogStyle::contentMaxHeight);
}

int MessageDialog::titleHeight() const {
    const QFontMetrics metrics(currentTheme().text.headlineSmall.font());
    // The 10000 only leaves room to wrap downwards. Font, width and word wrap match the drawText()
    // call in paintEvent(), so the space kept fits the title drawn.
    return metrics.boundingRect(QRect(0, 0, contentWidth(), 10000), Qt::TextWordWrap, title_).height();
}

QSize MessageDialog::sizeHint() const {
    const int width = contentWidth() + 2 * MessageDialogStyle::padding;
    const int height = MessageDialogStyle::padding + titleHeight() + MessageDialogStyle::titleGap + contentHeight() +
                       MessageDialogStyle::actionsGap + TextButtonStyle::height + MessageDialogStyle::padding;
    return {width, height};
}

void MessageDialog::resizeEvent(QResizeEvent*) {
    const int pad = MessageDialogStyle::padding;
    // Title and message are placed from the top, the buttons from the bottom, and the message
    // takes what is left. At the hinted height that is exactly contentHeight(); in a lower dialog
    // it shrinks, down to 0.
    const int contentTop = pad + titleHeight() + MessageDialogStyle::titleGap;
    const int actionsTop = height() - pad - TextButtonStyle::height;
    message_->setGeometry(pad, contentTop, width() - 2 * pad,
                          std::max(0, actionsTop - MessageDialogStyle::actionsGap - contentTop));
    // Buttons go from right to left, Confirm outermost. At width 348 the right edge is 324; a
    // Confirm 80 wide starts at 244, and Cancel ends at 236.
    int right = width() - pad;
    for (TextButton* button : {confirm_, cancel_}) {
        if (!button) continue;
        const QSize size = button->sizeHint();
        button->setGeometry(right - size.width(), actionsTop, size.width(), size.height());
        right -= size.width() + MessageDialogStyle::actionSpacing;
    }
}

void MessageDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = currentTheme();
    painter.setPen(Qt::NoPen);
    painter.setBrush(overlaySurface(theme.colors, OverlayKind::dialog));
    painter.drawRoundedRect(QRectF(rect()), ShapeTokens::extraLarge, ShapeTokens::extraLarge);
    painter.setPen(theme.colors.onSurface);
    painter.setFont(theme.text.headlineSmall.font());
    const int pad = MessageDialogStyle::padding;
    painter.drawText(QRect(pad, pad, width() - 2 * pad, titleHeight()), Qt::AlignLeft | Qt::TextWordWrap, title_);
}

void MessageDialog::close(bool result) {
    auto* navigator = Navigator::of(this);
    // Only the dialog on top answers; a closing one has answered already.
    if (!navigator || !navigator->topRoute() || navigator->topRoute()->page() != this) return;
    navigator->pop(QVariant(result));
}

// Takes over the dialog in both cases: the route receives it, or it is deleted here when there is
// no navigator to show it, and the future is then ready at once with no answer.
QFuture<std::optional<bool>> showMessageDialog(QWidget* context, MessageDialog* dialog) {
    auto* root = Navigator::rootOf(context);
    if (!root) {
        delete dialog;
        return QtFuture::makeReadyFuture(std::optional<bool>());
    }
    return root->push<bool>(std::make_unique<DialogRoute>(dialog, true));
}

QFuture<std::optional<bool>> showMessage(QWidget* context, const QString& message, const std::optional<QString>& title,
                                         bool cancelable) {
    const auto& texts = currentAppLocalizations();
    // Only a missing title becomes the localized one; a title given as an empty string stays
    // empty.
    return showMessageDialog(context, new MessageDialog(title.value_or(texts.tip()), {{message, false}},
                                                        {texts.cancel(), texts.confirm()}, cancelable));
}

}  // namespace tessarin
