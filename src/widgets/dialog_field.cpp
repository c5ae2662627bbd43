/*
 * Wraps a plain text editor in an outlined field that draws its own border, label, suffix, error
 * and counter. Each document change runs through onContentsChange, which cuts text over the limit,
 * validates if the mode asks for it, and then measures the height again. linesAt is the base of
 * that measure: heightForWidth, resizeEvent and the painted frame all depend on it, so the editor
 * and its outline stay in step. The error feeds back into the height through helperHeight, which
 * is why validation comes before measuring.
 */
#include "widgets/dialog_field.h"

#include "widgets/theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {

DialogField::DialogField(DialogFieldOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), editor_(new QPlainTextEdit(this)) {
    // At least one line, and a maximum never below the minimum: 3 and 1 become 3 and 3, which
    // keeps the clamp in linesAt valid.
    options_.minLines = std::max(1, options_.minLines);
    options_.maxLines = std::max(options_.minLines, options_.maxLines);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Tells layouts to ask heightForWidth, since a narrower field may wrap into more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor_->setTabChangesFocus(true);
    // The document's own margin would take room that linesAt and resizeEvent do not count.
    editor_->document()->setDocumentMargin(0);
    editor_->setPlaceholderText(options_.hint);
    // Set before contentsChange is connected, so the initial text is neither cut to the limit nor
    // taken as interaction.
    editor_->setPlainText(options_.text);
    editor_->moveCursor(QTextCursor::End);
    editor_->installEventFilter(this);
    // Focus given to the field goes to the editor.
    setFocusProxy(editor_);
    if (options_.trailing) options_.trailing->setParent(this);
    applyStyle();
    connect(editor_->document(), &QTextDocument::contentsChange, this, &DialogField::onContentsChange);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        applyStyle();
        update();
    });
}

// Runs at construction and on each theme change. The editor's base is transparent so that what
// lies behind the field shows through.
void DialogField::applyStyle() {
    const Theme& theme = currentTheme();
    editor_->setFont(theme.text.bodyLarge.font());
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, theme.colors.onSurface);
    palette.setColor(QPalette::PlaceholderText, theme.colors.onSurfaceVariant);
    palette.setColor(QPalette::Highlight, theme.colors.primaryContainer);
    palette.setColor(QPalette::HighlightedText, theme.colors.onPrimaryContainer);
    editor_->setPalette(palette);
    editor_->viewport()->setAutoFillBackground(false);
}

QString DialogField::text() const {
    return editor_->toPlainText();
}

// Replacing the text raises contentsChange, so the limit and the validator apply here as they do
// to typing, and the field counts as interacted with.
void DialogField::setText(const QString& text) {
    editor_->setPlainText(text);
    editor_->moveCursor(QTextCursor::End);
}

// Empty without a maximum. counterLength affects this display, while onContentsChange counts the
// document's own characters against the limit.
QString DialogField::counterText() const {
    if (!options_.maxLength) return {};
    const QString now = text();
    const int length = options_.counterLength ? options_.counterLength(now) : int(now.size());
    return QStringLiteral("%1/%2").arg(length).arg(*options_.maxLength);
}

void DialogField::onContentsChange(int position, int, int added) {
    // Cutting the excess below changes the document and re-enters this handler. The flag makes the
    // inner call return, and the outer one finishes the work once.
    if (clamping_) return;
    // characterCount includes the final paragraph separator, hence the 1 taken off.
    if (options_.maxLength && editor_->document()->characterCount() - 1 > *options_.maxLength) {
        // Refuse what goes past the limit: cut the excess from what was just put in.
        const int excess = editor_->document()->characterCount() - 1 - *options_.maxLength;
        clamping_ = true;
        QTextCursor cursor(editor_->document());
        // The reported count can reach past the last character when the whole text is replaced, so
        // the end is held within the document.
        const int end = std::min(position + added, editor_->document()->characterCount() - 1);
        // The cut comes from the end of the insertion and never reaches before its start. With a
        // maximum of 5, pasting "wxyz" after "abc" gives 7 characters and an excess of 2, so 5 to
        // 7 is removed and "abcwx" stays.
        cursor.setPosition(std::max(position, end - excess));
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        clamping_ = false;
    }
    interacted_ = true;
    if (options_.mode == ValidationMode::onUserInteraction && options_.validator) validate();
    update();
    const int h = heightForWidth(width());
    // lastHeight_ starts at -1, so the first change always reports a height.
    if (h != lastHeight_) {
        lastHeight_ = h;
        updateGeometry();
        emit heightChanged();
    }
    // The editor's rectangle is brought up to date even when the field's own size stays the same.
    resizeEvent(nullptr);
}

