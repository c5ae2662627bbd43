// Texts of limited lines painted in a list's cards: laid out with their
// colour emoji drawn from kept pictures, and kept as pictures themselves.
#include "widgets/text.h"

#include <QApplication>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessarin {

namespace {

// Shaping a colour emoji makes the font engine decode its picture again on
// every layout (it keeps no metrics for such glyphs between layouts): several
// times the cost of the rest of a proxy's name. Each emoji cluster is shaped
// and drawn once per font and kept; a text is laid out with a stand-in of the
// same width and line-break class in its place, and the kept picture is drawn
// over it.
const QChar kEmojiStandIn(0x3007);
constexpr int kEmojiPad = 2;
constexpr int kEmojiPictures = 256;

struct EmojiMetrics {
    double advance = 0;
    double ascent = 0;
    double descent = 0;
};

struct EmojiPictureKey {
    QString cluster;
    QString font;
    QRgb color;
    int ratio;  // device pixel ratio times 100
    int phaseX;  // where in its pixel the cluster starts, in quarters
    int phaseY;
    bool operator==(const EmojiPictureKey&) const = default;
};

size_t qHash(const EmojiPictureKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.cluster, key.font, key.color, key.ratio, key.phaseX, key.phaseY);
}

struct EmojiCache {
    QMutex mutex;
    QHash<QString, EmojiMetrics> metrics;  // by font key and cluster
    QHash<QString, double> standInAdvances;  // by font key
    QCache<EmojiPictureKey, QImage> pictures{kEmojiPictures};
};

EmojiCache& emojiCache() {
    static EmojiCache cache;
    return cache;
}

QTextLine layOutAlone(QTextLayout& layout) {
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
}

EmojiMetrics emojiMetrics(const QString& cluster, const QFont& font, const QString& fontKey) {
    const QString key = fontKey + QChar(u'\n') + cluster;
    EmojiCache& cache = emojiCache();
    {
        QMutexLocker lock(&cache.mutex);
        if (const auto it = cache.metrics.constFind(key); it != cache.metrics.cend()) return *it;
    }
    QTextLayout layout(cluster, font);
    const QTextLine line = layOutAlone(layout);
    const EmojiMetrics metrics{line.horizontalAdvance(), line.ascent(), line.descent()};
    QMutexLocker lock(&cache.mutex);
    cache.metrics.insert(key, metrics);
    return metrics;
}

void drawEmoji(QPainter& painter, const QString& cluster, const QFont& font, const QString& fontKey,
               const EmojiMetrics& metrics, QPointF baseline) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The picture starts on a whole pixel and its cluster at the same place
    // within a pixel as in the text, so glyphs round as they would there.
    const QPointF origin = baseline - QPointF(kEmojiPad, metrics.ascent + kEmojiPad);
    const QPointF whole(std::floor(origin.x()), std::floor(origin.y()));
    const int phaseX = int(std::lround((origin.x() - whole.x()) * 4));
    const int phaseY = int(std::lround((origin.y() - whole.y()) * 4));
    const EmojiPictureKey key{cluster, fontKey, painter.pen().color().rgba(), int(std::lround(ratio * 100)),
                              phaseX, phaseY};
    EmojiCache& cache = emojiCache();
    QImage picture;
    {
        QMutexLocker lock(&cache.mutex);
        if (const QImage* kept = cache.pictures.object(key)) picture = *kept;
    }
    if (picture.isNull()) {
        const QSizeF size(metrics.advance + 2 * kEmojiPad + 1, metrics.ascent + metrics.descent + 2 * kEmojiPad + 1);
        picture = QImage((size * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter inner(&picture);
            inner.setRenderHints(painter.renderHints());
            inner.setPen(painter.pen());
            QTextLayout layout(cluster, font);
            QTextLine line = layOutAlone(layout);
            line.setPosition(QPointF(0, 0));
            line.draw(&inner, QPointF(kEmojiPad + phaseX / 4.0, kEmojiPad + phaseY / 4.0));
        }
        QMutexLocker lock(&cache.mutex);
        cache.pictures.insert(key, new QImage(picture));
    }
    painter.drawImage(whole, picture);
}

// A text with its emoji clusters replaced by stand-ins, ready to lay out.
struct StandInText {
    struct Spot {
        int at = 0;  // the stand-in's place in `text`
        QString cluster;
        EmojiMetrics metrics;
    };
    QString text;
    QList<QTextLayout::FormatRange> formats;
    std::vector<Spot> spots;
    std::vector<int> source;  // place in `text` to place in the original, one more at the end
};

