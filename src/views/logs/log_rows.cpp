// The logs page's rows: which lines pass the filter, the model that moves
// them in and out, and the delegate that measures and paints them.
#include "views/logs/logs_view.h"

#include "common/log_level_color.h"
#include "common/text_scale.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace tessarin {
namespace {

QColor payloadColor(LogLevel level) {
    const Theme& theme = currentTheme();
    return LogLevelExt::color(level, theme.colors).value_or(theme.colors.onSurface);
}

QFont logsFont(const TextStyle& style) { return style.font(TextScale::current()); }

// Lines break between words, or inside a word too long for a line (a URL),
// the same way in the measure, the paint and the selectable editor. Emoji
// are drawn from kept pictures: shaping them decodes their bitmaps again on
// every layout and every paint, the most of a row's cost.
std::unique_ptr<EmojiParagraph> payloadParagraph(const QString& text) {
    return std::make_unique<EmojiParagraph>(text, logsFont(currentTheme().text.bodyLarge));
}

int layoutPayload(EmojiParagraph& paragraph, int width) { return int(std::ceil(paragraph.layOut(std::max(width, 1)))); }

constexpr int kChipHeight = 32;
constexpr int kChipPadding = 12;
constexpr double kChipRadius = 8;
// Laid-out payloads kept: more than a tall window shows.
constexpr std::size_t kLayoutsKept = 256;

// A text's characters one code point at a time (bad bytes count as one).
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra <= 0 || at + std::size_t(extra) >= text.size()) {
        ++at;
        return extra == 0 ? lead : 0xFFFD;
    }
    char32_t cp = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (byte(at + std::size_t(i)) & 0x3F);
    at += std::size_t(extra) + 1;
    return cp;
}

bool isWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

bool isEmoji(char32_t cp) { return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF); }

bool isZeroWidth(char32_t cp) {
    return cp == 0x200B || cp == 0x200C || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x0300 && cp <= 0x036F);
}

// The height of one laid-out line of `sample`.
double lineHeight(const QString& sample) { return layoutPayload(*payloadParagraph(sample), 100'000); }

}  // namespace

QString logLevelName(LogLevel level) {
    const std::string_view name = enumName(level);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

std::vector<LogsModel::Row> LogsModel::passing(std::size_t from) const {
    std::vector<Row> rows;
    const auto items = source_.items();
    for (std::size_t i = items.size(); i > from; --i) {
        if (filter_.passes(items[i - 1])) rows.push_back(Row{sourceFirst_ + (i - 1)});
    }
    return rows;
}

bool LogsModel::setSource(const FixedList<Log>& logs) {
    if (logs.sameItems(source_)) {
        source_ = logs;
        return false;
    }
    // The holder only ever drops lines from the start and adds at the end:
    // find how many it dropped, the first place where the old list's rest
    // starts the new one. Lines can repeat, so a match is checked whole, and
    // a list so repetitive that this grows long is taken as all new.
    const auto before = source_.items();
    const auto after = logs.items();
    std::size_t dropped = before.size();
    std::size_t budget = 4 * before.size() + 64;
    for (std::size_t k = 0; k < before.size() && budget > 0; ++k, --budget) {
        const std::size_t overlap = before.size() - k;
        if (overlap > after.size() || !(before[k] == after[0])) continue;
        std::size_t same = 1;
        while (same < overlap && before[k + same] == after[same]) ++same;
        budget -= std::min(budget, same);
        if (same == overlap) {
            dropped = k;
            break;
        }
    }
    const std::size_t kept = before.size() - dropped;
    if (dropped == 0 && kept == after.size()) {
        source_ = logs;  // the same lines in another list
        return false;
    }
    const std::uint64_t first = sourceFirst_ + dropped;
    std::size_t stay = rows_.size();
    while (stay > 0 && rows_[stay - 1].id < first) --stay;
    if (stay < rows_.size()) {
        beginRemoveRows({}, int(stay), int(rows_.size()) - 1);
        rows_.erase(rows_.begin() + std::ptrdiff_t(stay), rows_.end());
        endRemoveRows();
    }
    source_ = logs;
    sourceFirst_ = first;
    auto added = passing(kept);
    if (!added.empty()) {
        beginInsertRows({}, 0, int(added.size()) - 1);
        rows_.insert(rows_.begin(), added.begin(), added.end());
        endInsertRows();
    }
    return true;
}

void LogsModel::setFilter(LogsFilter filter) {
    filter_ = std::move(filter);
    auto next = passing(0);
    // Lines shown before keep what was measured of them.
    std::size_t old = 0;
    for (auto& row : next) {
        while (old < rows_.size() && rows_[old].id > row.id) ++old;
        if (old < rows_.size() && rows_[old].id == row.id) row = rows_[old];
    }
    beginResetModel();
    rows_.assign(next.begin(), next.end());
    endResetModel();
}

int LogsModel::rowOf(std::uint64_t id) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), id,
                                     [](const Row& row, std::uint64_t wanted) { return row.id > wanted; });
    return it != rows_.end() && it->id == id ? int(it - rows_.begin()) : -1;
}

int LogsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

Qt::ItemFlags LogsModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    return index.isValid() ? base | Qt::ItemIsEditable : base;
}

QVariant LogsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(at(index.row()).payload);
    return {};
}

struct LogItemDelegate::Metrics {
    std::uint32_t generation = 0;
    int rowWidth = -1;
    double scale = 0;
    TextStyle body;
    TextStyle label;
    int chipHeight = 0;
    int minPayload = 0;  // one line
    double latinLine = 0;
    double wideLine = 0;
    double emojiLine = 0;
    double bothLine = 0;
    std::array<double, 128> ascii{};
    double wide = 0;
    double emoji = 0;
    double other = 0;
    // The warmed sample and fonts, kept while the page lives: Qt closes a
    // face once no font refers to it, and the first lines then opened the
    // faces again in one frame.
    std::unique_ptr<EmojiParagraph> sample;
    std::vector<QFont> fonts;

    // A measure of the fallback faces, taken once.
    template <typename Measure>
    static double once(double& value, Measure measure) {
        if (value < 0) value = measure();
        return value;
    }

    [[nodiscard]] int payloadWidth() const { return std::max(rowWidth - 2 * kHorizontal, 1); }

    double wideAdvance() {
        return once(wide, [&] { return QFontMetricsF(logsFont(body)).horizontalAdvance(QString(QChar(0x4E2D))); });
    }
    double emojiAdvance() {
        return once(emoji, [&] { return QFontMetricsF(logsFont(body)).horizontalAdvance(QStringLiteral("\U0001F600")); });
    }
    // The height of one line holding such characters.
    double lineWith(bool hasWide, bool hasEmoji) {
        if (hasWide && hasEmoji) return once(bothLine, [] { return lineHeight(QStringLiteral("x\u4E2D\U0001F600")); });
        if (hasWide) return once(wideLine, [] { return lineHeight(QStringLiteral("x\u4E2D")); });
        if (hasEmoji) return once(emojiLine, [] { return lineHeight(QStringLiteral("x\U0001F600")); });
        return latinLine;
    }
};

LogItemDelegate::LogItemDelegate(LogsModel& model, QAbstractItemView* list, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), list_(list), metrics_(std::make_unique<Metrics>()) {}

LogItemDelegate::~LogItemDelegate() = default;

const LogItemDelegate::Metrics& LogItemDelegate::metrics(int rowWidth) const {
    const Theme& theme = currentTheme();
    const double scale = TextScale::current();
    Metrics& m = *metrics_;
    const bool sameFonts = m.generation != 0 && m.scale == scale && m.body == theme.text.bodyLarge &&
                           m.label == theme.text.labelLarge;
    if (sameFonts && m.rowWidth == rowWidth) return m;
    if (!sameFonts) {
        m.scale = scale;
        m.body = theme.text.bodyLarge;
        m.label = theme.text.labelLarge;
        const QFont font = logsFont(m.body);
        const QFontMetricsF metrics(font);
        for (int c = 0; c < 128; ++c) m.ascii[std::size_t(c)] = c < 32 ? metrics.horizontalAdvance(QChar(' ')) : metrics.horizontalAdvance(QChar(c));
        m.other = m.ascii['n'];
        m.minPayload = QFontMetrics(font).height();
        m.latinLine = lineHeight(QStringLiteral("x"));
        // Measured when a line first needs them: they load the fallback faces.
        m.wide = m.emoji = m.wideLine = m.emojiLine = m.bothLine = -1;
        m.chipHeight = chipHeight();
    }
    m.rowWidth = rowWidth;
    if (++m.generation == 0) m.generation = 1;  // 0 is "never measured"
    layouts_.clear();
    layoutOrder_.clear();
    return m;
}

int LogItemDelegate::rowWidth(const QStyleOptionViewItem* option) const {
    // The rows span the list; a caller's rectangle counts only without one.
    // Text is laid out as if the scroll bar showed: the bar coming as the
    // first screenful fills would otherwise lay every row out again.
    if (list_ && list_->viewport()->width() > 0) {
        const QScrollBar* bar = list_->verticalScrollBar();
        const bool reserve = list_->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !bar->isVisibleTo(list_);
        return std::max(list_->viewport()->width() - (reserve ? bar->sizeHint().width() : 0), 1);
    }
    return option && option->rect.width() > 0 ? option->rect.width() : 400;
}

