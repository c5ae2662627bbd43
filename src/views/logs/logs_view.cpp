#include "views/logs/logs_view.h"

#include "common/log_level_color.h"
#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "widgets/buttons.h"
#include "widgets/fab.h"
#include "widgets/null_status.h"
#include "widgets/scroll.h"
#include "widgets/theme.h"
#include "views/live_list.h"

#include <QCoreApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tessarin {
namespace {

const AppLocalizations& logsTexts() { return currentAppLocalizations(); }

std::string logsLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

QColor payloadColor(LogLevel level) {
    const Theme& theme = currentTheme();
    return LogLevelExt::color(level, theme.colors).value_or(theme.colors.onSurface);
}

QFont logsFont(const TextStyle& style) { return style.font(TextScale::current()); }

QString levelName(LogLevel level) {
    const std::string_view name = enumName(level);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// Tells the page around each layout of its rows.
class LogsList final : public QListView {
public:
    std::function<void(bool starting)> onLayout;

    void doItemsLayout() override {
        if (onLayout) onLayout(true);
        QListView::doItemsLayout();
        if (onLayout) onLayout(false);
    }
};

// Lines break between words, or inside a word too long for a line (a URL),
// the same way in the measure, the paint and the selectable editor.
int layoutPayload(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(logsFont(currentTheme().text.bodyLarge));
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return int(std::ceil(y));
}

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
double lineHeight(const QString& sample) {
    QTextLayout layout(sample);
    return layoutPayload(layout, 100'000);
}

}  // namespace

LogsFilter LogsFilter::of(const LogsState& state) {
    LogsFilter filter;
    filter.levels = state.keywords;
    filter.query = logsLower(state.query);
    return filter;
}

bool LogsFilter::passes(const Log& log) const {
    const std::string_view level = enumName(log.logLevel);
    if (!levels.empty() && std::find(levels.begin(), levels.end(), level) == levels.end()) return false;
    if (query.empty() || level.find(query) != std::string_view::npos) return true;
    const auto& payload = log.payload;
    return std::search(payload.begin(), payload.end(), query.begin(), query.end(), [](char a, char b) {
               return char(std::tolower(static_cast<unsigned char>(a))) == b;
           }) != payload.end();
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

    // A measure of the fallback faces, taken once.
    template <typename Measure>
    static double once(double& value, Measure measure) {
        if (value < 0) value = measure();
        return value;
    }

    [[nodiscard]] int payloadWidth() const { return std::max(rowWidth - 2 * kHorizontal, 1); }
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
    if (list_ && list_->viewport()->width() > 0) return list_->viewport()->width();
    return option && option->rect.width() > 0 ? option->rect.width() : 400;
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
            word = Metrics::once(m.wide, [&] { return QFontMetricsF(logsFont(m.body)).horizontalAdvance(QString(QChar(0x4E2D))); });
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
            word = Metrics::once(m.emoji, [&] { return QFontMetricsF(logsFont(m.body)).horizontalAdvance(QStringLiteral("\U0001F600")); });
            place();
        } else {
            word += m.other;
        }
    }
    place();
    const double perLine = wide && emoji ? Metrics::once(m.bothLine, [] { return lineHeight(QStringLiteral("x\u4E2D\U0001F600")); })
                           : wide        ? Metrics::once(m.wideLine, [] { return lineHeight(QStringLiteral("x\u4E2D")); })
                           : emoji       ? Metrics::once(m.emojiLine, [] { return lineHeight(QStringLiteral("x\U0001F600")); })
                                         : m.latinLine;
    return std::max(int(std::ceil(perLine * lines)), m.minPayload);
}