StandInText standInText(const std::vector<TextRun>& runs, const QFont& font, const QString& fontKey) {
    StandInText out;
    // The stand-in's own font is tiny, so it adds nothing to a line's height,
    // and spaced to the emoji's width.
    QFont tiny = font;
    tiny.setPixelSize(2);
    EmojiCache& cache = emojiCache();
    std::optional<double> kept;
    {
        QMutexLocker lock(&cache.mutex);
        if (const auto it = cache.standInAdvances.constFind(fontKey); it != cache.standInAdvances.cend()) kept = *it;
    }
    if (!kept) {
        // Measuring makes a font engine at that size: once per font.
        kept = QFontMetricsF(tiny).horizontalAdvance(kEmojiStandIn);
        QMutexLocker lock(&cache.mutex);
        cache.standInAdvances.insert(fontKey, *kept);
    }
    const double tinyAdvance = *kept;
    int at = 0;
    for (const TextRun& run : runs) {
        if (!run.emoji) {
            for (qsizetype i = 0; i < run.text.size(); ++i) out.source.push_back(at + int(i));
            out.text += run.text;
            at += int(run.text.size());
            continue;
        }
        const EmojiMetrics metrics = emojiMetrics(run.text, font, fontKey);
        QTextLayout::FormatRange range;
        range.start = int(out.text.size());
        range.length = 1;
        QFont spaced = tiny;
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, metrics.advance - tinyAdvance);
        range.format.setFont(spaced);
        range.format.setForeground(QBrush(Qt::transparent));
        out.formats.push_back(range);
        out.spots.push_back({int(out.text.size()), run.text, metrics});
        out.source.push_back(at);
        out.text += kEmojiStandIn;
        at += int(run.text.size());
    }
    out.source.push_back(at);
    return out;
}

// A line's ascent and descent as if its emoji were shaped in it: their
// font's ascent and descent count too.
std::pair<double, double> lineExtent(const QTextLine& line, const std::vector<StandInText::Spot>& spots) {
    double ascent = line.ascent();
    double descent = line.descent();
    for (const auto& spot : spots) {
        if (spot.at < line.textStart() || spot.at >= line.textStart() + line.textLength()) continue;
        ascent = std::max(ascent, spot.metrics.ascent);
        descent = std::max(descent, spot.metrics.descent);
    }
    return {ascent, descent};
}

// Lays out lines of `width` up to `maxLines`, `place` putting each; the
// text position of the first line left out, or -1 when every line fits.
template <typename Place>
int layOutLines(QTextLayout& layout, double width, std::optional<int> maxLines, Place place) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    int cutAt = -1;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (maxLines && count == *maxLines) {
            cutAt = line.textStart();
            break;
        }
        line.setLineWidth(width);
        place(line, count);
        ++count;
    }
    layout.endLayout();
    return cutAt;
}

void drawPlainLimitedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                          double lineHeight, std::optional<int> maxLines, bool ellipsis) {
    QTextLayout layout(text, font);
    // Kept after the layout, so drawing the lines does not shape them again.
    layout.setCacheEnabled(true);
    const int cutAt = layOutLines(layout, rect.width(), maxLines, [lineHeight](QTextLine& line, int index) {
        line.setPosition(QPointF(0, index * lineHeight + (lineHeight - line.height()) / 2));
    });
    painter.save();
    painter.setClipRect(rect);
    painter.setFont(font);
    const int drawn = cutAt < 0 ? layout.lineCount() : layout.lineCount() - 1;
    for (int i = 0; i < drawn; ++i) {
        QTextLine line = layout.lineAt(i);
        const bool last = cutAt >= 0 && i == drawn - 1;
        if (last && ellipsis) {
            const QFontMetricsF fm(font);
            const QString rest = text.mid(line.textStart()).simplified();
            const QString elided = fm.elidedText(rest, Qt::ElideRight, rect.width());
            painter.drawText(QPointF(rect.left(), rect.top() + line.y() + line.ascent()), elided);
        } else {
            line.draw(&painter, rect.topLeft());
        }
    }
    painter.restore();
}

// Whether a text may hold an emoji cluster at all: each starts at or above
// U+231A or carries the keycap mark. Most texts are told apart here without
// a break iterator.
bool mayHoldEmoji(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x231A || c.unicode() == 0x20E3; });
}

}  // namespace

