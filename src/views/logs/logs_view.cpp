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

}  // namespace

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
    // Rows coming out from behind the empty state are measured at the width
    // they show at: the list takes its place first (it has none while hidden).
    if (QWidget* shown = stack_->currentWidget(); shown != list_) {
        const QRect place = shown->geometry();
        stack_->setCurrentWidget(list_);
        if (list_->isVisible() && !place.isEmpty()) list_->setGeometry(place);
    }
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

void LogsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // As the page opens rather than on the first line that needs them.
    if (!facesReady_) {
        facesReady_ = true;
        delegate_->prepareFaces();
    }
}

void LogsView::addKeyword(const QString& keyword) { scaffold_->addKeyword(keyword); }

bool LogsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        if (index.isValid()) {
            const Log& log = model_->at(index.row());
            if (delegate_->chipRect(list_->visualRect(index), index.row()).contains(mouse->position().toPoint())) {
                addKeyword(logLevelName(log.logLevel));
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