void LogItemDelegate::prepareFaces() const {
    (void)metrics(rowWidth(nullptr));
    Metrics& m = *metrics_;
    m.wideAdvance();
    m.emojiAdvance();
    m.lineWith(true, true);
    m.lineWith(true, false);
    m.lineWith(false, true);
    // The chip's and the time stamp's faces, and the sample's glyphs drawn
    // once, as a row draws them.
    const Theme& theme = currentTheme();
    QImage sample(64, 32, QImage::Format_ARGB32_Premultiplied);
    sample.fill(Qt::transparent);
    QPainter painter(&sample);
    painter.setRenderHint(QPainter::Antialiasing);
    // A flag is a sequence of its own in the colour emoji face, loaded apart
    // from a single emoji; core lines name proxies with flags.
    auto payload = payloadParagraph(QStringLiteral("x\u4E2D\U0001F600\U0001F1ED\U0001F1F0"));
    layoutPayload(*payload, 64);
    painter.setPen(payloadColor(LogLevel::info));
    payload->draw(painter, QPointF(0, 0));
    m.fonts = {logsFont(theme.text.bodyLarge), logsFont(theme.text.labelLarge), logsFont(theme.text.bodySmall)};
    painter.setFont(m.fonts[1]);
    painter.drawText(QRect(0, 0, 64, 32), Qt::AlignCenter, logLevelName(LogLevel::info));
    painter.setFont(m.fonts[2]);
    painter.drawText(QRect(0, 0, 64, 32), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0123456789-:"));
    // Measured through the kept fonts themselves, so theirs are the engines
    // (with the fallbacks) that stay referenced; a painter copies its font.
    for (const QFont& font : m.fonts)
        (void)QFontMetricsF(font).horizontalAdvance(QStringLiteral("x\u4E2D\U0001F600\U0001F1ED\U0001F1F0 0123456789-:") +
                                                    logLevelName(LogLevel::info));
    m.sample = std::move(payload);
}

int LogItemDelegate::rowHeight(int payload) const { return kVertical + payload + kGap + metrics_->chipHeight + kVertical; }

void LogItemDelegate::setLayingOut(bool on) { layingOut_ = on; }

int LogItemDelegate::estimate(const Log& log) const {
    Metrics& m = *metrics_;
    const double width = m.payloadWidth();
    // Lines break after spaces and hyphens, around ideographs and emoji, and
    // anywhere in a word too long for a line, as the laid-out text does.
    double line = 0;
    double word = 0;
    int lines = 1;
    bool wide = false;
    bool emoji = false;
    const auto place = [&] {
        if (word <= 0) return;
        if (line + word <= width) {
            line += word;
        } else if (word <= width) {
            ++lines;
            line = word;
        } else {
            if (line > 0) ++lines;
            const int more = int(std::ceil(word / width)) - 1;
            lines += more;
            line = word - more * width;
        }
        word = 0;
    };
    const std::string_view text = log.payload;
    bool flagHalf = false;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t cp = nextCodePoint(text, at);
        if (cp == ' ' || cp == '\t' || cp == '\n') {
            place();
            line += m.ascii[' '];  // hangs past the end rather than wrapping
        } else if (cp < 128) {
            word += m.ascii[cp];
            if (cp == '-') place();
        } else if (isZeroWidth(cp)) {
        } else if (isWide(cp)) {
            place();
            wide = true;
            word = m.wideAdvance();
            place();
        } else if (isEmoji(cp)) {
            // Two regional indicators make one flag.
            const bool indicator = cp >= 0x1F1E6 && cp <= 0x1F1FF;
            if (indicator && flagHalf) {
                flagHalf = false;
                continue;
            }
            flagHalf = indicator;
            place();
            emoji = true;
            word = m.emojiAdvance();
            place();
        } else {
            word += m.other;
        }
    }
    place();
    const double perLine = m.lineWith(wide, emoji);
    return std::max(int(std::ceil(perLine * lines)), m.minPayload);
}

const EmojiParagraph& LogItemDelegate::layoutOf(int row) const {
    const Metrics& m = *metrics_;
    LogsModel::Row& entry = model_.rowAt(row);
    if (auto known = layouts_.find(entry.id); known != layouts_.end()) return *known->second;
    auto layout = payloadParagraph(QString::fromStdString(model_.at(row).payload));
    ++layoutsMade_;
    entry.height = std::max(layoutPayload(*layout, m.payloadWidth()), m.minPayload);
    entry.generation = m.generation;
    entry.exact = true;
    if (layoutOrder_.size() >= kLayoutsKept) {
        layouts_.erase(layoutOrder_.front());
        layoutOrder_.pop_front();
    }
    layoutOrder_.push_back(entry.id);
    return *layouts_.emplace(entry.id, std::move(layout)).first->second;
}

int LogItemDelegate::payloadHeight(int row) const {
    const LogsModel::Row& entry = model_.rowAt(row);
    if (!(entry.exact && entry.generation == metrics_->generation)) (void)layoutOf(row);
    return entry.height;
}