static void drawLimitedTextDirect(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                                  double lineHeight, std::optional<int> maxLines, bool ellipsis) {
    if (!mayHoldEmoji(text)) {
        drawPlainLimitedText(painter, rect, text, font, lineHeight, maxLines, ellipsis);
        return;
    }
    const std::vector<TextRun> runs = splitEmojiRuns(text);
    if (std::none_of(runs.begin(), runs.end(), [](const TextRun& run) { return run.emoji; })) {
        drawPlainLimitedText(painter, rect, text, font, lineHeight, maxLines, ellipsis);
        return;
    }
    const QString fontKey = font.key();
    const StandInText shaped = standInText(runs, font, fontKey);
    QTextLayout layout(shaped.text, font);
    layout.setFormats(shaped.formats);
    layout.setCacheEnabled(true);
    const int cutAt = layOutLines(layout, rect.width(), maxLines, [](QTextLine&, int) {});
    // Each line placed as it would be with its emoji shaped in it.
    const int drawn = cutAt < 0 ? layout.lineCount() : layout.lineCount() - 1;
    std::vector<double> baselines;
    for (int i = 0; i < drawn; ++i) {
        QTextLine line = layout.lineAt(i);
        const auto [ascent, descent] = lineExtent(line, shaped.spots);
        const double baseline = i * lineHeight + (lineHeight - (ascent + descent)) / 2 + ascent;
        line.setPosition(QPointF(0, baseline - line.ascent()));
        baselines.push_back(baseline);
    }
    painter.save();
    painter.setClipRect(rect);
    painter.setFont(font);
    for (int i = 0; i < drawn; ++i) {
        QTextLine line = layout.lineAt(i);
        const bool last = cutAt >= 0 && i == drawn - 1;
        const int from = line.textStart();
        if (last && ellipsis) {
            // Cut here: as plain text is, with any emoji of the rest shaped
            // in place (rare: a name's emoji mostly leads it).
            const QFontMetricsF fm(font);
            const QString rest = text.mid(shaped.source[std::size_t(from)]).simplified();
            const QString elided = fm.elidedText(rest, Qt::ElideRight, rect.width());
            painter.drawText(QPointF(rect.left(), rect.top() + baselines[std::size_t(i)]), elided);
            continue;
        }
        line.draw(&painter, rect.topLeft());
        for (const auto& spot : shaped.spots) {
            if (spot.at < from || spot.at >= from + line.textLength()) continue;
            const double x = std::min(line.cursorToX(spot.at), line.cursorToX(spot.at + 1));
            drawEmoji(painter, spot.cluster, font, fontKey, spot.metrics,
                      rect.topLeft() + QPointF(x, baselines[std::size_t(i)]));
        }
    }
    painter.restore();
}

struct EmojiParagraph::Shaped {
    QFont font;
    QString fontKey;
    StandInText text;  // the text itself when it holds no emoji
    QTextLayout layout;
    struct Placed {
        QPointF baseline;  // of the cluster's start, from the paragraph's top left
        const StandInText::Spot* spot;
    };
    std::vector<Placed> placed;
};

EmojiParagraph::EmojiParagraph(const QString& text, const QFont& font) : shaped_(std::make_unique<Shaped>()) {
    Shaped& s = *shaped_;
    s.font = font;
    std::vector<TextRun> runs;
    if (mayHoldEmoji(text)) runs = splitEmojiRuns(text);
    if (std::any_of(runs.begin(), runs.end(), [](const TextRun& run) { return run.emoji; })) {
        s.fontKey = font.key();
        s.text = standInText(runs, font, s.fontKey);
    } else {
        s.text.text = text;
    }
    s.layout.setText(s.text.text);
    s.layout.setFont(font);
    s.layout.setFormats(s.text.formats);
    // Kept after the layout, so drawing the lines does not shape them again.
    s.layout.setCacheEnabled(true);
}

EmojiParagraph::~EmojiParagraph() = default;

double EmojiParagraph::layOut(double width) {
    Shaped& s = *shaped_;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    s.layout.setTextOption(option);
    s.layout.beginLayout();
    double y = 0;
    for (QTextLine line = s.layout.createLine(); line.isValid(); line = s.layout.createLine()) {
        line.setLineWidth(width);
        if (s.text.spots.empty()) {
            line.setPosition(QPointF(0, y));
            y += line.height();
            continue;
        }
        // As tall as the line with its emoji shaped in; the same rounding.
        const auto [ascent, descent] = lineExtent(line, s.text.spots);
        line.setPosition(QPointF(0, y + ascent - line.ascent()));
        y += std::ceil(ascent + descent);
    }
    s.layout.endLayout();
    s.placed.clear();
    for (int i = 0; i < s.layout.lineCount() && !s.text.spots.empty(); ++i) {
        const QTextLine line = s.layout.lineAt(i);
        const int from = line.textStart();
        for (const auto& spot : s.text.spots) {
            if (spot.at < from || spot.at >= from + line.textLength()) continue;
            const double x = std::min(line.cursorToX(spot.at), line.cursorToX(spot.at + 1));
            s.placed.push_back({QPointF(x, line.y() + line.ascent()), &spot});
        }
    }
    return y;
}