const QTextLayout& LogItemDelegate::layoutOf(int row) const {
    const Metrics& m = *metrics_;
    LogsModel::Row& entry = model_.rowAt(row);
    if (auto known = layouts_.find(entry.id); known != layouts_.end()) return *known->second;
    auto layout = std::make_unique<QTextLayout>(QString::fromStdString(model_.at(row).payload));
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
    const int width = metrics.horizontalAdvance(levelName(model_.at(row).logLevel)) + 2 * kChipPadding;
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
        layoutOf(row).draw(painter, payload.topLeft());
    }
    const QRect chip = chipRect(option.rect, row);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
    painter->setPen(QPen(theme.colors.outlineVariant, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(outline);
    painter->setFont(logsFont(theme.text.labelLarge));
    painter->setPen(theme.colors.onSurfaceVariant);
    painter->drawText(chip, Qt::AlignCenter, levelName(log.logLevel));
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

LogsView::LogsView(StateContainer& container, LogsViewDeps deps, QWidget* parent)
    : QWidget(parent), container_(container), deps_(deps) {
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    empty_ = new NullStatus(logsTexts().nullTip(logsTexts().logs()), logEmptyIllustration());
    stack_->addWidget(empty_);
    model_ = new LogsModel(this);
    auto* list = new LogsList;
    list_ = list;
    delegate_ = new LogItemDelegate(*model_, list_, this);
    list_->setObjectName(QStringLiteral("logs"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    list_->setMouseTracking(true);
    list_->setResizeMode(QListView::Adjust);
    list_->viewport()->setAutoFillBackground(false);
    list_->viewport()->installEventFilter(this);
    ScrollBehavior::apply(list_, Qt::Vertical, ScrollBehaviorOptions{false});
    // A scroll of the user's away from the newest line stops following.
    follower_ = new ListFollower(list_, [this] {
        if (state_.autoScrollToEnd) setAutoScrollToEnd(false);
    });
    // Rows coming into view, by a scroll or a new layout, are laid out first.
    list->onLayout = [this](bool starting) {
        inLayout_ = starting;
        delegate_->setLayingOut(starting);
        if (!starting) measureShown();
    };
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measureShown(); });
    stack_->addWidget(list_);

    follow_ = new FollowButton;
    connect(follow_, &FollowButton::pressed, this, [this] { setAutoScrollToEnd(!state_.autoScrollToEnd); });

    auto* exportButton = new CommonIconButton(IconButtonRole::standard, QStringLiteral("save_as"));
    connect(exportButton, &QAbstractButton::clicked, this, [this] { (void)handleExport(); });

    ScaffoldOptions options;
    options.title = logsTexts().logs();
    options.actions = {exportButton};
    options.floatingButton = follow_;
    addListSearch(
        options, this, [this](const std::string& query) { setQuery(query); },
        [this](const std::vector<std::string>& keywords) { setKeywords(keywords); });
    scaffold_ = new CommonScaffold(body, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    latest_ = container_.read(logsProvider);
    model_->setSource(latest_);
    showState();
    container_.listen(this, logsProvider, [this](const std::optional<FixedList<Log>>&, const FixedList<Log>& next) {
        onLogs(next);
    });
}

LogsView::~LogsView() {
    // The list outlives this part of the page while the widgets go.
    static_cast<LogsList*>(list_)->onLayout = nullptr;
    disconnect(list_->verticalScrollBar(), nullptr, this, nullptr);
}

void LogsView::onLogs(const FixedList<Log>& logs) {
    if (logs == latest_) return;
    latest_ = logs;  // shares the lines, copies none
    updateLogsThrottler();
}

void LogsView::updateLogsThrottler() {
    // Whatever arrived in the window goes in as one change.
    throttledRedraw(
        deps_.throttler ? *deps_.throttler : tessarin::throttler(), FunctionTag::logs, kRedraw, this,
        container_.read(servicesProvider)->frames, [this] { return !(latest_ == model_->source()); },
        [this] { changeRows([this] { return model_->setSource(latest_); }); });
}

void LogsView::changeRows(const std::function<bool()>& change) {
    const QModelIndex current = list_->currentIndex();
    const auto currentId = current.isValid() ? std::optional(model_->rowAt(current.row()).id) : std::nullopt;
    bool changed = false;
    follower_->replace(
        [&] {
            changed = change();
            // A following list shows the newest rows next: laid out before
            // the list is, it is placed once.
            if (changed && state_.autoScrollToEnd) delegate_->measureTop(list_->viewport()->height());
        },
        state_.autoScrollToEnd);
    // The list hands a dropped current line's place to its neighbour; the
    // user chose that line, not the neighbour.
    if (currentId && model_->rowOf(*currentId) < 0 && list_->currentIndex().isValid()) {
        list_->selectionModel()->clear();
    }
    if (changed) ++redraws_;
    showState();
}

void LogsView::showState() {
    stack_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : list_);
    follow_->setFollowing(state_.autoScrollToEnd);
}

void LogsView::measureShown() {
    if (measuring_ || inLayout_ || model_->rowCount() == 0) return;
    measuring_ = true;
    // A row laid out taller or shorter than its estimate moves the rows
    // below it; one above the top edge moves the list with it, so what is
    // in view stays put. The rows that come into view then are laid out in
    // turn.
    for (int pass = 0; pass < 4; ++pass) {
        const int bottom = list_->viewport()->height();
        const QModelIndex top = list_->indexAt(QPoint(0, 0));
        bool changed = false;
        int shift = 0;
        for (int row = top.isValid() ? top.row() : 0; row < model_->rowCount(); ++row) {
            const QRect rect = list_->visualRect(model_->index(row, 0));
            if (rect.top() >= bottom) break;
            if (rect.bottom() < 0) continue;
            const int delta = delegate_->measure(row);
            if (delta == 0) continue;
            changed = true;
            if (rect.top() < 0) shift += delta;
        }
        if (!changed) break;
        follower_->adjust([this] { list_->doItemsLayout(); }, shift);
    }
    measuring_ = false;
}

void LogsView::setQuery(const std::string& query) {
    if (query == state_.query) return;
    state_.query = query;
    changeRows([this] {
        model_->setFilter(LogsFilter::of(state_));
        return true;
    });
}

void LogsView::setKeywords(const std::vector<std::string>& keywords) {
    if (keywords == state_.keywords) return;
    state_.keywords = keywords;
    changeRows([this] {
        model_->setFilter(LogsFilter::of(state_));
        return true;
    });
}

void LogsView::setAutoScrollToEnd(bool follow) {
    state_.autoScrollToEnd = follow;
    if (follow) follower_->toTop();
    showState();
}

void LogsView::addKeyword(const QString& keyword) { scaffold_->addKeyword(keyword); }

bool LogsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            const Log& log = model_->at(index.row());
            if (delegate_->chipRect(list_->visualRect(index), index.row()).contains(mouse->position().toPoint())) {
                addKeyword(levelName(log.logLevel));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QFuture<void> LogsView::handleExport() {
    SafeRunOptions options;
    options.title = logsTexts().exportLogs().toStdString();
    StateContainer* container = &container_;
    return globalState()
        .safeRun<bool>([container] { return container->holder(logsProvider).exportLogs(); }, std::move(options))
        .then(QCoreApplication::instance(), [](const std::optional<bool>& saved) {
            if (!saved.value_or(false)) return;
            guarded("LogsView.export", [] {
                (void)globalState().showMessage(logsTexts().exportSuccess().toStdString(), logsTexts().tip().toStdString());
            });
        });
}

}  // namespace tessarin
