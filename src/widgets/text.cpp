/*
 * Splits, wraps and paints text for two widgets. One paints through drawLimitedText and, when its
 * text does not fit, offers the whole of it in a tooltip on hover or after a long press. The other
 * cuts its text into emoji and plain runs and lays it out itself, so that emoji get their own font
 * family. Both read the text scale when they measure and paint, and restyle an explicit colour
 * when the theme changes. A new text must also refresh what is derived from it: the cut flag in
 * one, the runs in the other.
 */
#include "widgets/text.h"

#include "common/measure.h"
#include "common/text_scale.h"
#include "widgets/theme.h"
#include "widgets/theme_follow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tessarin {
namespace {

constexpr char32_t kVariationEmoji = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;
constexpr std::chrono::milliseconds kLongPress{500};

// Judges a whole grapheme cluster, since the same first character can be text or emoji depending
// on what follows. A lone 1 is rejected by the size test, while 1 followed by U+FE0F and U+20E3
// returns true at its second code point. The Unicode properties are asked of the first code point
// only; the variation selector and the keycap mark count at any position.
bool isEmojiCluster(QStringView cluster) {
    // Nothing below the keycap mark is an emoji alone.
    if (cluster.size() == 1 && cluster.front().unicode() < kKeycap) return false;
    bool first = true;
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        char32_t cp = cluster[i].unicode();
        if (cluster[i].isHighSurrogate() && i + 1 < cluster.size() && cluster[i + 1].isLowSurrogate()) {
            // The property lookups need the full code point, such as U+1F600, not half of it. The
            // extra step keeps the low surrogate from being read again by itself.
            cp = QChar::surrogateToUcs4(cluster[i], cluster[i + 1]);
            ++i;
        }
        const auto c = static_cast<UChar32>(cp);
        if (cp == kVariationEmoji || cp == kKeycap) return true;
        if (first && (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION) ||
                      u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR) ||
                      u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER)))
            return true;
        first = false;
    }
    return false;
}

QColor textColor(const TextStyle& style, const QWidget& widget) {
    return style.color ? *style.color : widget.palette().color(QPalette::WindowText);
}

}  // namespace

// Joined in order, the runs give back the text exactly, and EmojiText::paintEvent relies on that
// for its offsets. With "Hi ", U+1F600 and "!", the emoji spans UTF-16 units 3 to 5, so the runs
// are units 0 to 3, the emoji, and the rest from 5. Neighbouring emoji get a run each. If ICU
// fails, the whole text comes back as one plain run.
std::vector<TextRun> splitEmojiRuns(const QString& text) {
    std::vector<TextRun> runs;
    if (text.isEmpty()) return runs;
    // Opening a break iterator costs more than splitting a short name: each
    // thread keeps one and points it at the next text.
    thread_local std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it = [] {
        UErrorCode opened = U_ZERO_ERROR;
        UBreakIterator* made = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &opened);
        return std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>(U_FAILURE(opened) ? nullptr : made, &ubrk_close);
    }();
    if (!it) return {TextRun{text, false}};
    UErrorCode status = U_ZERO_ERROR;
    // ICU refers to the string's buffer without copying it, so the iterator is usable only while
    // this text lives. Each call must set its own text before moving the iterator.
    ubrk_setText(it.get(), reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return {TextRun{text, false}};
    // The plain text between emoji is cut out whole, not gathered by cluster.
    int plainFrom = 0;
    int start = ubrk_first(it.get());
    for (int end = ubrk_next(it.get()); end != UBRK_DONE; start = end, end = ubrk_next(it.get())) {
        const QStringView cluster = QStringView(text).mid(start, end - start);
        if (!isEmojiCluster(cluster)) continue;
        if (start > plainFrom) runs.push_back({text.mid(plainFrom, start - plainFrom), false});
        runs.push_back({cluster.toString(), true});
        plainFrom = end;
    }
    if (plainFrom < text.size()) runs.push_back({plainFrom == 0 ? text : text.mid(plainFrom), false});
    return runs;
}