// Without a validator this clears the error and returns true. An unchanged message causes no new
// layout or signal. Validity rests on whether a message is present, so an empty message still
// means invalid.
bool DialogField::validate() {
    std::optional<QString> message;
    if (options_.validator) message = options_.validator(text());
    if (message != error_) {
        error_ = message;
        updateGeometry();
        emit heightChanged();
        resizeEvent(nullptr);
        update();
    }
    return !error_;
}

bool DialogField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Consumed whatever the modifiers, so the editor never sees the key and no line break
            // is typed.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                emit submitted();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // Leaving a field whose text has not changed since construction shows no error.
            if (event->type() == QEvent::FocusOut && options_.mode == ValidationMode::onUnfocus && interacted_)
                validate();
            // The border and label colours depend on the focus. The event itself still reaches the
            // editor.
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The trailing control wins over a suffix and is counted without a gap, while a suffix adds 8
// between itself and the text.
int DialogField::suffixWidth() const {
    // The trailing control takes the room a suffix would.
    if (options_.trailing) return options_.trailing->sizeHint().width();
    if (options_.suffix.isEmpty()) return 0;
    return QFontMetrics(currentTheme().text.bodyLarge.font()).horizontalAdvance(options_.suffix) +
           DialogFieldStyle::suffixGap;
}

// Lays the text out separately from the editor, so lines can be counted for a width the editor
// does not have yet. Font and wrap mode must match the editor's, or the field's height would
// disagree with the text shown.
int DialogField::linesAt(int width) const {
    const double textWidth =
        std::max(1, width - 2 * DialogFieldStyle::horizontalPadding - suffixWidth() - 2);
    int lines = 0;
    const QFont font = currentTheme().text.bodyLarge.font();
    for (QTextBlock block = editor_->document()->begin(); block.isValid(); block = block.next()) {
        QTextLayout layout(block.text(), font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int n = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(textWidth);
            ++n;
        }
        layout.endLayout();
        // An empty paragraph still takes a line.
        lines += std::max(1, n);
    }
    // Text that wraps into 5 lines with a maximum of 3 gives 3, and the editor scrolls within
    // them.
    return std::clamp(lines, options_.minLines, options_.maxLines);
}

int DialogField::visibleLines() const {
    return linesAt(width());
}

// Without an error the height is 0 but the width is still valid. The 48 kept for the counter must
// match the one in paintEvent, or the message would be drawn at another width than it was measured
// for.
QRect DialogField::errorBox(int width) const {
    // A long message wraps rather than losing its end.
    const int counter = options_.maxLength ? 48 : 0;
    const int w = std::max(1, width - 2 * DialogFieldStyle::horizontalPadding - counter);
    if (!error_) return {0, 0, w, 0};
    const QFontMetrics metrics(currentTheme().text.bodySmall.font());
    return metrics.boundingRect(QRect(0, 0, w, 100000), Qt::TextWordWrap | Qt::AlignLeft, *error_);
}

// Nothing is reserved without an error or a maximum. Otherwise there is room for at least one
// line, since the counter needs it even when there is no error.
int DialogField::helperHeight(int width) const {
    if (!error_ && !options_.maxLength) return 0;
    const int line = int(std::ceil(currentTheme().text.bodySmall.lineHeight));
    return DialogFieldStyle::helperGap + std::max(line, errorBox(width).height());
}

// With a line height of 24, a single line and nothing under the field, this is 8 + 24 + 32 = 64.
int DialogField::heightForWidth(int width) const {
    const double line = currentTheme().text.bodyLarge.lineHeight;
    return DialogFieldStyle::labelInset + int(std::ceil(linesAt(width) * line)) +
           2 * DialogFieldStyle::verticalPadding + helperHeight(width);
}

// Measured at 200 or wider, so a field not yet laid out does not report the height of text wrapped
// into a sliver.
QSize DialogField::sizeHint() const {
    const int w = std::max(width(), 200);
    return {w, heightForWidth(w)};
}