void EmojiParagraph::draw(QPainter& painter, const QPointF& topLeft) const {
    const Shaped& s = *shaped_;
    s.layout.draw(&painter, topLeft);
    for (const auto& placed : s.placed) {
        drawEmoji(painter, placed.spot->cluster, s.font, s.fontKey, placed.spot->metrics, topLeft + placed.baseline);
    }
}

int EmojiParagraph::lineCount() const { return shaped_->layout.lineCount(); }

namespace {

// Shaping a text (and, for colour emoji, decoding the glyphs) on every paint
// is most of a card's cost: a drawn text is kept as a picture and copied on
// the next paint of the same text in the same place and style.
struct DrawnTextKey {
    QString text;
    QString font;
    QSize size;
    int lineHeight;
    int maxLines;
    bool ellipsis;
    QRgb color;
    int ratio;  // device pixel ratio times 100
    bool operator==(const DrawnTextKey&) const = default;
};

size_t qHash(const DrawnTextKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.size.width(), key.size.height(), key.lineHeight, key.maxLines,
                      key.ellipsis, key.color, key.ratio);
}

constexpr qsizetype kDrawnTextBytes = 24 * 1024 * 1024;

// QFont::key() writes the whole description out on every call; the few
// fonts a list's cards paint in keep theirs. UI thread only.
const QString& keptFontKey(const QFont& font) {
    struct Kept {
        QFont font;
        QString key;
    };
    static std::array<Kept, 6> kept;
    static std::size_t next = 0;
    for (const Kept& k : kept)
        if (!k.key.isEmpty() && k.font == font) return k.key;
    Kept& slot = kept[next];
    next = (next + 1) % kept.size();
    slot = {font, font.key()};
    return slot.key;
}

QCache<DrawnTextKey, QPixmap>& drawnTexts() {
    static QCache<DrawnTextKey, QPixmap> cache(kDrawnTextBytes);
    return cache;
}

}  // namespace

void drawLimitedText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, double lineHeight,
                     std::optional<int> maxLines, bool ellipsis) {
    // Only a plain, whole-pixel placement copies a picture exactly.
    const QTransform& transform = painter.worldTransform();
    const bool plain = transform.type() <= QTransform::TxTranslate && painter.opacity() == 1.0 &&
                       rect.width() >= 1 && rect.height() >= 1 && rect.width() * rect.height() <= 512 * 256 &&
                       QThread::currentThread() == qApp->thread();
    if (!plain) {
        drawLimitedTextDirect(painter, rect, text, font, lineHeight, maxLines, ellipsis);
        return;
    }
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize size(int(std::ceil(rect.width())), int(std::ceil(rect.height())));
    const DrawnTextKey key{text,
                           keptFontKey(font),
                           size,
                           int(std::lround(lineHeight * 64)),
                           maxLines.value_or(-1),
                           ellipsis,
                           painter.pen().color().rgba(),
                           int(std::lround(ratio * 100))};
    QPixmap* drawn = drawnTexts().object(key);
    if (!drawn) {
        auto picture = std::make_unique<QPixmap>(size * ratio);
        picture->setDevicePixelRatio(ratio);
        picture->fill(Qt::transparent);
        {
            QPainter inner(picture.get());
            inner.setRenderHints(painter.renderHints());
            inner.setPen(painter.pen());
            drawLimitedTextDirect(inner, QRectF(QPointF(0, 0), rect.size()), text, font, lineHeight, maxLines, ellipsis);
        }
        const qsizetype bytes = qsizetype(picture->width()) * picture->height() * 4;
        drawn = picture.get();
        if (!drawnTexts().insert(key, picture.release(), bytes)) {
            // Larger than the whole cache: drawn as it is.
            drawLimitedTextDirect(painter, rect, text, font, lineHeight, maxLines, ellipsis);
            return;
        }
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawPixmap(rect.topLeft(), *drawn);
    painter.restore();
}

void warmTextFaces(const QList<QFont>& fonts, const QString& sample) {
    QImage scratch(512, 64, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    QPainter painter(&scratch);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QFont& font : fonts) {
        const double line = QFontMetricsF(font).height();
        drawLimitedTextDirect(painter, QRectF(0, 0, scratch.width(), 2 * line), sample, font, line, 1, true);
        // The emoji pictures and metrics are kept for every thread, so the
        // above may not touch this thread's faces: shaped plainly too.
        QTextLayout plain(sample, font);
        layOutAlone(plain).draw(&painter, QPointF(0, 0));
    }
}

}  // namespace tessarin