// Fills lines greedily with word pieces. If each character were 10 wide and the width 60, "Hello,
// world" would become the pieces "Hello,", a space and "world"; the first two fit, adding "world"
// would make 120, so the result is "Hello," and "world". Text that already fits, a width of zero
// or less, and an ICU failure all return the text unbroken.
QStringList wrapAtWords(const QString& text, const QFont& font, double width, const QString& localeName) {
    const QFontMetricsF metrics(font);
    if (width <= 0 || metrics.horizontalAdvance(text) <= width) return {text};
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = localeName.toLatin1();
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> words(
        ubrk_open(UBRK_WORD, locale.constData(), reinterpret_cast<const UChar*>(text.utf16()),
                  static_cast<int32_t>(text.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status)) return {text};
    QStringList pieces;
    int start = ubrk_first(words.get());
    for (int end = ubrk_next(words.get()); end != UBRK_DONE; start = end, end = ubrk_next(words.get()))
        pieces.push_back(text.mid(start, end - start));
    // Punctuation that may not start a line stays with the word before it.
    for (qsizetype i = 1; i < pieces.size();) {
        const QChar first = pieces[i].front();
        const auto lineBreak = u_getIntPropertyValue(first.unicode(), UCHAR_LINE_BREAK);
        if (lineBreak == U_LB_CLOSE_PUNCTUATION || lineBreak == U_LB_CLOSE_PARENTHESIS || lineBreak == U_LB_EXCLAMATION ||
            lineBreak == U_LB_INFIX_NUMERIC || lineBreak == U_LB_NONSTARTER) {
            // The index stays put after a merge, so a run of such marks all joins the same word.
            // The first piece has nothing before it and is left alone.
            pieces[i - 1] += pieces[i];
            pieces.removeAt(i);
        } else {
            ++i;
        }
    }
    QStringList lines;
    QString line;
    const auto flush = [&] {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) lines.push_back(trimmed);
        line.clear();
    };
    for (const QString& piece : pieces) {
        // Measured without outer spaces, so a space at the end of a line takes no room; flush
        // drops it as well.
        if (metrics.horizontalAdvance((line + piece).trimmed()) <= width) {
            line += piece;
            continue;
        }
        flush();
        if (piece.trimmed().isEmpty()) continue;
        // A word wider than a whole line: between characters, as it must.
        for (const QChar c : piece) {
            // A word that fits a line by itself also passes through here and lands whole on the
            // new line. A character wider than the width still gets a line of its own.
            if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) flush();
            line += c;
        }
    }
    flush();
    return lines;
}

TooltipText::TooltipText(QString text, TextStyle style, std::optional<int> maxLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)), maxLines_(maxLines),
      longPress_(new QTimer(this)) {
    longPress_->setSingleShot(true);
    longPress_->setInterval(kLongPress);
    connect(longPress_, &QTimer::timeout, this, &TooltipText::showTooltip);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A role colour the style was given restyles with the theme.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        if (style_.color) style_.color = restyledColor(*style_.color);
        update();
    });
}

void TooltipText::setText(const QString& text) {
    text_ = text;
    refreshCut();
    updateGeometry();
    update();
}

bool TooltipText::showTooltip() {
    // The long-press timeout and direct callers share this check; false means there was nothing
    // hidden to show.
    if (!cut_) return false;
    // Above the text, not below it.
    const QPoint above = mapToGlobal(QPoint(0, 0)) - QPoint(0, height() + 8);
    QToolTip::showText(above, text_, this);
    return true;
}

QSize TooltipText::sizeHint() const {
    const Measure measure(currentTheme().text, TextScale::current());
    const auto size = measure.computeText({text_, style_, maxLines_});
    return {static_cast<int>(std::ceil(size.size.width())), static_cast<int>(std::ceil(size.size.height()))};
}

QSize TooltipText::minimumSizeHint() const {
    // Zero width lets a layout squeeze the text until it is cut, while the height stays that of
    // the size hint.
    return {0, sizeHint().height()};
}

// The answer depends on both the text and the widget's width, so setText and resizeEvent each come
// here. Without a line limit the text never counts as cut.
void TooltipText::refreshCut() {
    if (!maxLines_) {
        cut_ = false;
    } else {
        const Measure measure(currentTheme().text, TextScale::current());
        cut_ = measure.computeTextIsOverflow({text_, style_, maxLines_}, width());
    }
    // Qt opens a widget's tooltip on hover.
    setToolTip(cut_ ? text_ : QString());
}

void TooltipText::resizeEvent(QResizeEvent*) {
    refreshCut();
}

void TooltipText::mousePressEvent(QMouseEvent* event) {
    // Only cut text starts the 500 ms wait for showTooltip. Ignoring the event passes it to the
    // parent widget, so a click on the text still reaches what holds it.
    if (cut_) longPress_->start();
    event->ignore();
}