int LogItemDelegate::measure(int row) const {
    (void)metrics(rowWidth(nullptr));
    const int height = rowHeight(payloadHeight(row));
    const int given = model_.rowAt(row).given;
    return given < 0 ? height + 1 : height - given;
}

void LogItemDelegate::measureTop(int height) const {
    (void)metrics(rowWidth(nullptr));
    for (int row = 0, y = 0; row < model_.rowCount() && y < height; ++row) y += rowHeight(payloadHeight(row));
}

QRect LogItemDelegate::payloadRect(const QRect& rowRect, int row) const {
    (void)metrics(rowWidth(nullptr));
    const QRect inner = rowRect.adjusted(kHorizontal, kVertical, -kHorizontal, -kVertical);
    return {inner.left(), inner.top(), inner.width(), payloadHeight(row)};
}

QRect LogItemDelegate::chipRect(const QRect& rowRect, int row) const {
    const QRect payload = payloadRect(rowRect, row);
    const QFontMetrics metrics(logsFont(currentTheme().text.labelLarge));
    const int width = metrics.horizontalAdvance(logLevelName(model_.at(row).logLevel)) + 2 * kChipPadding;
    return {payload.left(), payload.bottom() + 1 + kGap, width, chipHeight()};
}

int LogItemDelegate::chipHeight() {
    // The chip grows with the text in it, never below its own height.
    return std::max(kChipHeight, QFontMetrics(logsFont(currentTheme().text.labelLarge)).height() + 12);
}

QSize LogItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Metrics& m = metrics(rowWidth(&option));
    LogsModel::Row& entry = model_.rowAt(index.row());
    if (entry.generation != m.generation) {
        entry.height = estimate(model_.at(index.row()));
        entry.generation = m.generation;
        entry.exact = false;
    }
    const int height = rowHeight(entry.height);
    if (layingOut_) entry.given = height;
    return {m.rowWidth, height};
}

void LogItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Theme& theme = currentTheme();
    const int row = index.row();
    const Log& log = model_.at(row);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        QColor layer = theme.colors.onSurface;
        layer.setAlphaF(StateLayerTokens::hover);
        painter->fillRect(option.rect, layer);
    }
    const QRect payload = payloadRect(option.rect, row);
    // A row the list placed by its estimate: placed again by its text.
    // (After this paint: a layout inside it would move what is being drawn.)
    if (const auto& entry = model_.rowAt(row); list_ && !relayoutPosted_ && entry.given != rowHeight(entry.height)) {
        relayoutPosted_ = true;
        auto* self = const_cast<LogItemDelegate*>(this);
        QMetaObject::invokeMethod(self, [self] {
            self->relayoutPosted_ = false;
            self->list_->doItemsLayout();
        }, Qt::QueuedConnection);
    }
    // The current row shows its payload as a selectable editor instead.
    if (!(option.state & QStyle::State_HasFocus) || !(option.state & QStyle::State_Selected)) {
        painter->setPen(payloadColor(log.logLevel));
        layoutOf(row).draw(*painter, payload.topLeft());
    }
    const QRect chip = chipRect(option.rect, row);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    painter->setPen(QPen(theme.colors.outlineVariant, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(outline);
    painter->setFont(logsFont(theme.text.labelLarge));
    painter->setPen(theme.colors.onSurfaceVariant);
    painter->drawText(chip, Qt::AlignCenter, logLevelName(log.logLevel));
    QColor stampColor = theme.colors.onSurface;
    stampColor.setAlphaF(0.8);
    painter->setFont(logsFont(theme.text.bodySmall));
    painter->setPen(stampColor);
    const QRect stamp(chip.right() + kGap, chip.top(), option.rect.right() - kHorizontal - chip.right() - kGap,
                      chip.height());
    painter->drawText(stamp, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(log.dateTime));
    painter->restore();
}

QWidget* LogItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    const Theme& theme = currentTheme();
    auto* editor = new QPlainTextEdit(parent);
    editor->setReadOnly(true);
    editor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->document()->setDocumentMargin(0);
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->setFont(logsFont(theme.text.bodyLarge));
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, payloadColor(model_.at(index.row()).logLevel));
    palette.setColor(QPalette::Highlight, theme.colors.primaryContainer);
    palette.setColor(QPalette::HighlightedText, theme.colors.onPrimaryContainer);
    editor->setPalette(palette);
    editor->viewport()->setAutoFillBackground(false);
    return editor;
}

void LogItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* text = qobject_cast<QPlainTextEdit*>(editor)) text->setPlainText(QString::fromStdString(model_.at(index.row()).payload));
}

void LogItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    editor->setGeometry(payloadRect(option.rect, index.row()));
}

}  // namespace tessarin
