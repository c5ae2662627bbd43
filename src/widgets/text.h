#pragma once

#include "common/text_style.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QRectF;
class QFont;
class QTimer;

namespace tessarin {

// The family the colour-emoji runs are drawn in.
inline const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

// One run of a text: a piece of it and whether it is an emoji sequence.
struct TextRun {
    QString text;
    bool emoji = false;
    bool operator==(const TextRun&) const = default;
};

// Splits text into plain runs and emoji runs. Every whole emoji sequence
// (flags, keycaps, modifier and joiner sequences) is one grapheme cluster,
// and a cluster is an emoji when it starts with an emoji-presentation
// character, a regional indicator or an emoji modifier, or carries the
// emoji variation selector or the keycap mark. Neighbouring emoji clusters
// stay separate runs; no run is empty.
[[nodiscard]] std::vector<TextRun> splitEmojiRuns(const QString& text);

// `text` broken into lines no wider than `width` at word boundaries of the
// locale's word breaking (dictionary words in Japanese and Chinese, so a
// katakana word never splits); a word wider than a line alone breaks between
// characters. Blanks at line ends are dropped.
[[nodiscard]] QStringList wrapAtWords(const QString& text, const QFont& font, double width,
                                      const QString& localeName);

// Lays `text` out in the rectangle's width, at most `maxLines` lines of
// `lineHeight`, clipped to the rectangle; with `ellipsis` the last kept line
// ends in "..." when more would follow. For views that paint their texts.
void drawLimitedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, double lineHeight,
                     std::optional<int> maxLines, bool ellipsis);

// A paragraph wrapped at word boundaries, or anywhere in a word too long for
// a line, its lines stacked one under the other as one QTextLayout stacks
// them. Colour emoji are not shaped in it: each cluster is drawn from a kept
// picture in its place, so laying out and drawing a text with emoji costs
// what one without does. UI thread only.
class EmojiParagraph {
public:
    EmojiParagraph(const QString& text, const QFont& font);
    ~EmojiParagraph();
    EmojiParagraph(const EmojiParagraph&) = delete;
    EmojiParagraph& operator=(const EmojiParagraph&) = delete;

    // Lays the text out in lines of `width`; the lines' whole height.
    double layOut(double width);
    // Draws the laid-out lines in the painter's pen, the first line's top at
    // `topLeft`.
    void draw(QPainter& painter, const QPointF& topLeft) const;
    [[nodiscard]] int lineCount() const;

private:
    struct Shaped;
    std::unique_ptr<Shaped> shaped_;
};

// Lays out and draws `sample` once in each font, off screen, so the faces
// it needs (fallbacks and colour emoji included) are loaded before a frame
// needs them: loading them in the first frame that shows such texts costs
// that frame tens of milliseconds.
void warmTextFaces(const QList<QFont>& fonts, const QString& sample);

// A label that draws its text in a style (colour: the style's, else the
// palette's window text) within its line limit, cut with an ellipsis; when
// it is cut it offers the whole text as a tooltip, on hover and on a long
// press, placed above the text.
class TooltipText final : public QWidget {
    Q_OBJECT
public:
    TooltipText(QString text, TextStyle style, std::optional<int> maxLines = 1, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const QString& text() const { return text_; }
    // Whether the text is cut at the present width (and so has a tooltip).
    [[nodiscard]] bool isCut() const { return cut_; }
    // Opens the tooltip as a long press does; false when there is none.
    bool showTooltip();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refreshCut();

    QString text_;
    TextStyle style_;
    std::optional<int> maxLines_;
    bool cut_ = false;
    QTimer* longPress_;
};

// A text whose emoji are drawn in the colour-emoji family, one paragraph at
// the window's text scale, within `maxLines`, clipped or ended in an
// ellipsis.
class EmojiText final : public QWidget {
    Q_OBJECT
public:
    enum class Overflow { clip, ellipsis };
    EmojiText(QString text, TextStyle style, std::optional<int> maxLines = std::nullopt,
              Overflow overflow = Overflow::clip, QWidget* parent = nullptr);

    void setText(const QString& text);
    [[nodiscard]] const std::vector<TextRun>& runs() const { return runs_; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    TextStyle style_;
    std::optional<int> maxLines_;
    Overflow overflow_;
    std::vector<TextRun> runs_;
};

}  // namespace tessarin