void TooltipText::mouseReleaseEvent(QMouseEvent* event) {
    // A release before the timeout cancels the tooltip; stopping a timer that is not running does
    // nothing.
    longPress_->stop();
    event->ignore();
}

void TooltipText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(textColor(style_, *this));
    const double scale = TextScale::current();
    drawLimitedText(painter, QRectF(rect()), text_, style_.font(scale), style_.lineHeight * scale, maxLines_, true);
}

EmojiText::EmojiText(QString text, TextStyle style, std::optional<int> maxLines, Overflow overflow, QWidget* parent)
    : QWidget(parent), style_(std::move(style)), maxLines_(maxLines), overflow_(overflow) {
    setText(std::move(text));
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        if (style_.color) style_.color = restyledColor(*style_.color);
        update();
    });
}

void EmojiText::setText(const QString& text) {
    text_ = text;
    // The runs must change together with the text, because painting turns their lengths into
    // positions in it.
    runs_ = splitEmojiRuns(text_);
    updateGeometry();
    update();
}

QSize EmojiText::sizeHint() const {
    const Measure measure(currentTheme().text, TextScale::current());
    const auto size = measure.computeText({text_, style_, maxLines_});
    // Adds one pixel after rounding up, so 41.2 gives 43; paintEvent treats the text as cut once
    // its layout is wider than the widget.
    return {static_cast<int>(std::ceil(size.size.width())) + 1, static_cast<int>(std::ceil(size.size.height()))};
}

void EmojiText::paintEvent(QPaintEvent*) {
    const double scale = TextScale::current();
    const QFont base = style_.font(scale);
    QFont emoji = base;
    emoji.setFamilies({kEmojiFamily});
    QList<QTextLayout::FormatRange> formats;
    int at = 0;
    for (const auto& run : runs_) {
        if (run.emoji) {
            QTextLayout::FormatRange range;
            // Positions count UTF-16 units over all runs, plain ones included: after "Hi " an
            // emoji stored as a surrogate pair starts at 3 with length 2.
            range.start = at;
            range.length = static_cast<int>(run.text.size());
            range.format.setFont(emoji);
            formats.push_back(range);
        }
        at += static_cast<int>(run.text.size());
    }
    QTextLayout layout(text_, base);
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(maxLines_ == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const double lineHeight = style_.lineHeight * scale;
    layout.beginLayout();
    int count = 0;
    bool cut = false;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (maxLines_ && count == *maxLines_) {
            cut = true;
            break;
        }
        line.setLineWidth(width());
        // Centres the line's own height in the style's line height: with 20 and 16, the second
        // line starts at 20 + 2 = 22.
        line.setPosition(QPointF(0, count * lineHeight + (lineHeight - line.height()) / 2));
        ++count;
    }
    layout.endLayout();
    // Under NoWrap a long text stays on one line and never reaches the line limit above, so its
    // overrun shows only in the width.
    cut = cut || layout.maximumWidth() > width();
    QPainter painter(this);
    painter.setPen(textColor(style_, *this));
    painter.setClipRect(rect());
    // The surplus line that revealed the cut is in the layout too, but it got no width or position
    // and must not be drawn.
    const int lines = cut ? count : layout.lineCount();
    const bool dots = cut && overflow_ == Overflow::ellipsis && lines > 0;
    const QString ellipsis = QStringLiteral("\u2026");
    const double dotsWidth = QFontMetricsF(base).horizontalAdvance(ellipsis);
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (dots && i == lines - 1) {
            // The last line kept gives room at its end for the ellipsis.
            painter.save();
            // With a width of 100 and dots 10 wide, text 130 long is clipped at 90 and the dots
            // start there; text 60 long has them right after it, at 60. The clip is restored
            // first, or it would hide the dots in the former case.
            painter.setClipRect(QRectF(0, line.y(), std::max(0.0, width() - dotsWidth), line.height()));
            line.draw(&painter, QPointF(0, 0));
            painter.restore();
            painter.setFont(base);
            painter.drawText(QPointF(std::min(line.naturalTextWidth(), width() - dotsWidth), line.y() + line.ascent()),
                             ellipsis);
        } else {
            line.draw(&painter, QPointF(0, 0));
        }
    }
}

}  // namespace tessarin
