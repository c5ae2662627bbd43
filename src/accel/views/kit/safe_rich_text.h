#pragma once

// Panel-supplied text (notice HTML, ticket Markdown) shown without letting
// it reach anything: HTML is cut to an allowlist of plain tags with no
// style, class, script or event attributes; Markdown is read without its
// embedded HTML. The document answers only pictures fetched through
// loadRemoteImage (https or loopback http, through the image cache), so
// file:, data:, relative and other sources load nothing; until a picture
// arrives it takes no space. Links are drawn (blue 0xFF3B82F6, underlined)
// but inert: nothing opens, whatever their scheme.
//
//   auto* body = new SafeRichText(ports.images);
//   body->setHtmlContent(QString::fromStdString(notice.content));

#include <QImage>
#include <QSet>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace tessarin {

class ImageCache;

struct SafeRichTextStyle {
    static constexpr int pixelSize = 14;
    static constexpr QRgb linkColor = 0xFF3B82F6;
    // The most characters of a panel text a reader is shown; a longer one is
    // cut there and ends with kCutMark. Its layout stays far below a frame's
    // worth of the UI thread, whatever the panel sends.
    static constexpr qsizetype maxShownCharacters = 12'000;
    // Up to this many characters a layout costs less than a millisecond, so
    // every width asked is laid out at once; a longer text answers widths
    // it was not laid out at from an estimate and lays itself out once for
    // the width it is given.
    static constexpr int exactLayoutCharacters = 2'000;
};

// How far the panel's HTML may nest and spread once sanitised: the cost of
// laying a document out grows steeply with nested tables, wide or tall
// spans and deep nesting, while a notice or a plan's text needs little of
// any. Markup past these is left out and its text kept in place.
struct PanelHtmlLimits {
    // Elements open inside one another.
    static constexpr int maxDepth = 16;
    // A table in a table's cell, and no deeper.
    static constexpr int maxTableDepth = 2;
    // Columns of a row, spans included; later cells join the last one.
    static constexpr int maxColumns = 32;
    static constexpr int maxColumnSpan = 8;
    static constexpr int maxRowSpan = 4;
    static constexpr int maxPictures = 32;
};

// The same for Markdown: the reader's cost grows with the square of the
// marks (emphasis, code, links, table cells) in a paragraph, so a text is
// read as Markdown up to this many marks and the rest shown as it is.
struct PanelMarkdownLimits {
    static constexpr int marks = 400;
};

// What ends a text that was cut.
inline constexpr char16_t kCutMark = u'\u2026';

// A panel text is cut to what the place it is shown in can show before
// anything converts, measures or lays it out: a name, a title or an address
// may arrive megabytes long, and a label measures all of it.

// The most characters a place `width` px wide and `lines` lines tall can
// show in a font of `pixelSize` px, each glyph taken at its narrowest (a
// quarter of the size), so a cut text still fills the place.
[[nodiscard]] constexpr qsizetype placeCharacters(int width, int lines, int pixelSize) {
    const int narrowest = pixelSize / 4 > 1 ? pixelSize / 4 : 1;
    return qsizetype(lines > 1 ? lines : 1) * (width > 0 ? width / narrowest + 1 : 1);
}
// A line that widens with the window, as wide as the widest screen.
inline constexpr int kWidestLine = 3840;

// The text cut to `limit` characters, kCutMark ending a cut one.
[[nodiscard]] QString cutPanelText(std::string_view utf8, qsizetype limit);
[[nodiscard]] QString cutPanelText(const QString& text, qsizetype limit);
// A panel's message, HTML or not, as plain words: tags dropped with what
// scripts and styles hold, the common entities read, white space collapsed;
// then cut to `limit` characters.
[[nodiscard]] QString plainPanelText(std::string_view utf8, qsizetype limit);

