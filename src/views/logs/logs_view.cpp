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
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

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

}  // namespace

void LogsModel::setLogs(std::vector<Log> newestFirst) {
    beginResetModel();
    logs_ = std::move(newestFirst);
    endResetModel();
}

int LogsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(logs_.size()); }

QVariant LogsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(logs_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(at(index.row()).payload);
    return {};
}

int LogItemDelegate::payloadHeight(const Log& log, int width) const {
    const QFont font = logsFont(currentTheme().text.bodyLarge);
    if (width != heightsWidth_ || font != heightsFont_ || heights_.size() > kHeightsKept) {
        heights_.clear();
        heightsWidth_ = width;
        heightsFont_ = font;
    }
    // Rows are measured on every new list, and most of a new list's lines
    // were measured for the last one.
    if (auto known = heights_.find(log.payload); known != heights_.end()) return known->second;
    QTextLayout layout(QString::fromStdString(log.payload));
    const int height = std::max(layoutPayload(layout, width), QFontMetrics(font).height());
    heights_.emplace(log.payload, height);
    return height;
}

QRect LogItemDelegate::payloadRect(const QRect& row, const Log& log) const {
    const QRect inner = row.adjusted(kHorizontal, kVertical, -kHorizontal, -kVertical);
    return {inner.left(), inner.top(), inner.width(), payloadHeight(log, inner.width())};
}

QRect LogItemDelegate::chipRect(const QRect& row, const Log& log) const {
    const QRect payload = payloadRect(row, log);
    const QFontMetrics metrics(logsFont(currentTheme().text.labelLarge));
    const int width = metrics.horizontalAdvance(levelName(log.logLevel)) + 2 * kChipPadding;
    return {payload.left(), payload.bottom() + 1 + kGap, width, chipHeight()};
}

int LogItemDelegate::chipHeight() {
    // The chip grows with the text in it, never below its own height.
    return std::max(kChipHeight, QFontMetrics(logsFont(currentTheme().text.labelLarge)).height() + 12);
}

QSize LogItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = option.rect.width() > 0 ? option.rect.width() : 400;
    const Log& log = model_.at(index.row());
    const int payload = payloadHeight(log, width - 2 * kHorizontal);
    return {width, kVertical + payload + kGap + chipHeight() + kVertical};
}

void LogItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Theme& theme = currentTheme();
    const Log& log = model_.at(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        QColor layer = theme.colors.onSurface;
        layer.setAlphaF(StateLayerTokens::hover);
        painter->fillRect(option.rect, layer);
    }
    const QRect payload = payloadRect(option.rect, log);
    // The current row shows its payload as a selectable editor instead.
    if (!(option.state & QStyle::State_HasFocus) || !(option.state & QStyle::State_Selected)) {
        painter->setPen(payloadColor(log.logLevel));
        QTextLayout layout(QString::fromStdString(log.payload));
        (void)layoutPayload(layout, payload.width());
        layout.draw(painter, payload.topLeft());
    }
    const QRect chip = chipRect(option.rect, log);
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
    editor->setGeometry(payloadRect(option.rect, model_.at(index.row())));
}

LogsView::LogsView(StateContainer& container, LogsViewDeps deps, QWidget* parent)
    : QWidget(parent), container_(container), deps_(deps) {
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    empty_ = new NullStatus(logsTexts().nullTip(logsTexts().logs()), logEmptyIllustration());
    stack_->addWidget(empty_);
    model_ = new LogsModel(this);
    delegate_ = new LogItemDelegate(*model_, this);
    list_ = new QListView;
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
    shownFrom_ = latest_;
    LogsState start;
    start.logs = latest_.list();
    setState(std::move(start));
    container_.listen(this, logsProvider, [this](const std::optional<FixedList<Log>>&, const FixedList<Log>& next) {
        onLogs(next);
    });
}

std::vector<Log> LogsView::visibleLogs(const LogsState& state) {
    const std::set<std::string> levels(state.keywords.begin(), state.keywords.end());
    const std::string query = logsLower(state.query);
    std::vector<Log> out;
    for (const auto& log : state.logs) {
        const std::string level(enumName(log.logLevel));
        if (!levels.empty() && !levels.count(level)) continue;
        if (logsLower(log.payload).find(query) != std::string::npos || level.find(query) != std::string::npos)
            out.push_back(log);
    }
    return out;
}

void LogsView::onLogs(const FixedList<Log>& logs) {
    if (logs == latest_) return;
    latest_ = logs;  // shares the lines, copies none
    updateLogsThrottler();
}

void LogsView::updateLogsThrottler() {
    throttledRedraw(
        deps_.throttler ? *deps_.throttler : tessarin::throttler(), FunctionTag::logs, kRedraw, this,
        container_.read(servicesProvider)->frames, [this] { return !(latest_ == shownFrom_); },
        [this] {
            LogsState next = state_;
            next.logs = latest_.list();
            shownFrom_ = latest_;
            setState(std::move(next));
        });
}

void LogsView::setState(LogsState next) {
    const bool listChanged = next.logs != state_.logs || next.keywords != state_.keywords || next.query != state_.query;
    state_ = std::move(next);
    if (listChanged || model_->rowCount() == 0) {
        auto shown = visibleLogs(state_);
        std::reverse(shown.begin(), shown.end());  // newest first
        follower_->replace([&] { model_->setLogs(std::move(shown)); }, state_.autoScrollToEnd);
        ++redraws_;
    } else if (state_.autoScrollToEnd) {
        follower_->toTop();
    }
    stack_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : list_);
    follow_->setFollowing(state_.autoScrollToEnd);
}

void LogsView::setQuery(const std::string& query) {
    LogsState next = state_;
    next.query = query;
    setState(std::move(next));
}

void LogsView::setKeywords(const std::vector<std::string>& keywords) {
    LogsState next = state_;
    next.keywords = keywords;
    setState(std::move(next));
}

void LogsView::setAutoScrollToEnd(bool follow) {
    LogsState next = state_;
    next.autoScrollToEnd = follow;
    setState(std::move(next));
}

void LogsView::addKeyword(const QString& keyword) { scaffold_->addKeyword(keyword); }

bool LogsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            const Log& log = model_->at(index.row());
            if (delegate_->chipRect(list_->visualRect(index), log).contains(mouse->position().toPoint())) {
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
