/*
 * Draws the rounded pill and the growing text box of the support views. The pill asks its colour
 * functions at each paint, so a repaint is enough to show new colours. The text box paints the
 * background and focus frame itself and lays a transparent editor over them; every change of text
 * or width leads to fit(), which sets the box's height from the wrapped lines.
 */
#include "accel/views/support/ticket_widgets.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace tessarin {

using PillS = TicketPillStyle;
using BoxS = TicketTextBoxStyle;

TicketPill::TicketPill(const QString& text, Colors colors, bool tappable, int height, QWidget* parent)
    : QAbstractButton(parent), colors_(std::move(colors)), height_(height) {
    setText(text);
    setFont(authFont(PillS::pixelSize, 600));
    setFocusPolicy(tappable ? Qt::TabFocus : Qt::NoFocus);
    // A pill that is just a badge lets the mouse through, so a click on it reaches the widget
    // beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, !tappable);
    if (tappable) setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TicketPill::setColors(Colors colors) {
    colors_ = std::move(colors);
    update();
}

// The colour is captured by value and stays the same when the theme changes. The empty third
// function means no border.
TicketPill::Colors TicketPill::tinted(QColor color, double alpha) {
    return {[color, alpha] {
                QColor fill = color;
                fill.setAlphaF(alpha);
                return fill;
            },
            [color] { return color; },
            {}};
}

QSize TicketPill::sizeHint() const {
    // A text 40 pixels wide gives a pill of 40 + 2 * 10 = 60 pixels.
    return {fontMetrics().horizontalAdvance(text()) + 2 * PillS::paddingX, height_};
}

void TicketPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(colors_.border ? QPen(colors_.border(), 1) : Qt::NoPen);
    painter.setBrush(colors_.fill());
    painter.drawRoundedRect(box, PillS::radius, PillS::radius);
    painter.setPen(colors_.content());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

TicketTextBox::TicketTextBox(const QString& hint, int maxLines, QWidget* parent)
    : QWidget(parent), editor_(new QPlainTextEdit(this)), maxLines_(std::max(1, maxLines)) {
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setPlaceholderText(hint);
    editor_->setFont(authFont(BoxS::pixelSize));
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setTabChangesFocus(true);
    editor_->document()->setDocumentMargin(0);
    if (maxLines_ == 1) editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette p = editor_->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, AppColors::textPrimary());
    p.setColor(QPalette::PlaceholderText, AppColors::textTertiary());
    editor_->setPalette(p);
    AppColors::follow(editor_);
    editor_->viewport()->setAutoFillBackground(false);
    // Focus and key events go to the editor, not to this box, so the box has to watch them to
    // repaint its frame.
    editor_->installEventFilter(this);
    connect(editor_->document(), &QTextDocument::contentsChanged, this, &TicketTextBox::fit);
    fit();
}

QString TicketTextBox::text() const { return editor_->toPlainText(); }

void TicketTextBox::setText(const QString& text) {
    editor_->setPlainText(text);
    editor_->moveCursor(QTextCursor::End);
}

bool TicketTextBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        // A one-line box takes no line break.
        if (maxLines_ == 1 && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TicketTextBox::fit() {
    const QFontMetrics metrics(editor_->font());
    int lines = 1;
    if (maxLines_ > 1) {
        const int width = std::max(1, editor_->viewport()->width());
        // A separate document does the measuring, because the plain text editor's own layout gives
        // its height in lines and not in pixels. Font, margin and width must match the editor's,
        // or the text would wrap differently.
        QTextDocument measure;
        measure.setDefaultFont(editor_->font());
        measure.setDocumentMargin(0);
        measure.setPlainText(editor_->toPlainText());
        measure.setTextWidth(width);
        // The 0.01 absorbs rounding: with a line spacing of 17, a height of 51.1 gives 3.006,
        // which would otherwise round up to 4 lines.
        lines = std::max(1, int(std::ceil(measure.size().height() / metrics.lineSpacing() - 0.01)));
    }
    const int shown = std::clamp(lines, 1, maxLines_);
    editor_->setVerticalScrollBarPolicy(lines > maxLines_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Two lines at a spacing of 17 give 34 + 20 + 4 = 58 pixels.
    setFixedHeight(shown * metrics.lineSpacing() + 2 * BoxS::paddingY + 4);
}

void TicketTextBox::resizeEvent(QResizeEvent*) {
    editor_->setGeometry(rect().adjusted(BoxS::paddingX, BoxS::paddingY, -BoxS::paddingX, -BoxS::paddingY));
    fit();
}

void TicketTextBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = editor_->hasFocus();
    painter.setPen(focused ? QPen(currentTheme().colors.primary, 2) : Qt::NoPen);
    painter.setBrush(AppColors::surfaceLow());
    // The inset of 1 keeps the 2 pixel focus frame inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), BoxS::radius, BoxS::radius);
}

}  // namespace tessarin