class SafeRichText final : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeRichText(ImageCache* images, QWidget* parent = nullptr);

    // How the text reads: its colour (textPrimary unless set), the line
    // height as a factor of the font's, and a gap under each paragraph.
    struct Look {
        std::function<QColor()> color;
        double lineHeight = 1.0;
        int paragraphGap = 0;
    };
    // Applies to the content set from now on.
    void setLook(Look look);

    // Each content is cut to SafeRichTextStyle::maxShownCharacters first and
    // read into a document that is not laid out while it fills, so it is
    // laid out once, for the width it is shown at, and not after every piece
    // the reader adds.
    void setHtmlContent(const QString& html);
    void setMarkdownContent(const QString& markdown);

    // The text cut to `limit` characters (never inside a surrogate pair),
    // and whether it was.
    struct Bounded {
        QString text;
        bool cut = false;
    };
    [[nodiscard]] static Bounded bounded(const QString& text,
                                         qsizetype limit = SafeRichTextStyle::maxShownCharacters);
    // The same from UTF-8, converting only what can be shown.
    [[nodiscard]] static Bounded bounded(std::string_view utf8,
                                         qsizetype limit = SafeRichTextStyle::maxShownCharacters);
    // Whether the content set last was cut.
    [[nodiscard]] bool isCut() const { return cut_; }

    // The laid-out height and the widest line at a width; each width is laid
    // out once until the content, a picture or the look changes.
    struct Measure {
        int height = 0;
        int idealWidth = 0;
        bool estimated = false;
    };
    [[nodiscard]] Measure measure(int width) const;
    // What the layout asks: the same as measure() for a short text or a
    // width already laid out; otherwise an estimate (idealWidth is then the
    // width), replaced once the text is laid out at the width it is shown at,
    // which then emits measured().
    [[nodiscard]] Measure quickMeasure(int width) const;
    // Whether the text is short enough to be laid out for every width asked;
    // a longer one is estimated until it is shown.
    [[nodiscard]] bool isShort() const;
    // Layouts run since the content was set, for tests.
    [[nodiscard]] int layoutRuns() const { return layoutRuns_; }
    // The width the document is laid out at, or -1 before its first layout.
    [[nodiscard]] int laidOutWidth() const { return wrapWidth_; }

    // Where setMarkdownContent stops reading a text as Markdown: at the
    // mark past PanelMarkdownLimits::marks, or its end.
    [[nodiscard]] static qsizetype markdownEnd(const QString& markdown);
    // The allowlist cut of an HTML text, bounded by PanelHtmlLimits: what
    // any view showing the panel's HTML lays out (setHtmlContent uses it).
    [[nodiscard]] static QString sanitizeHtml(const QString& html);

    // The widest a picture is shown, when the box is sized from its content
    // and so narrower than the picture could be; 0 uses the box's width.
    void setImageWidthLimit(int width) { imageWidthLimit_ = width; }

    // Pictures a fetch was started for, and those that arrived.
    [[nodiscard]] const QSet<QString>& requestedImages() const { return requested_; }
    [[nodiscard]] int loadedImageCount() const { return int(loaded_.size()); }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // Never reads anything itself: the same answers as the document's.
    QVariant loadResource(int type, const QUrl& name) override;

signals:
    void imageLoaded(const QUrl& url);
    // A layout at the shown width gave another height than an estimate given
    // before; the layout has been asked again.
    void measured();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class SafeTextDocument;
    // What the document gets for a resource it asks for.
    [[nodiscard]] QVariant answerResource(int type, const QUrl& name);
    void applyPalette();
    void relayout();

    void applyLook(QTextDocument* doc);
    // A fresh, empty document of this browser.
    [[nodiscard]] QTextDocument* freshDocument();
    // Shows `document` (still empty) and keeps it from laying out while it fills.
    void adopt(QTextDocument* document);
    // After the content is in: what the estimates read, and a layout for the shown width.
    void contentSet();

    // The measure at `width` without a layout, when a layout already tells it.
    [[nodiscard]] std::optional<Measure> known(int width) const;
    [[nodiscard]] Measure estimate(int width) const;
    // Whether the document as laid out now shows right at `width`.
    [[nodiscard]] bool showsAt(int width) const;
    // Lays the document out at `width` (once) and keeps the measure.
    void layOutAt(int width);
    void keepMeasure();
    // Lays out for the shown width, at most once an event-loop turn.
    void scheduleSettle() const;
    void settle();

    ImageCache* images_;
    bool cut_ = false;
    // Laid-out measures by width.
    mutable std::map<int, Measure> measures_;
    // Estimates answered, by width, until a layout tells the real height.
    mutable std::map<int, int> estimates_;
    mutable int layoutRuns_ = 0;
    int wrapWidth_ = -1;
    // Characters of each block and the mean advance of a character, for estimates.
    std::vector<int> blockLengths_;
    int characters_ = 0;
    double advance_ = 7.0;
    double lineSpacing_ = 17.0;
    int paragraphGap_ = 0;
    mutable bool settlePending_ = false;
    bool settleDeferred_ = false;
    // Runs from a layout to the next event-loop turn: no second layout before it fires.
    QTimer turn_;
    Look look_;
    QSet<QString> requested_;
    std::map<QString, QImage> loaded_;
    int imageWidthLimit_ = 0;
};

}  // namespace tessarin