// Called with a null event from onContentsChange and validate, so the event must stay unused.
void DialogField::resizeEvent(QResizeEvent*) {
    const double line = currentTheme().text.bodyLarge.lineHeight;
    const int lines = linesAt(width());
    editor_->setGeometry(DialogFieldStyle::horizontalPadding,
                         DialogFieldStyle::labelInset + DialogFieldStyle::verticalPadding,
                         std::max(0, width() - 2 * DialogFieldStyle::horizontalPadding - suffixWidth()),
                         int(std::ceil(lines * line)));
    if (QWidget* trailing = options_.trailing) {
        const QSize size = trailing->sizeHint();
        // Centred on the first line, so the control stays put as the text grows downwards.
        const int top = DialogFieldStyle::labelInset + DialogFieldStyle::verticalPadding + int(line / 2) - size.height() / 2;
        // The control reaches 8 into the right padding, which leaves 8 between it and the editor.
        trailing->setGeometry(width() - DialogFieldStyle::horizontalPadding / 2 - size.width(), top, size.width(),
                              size.height());
    }
    // With both scroll bars off, a resize could otherwise leave the cursor out of sight.
    editor_->ensureCursorVisible();
}

void DialogField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = currentTheme();
    const bool focused = editor_->hasFocus();
    // The half pixel puts a 1 wide line exactly on a pixel row. The helper area is left out of the
    // frame.
    const QRectF frame(0.5, DialogFieldStyle::labelInset + 0.5, width() - 1.0,
                       height() - DialogFieldStyle::labelInset - helperHeight(width()) - 1.0);
    QColor border = error_ ? theme.colors.error : (focused ? theme.colors.primary : theme.colors.outline);
    const double borderWidth = focused || error_ ? 2.0 : 1.0;

    // The floating label sits in a gap of the top border.
    QRectF labelRect;
    const QFont labelFont = theme.text.bodySmall.font();
    if (!options_.label.isEmpty()) {
        const double w = QFontMetricsF(labelFont).horizontalAdvance(options_.label);
        labelRect = QRectF(DialogFieldStyle::horizontalPadding - 4, -1, w + 8, theme.text.bodySmall.lineHeight);
        // Sets the vertical position too: the label is centred on the border line.
        labelRect.moveCenter(QPointF(labelRect.center().x(), frame.top()));
    }
    painter.save();
    if (!labelRect.isNull()) {
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        QPainterPath hole;
        hole.addRect(labelRect);
        // The border is clipped away under the label rather than painted over, so no background
        // colour has to be known.
        painter.setClipPath(clip.subtracted(hole));
    }
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    // A 2 wide border moves in by 0.5, so its outer edge stays where the 1 wide one has it and the
    // field does not seem to grow on focus.
    const double inset = borderWidth / 2 - 0.5;
    painter.drawRoundedRect(frame.adjusted(inset, inset, -inset, -inset), DialogFieldStyle::radius,
                            DialogFieldStyle::radius);
    // Drops the clip, which would otherwise hide the label drawn next.
    painter.restore();
    if (!labelRect.isNull()) {
        painter.setFont(labelFont);
        painter.setPen(error_ ? theme.colors.error : (focused ? theme.colors.primary : theme.colors.onSurfaceVariant));
        painter.drawText(labelRect, Qt::AlignCenter, options_.label);
    }
    if (!options_.suffix.isEmpty() && !options_.trailing) {
        painter.setFont(theme.text.bodyLarge.font());
        painter.setPen(theme.colors.onSurfaceVariant);
        // suffixWidth includes the gap, so adding the gap back makes the text end at the right
        // padding.
        const QRect area(width() - DialogFieldStyle::horizontalPadding - suffixWidth() + DialogFieldStyle::suffixGap,
                         DialogFieldStyle::labelInset + DialogFieldStyle::verticalPadding, suffixWidth(),
                         int(theme.text.bodyLarge.lineHeight));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, options_.suffix);
    }
    if (helperHeight(width()) > 0) {
        painter.setFont(theme.text.bodySmall.font());
        const QRect helper(DialogFieldStyle::horizontalPadding, int(frame.bottom()) + DialogFieldStyle::helperGap,
                           width() - 2 * DialogFieldStyle::horizontalPadding, int(theme.text.bodySmall.lineHeight));
        if (error_) {
            painter.setPen(theme.colors.error);
            const QRect box = errorBox(width());
            const int counter = options_.maxLength ? 48 : 0;
            // The box is as tall as the wrapped message, which may run over several lines beside
            // and below the counter.
            painter.drawText(QRect(helper.left(), helper.top(), std::max(1, helper.width() - counter),
                                   std::max(helper.height(), box.height())),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *error_);
        }
        if (options_.maxLength) {
            painter.setPen(theme.colors.onSurfaceVariant);
            // Uses the one-line helper rectangle, so the counter stays level with the first line
            // of the error.
            painter.drawText(helper, Qt::AlignRight | Qt::AlignVCenter, counterText());
        }
    }
}

}  // namespace tessarin
