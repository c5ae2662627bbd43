/*
 * Polls the core for its connections and shows them in a list that can be searched, filtered by
 * keyword, closed one by one or cleared. updateConnectionsTask drives the cycle: it fetches
 * through updateConnections and arms the next timer once that future finishes. infos_ keeps the
 * last answer unfiltered and state_ the query and keywords, so showRows can apply a changed filter
 * without asking the core again. Core calls are asynchronous, so a continuation that touches the
 * view holds it by QPointer and checks that first.
 */
#include "views/connections/connections_view.h"

#include "core/core_operations.h"
#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "platform/frame_tasks.h"
#include "providers/actions/async_chain.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "views/connections/tracker_info_item.h"
#include "views/live_list.h"
#include "widgets/buttons.h"
#include "widgets/null_status.h"

#include <QPointer>
#include <QVBoxLayout>

namespace tessarin {

ConnectionsView::ConnectionsView(StateContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    const AppLocalizations& t = currentAppLocalizations();
    const auto services = container_.read(servicesProvider);
    // The timer ids belong to whichever scheduler is picked here, so scheduling and cancelling
    // must both go through scheduler_.
    scheduler_ = services->scheduler ? services->scheduler : &uiScheduler();
    TrackerInfosListOptions list;
    list.emptyText = t.nullTip(t.connections());
    list.illustration = connectionEmptyIllustration();
    list.detailTitle = t.details(t.connection());
    list.onBlock = [this](const std::string& id) { (void)handleBlockConnection(id); };
    // scaffold_ is still null at this point; the callback reads it only on a tap, after the
    // constructor has set it.
    list.onKeyword = [this](const std::string& keyword) { scaffold_->addKeyword(QString::fromStdString(keyword)); };
    body_ = new TrackerInfosList(std::move(list));

    auto* clear = new CommonIconButton(IconButtonRole::standard, QStringLiteral("delete_sweep"));
    clear->setObjectName(QStringLiteral("clearAll"));
    connect(clear, &QAbstractButton::clicked, this, [this] { (void)clearAll(); });
    ScaffoldOptions options;
    options.title = t.connections();
    options.actions = {clear};
    addListSearch(
        options, this, [this](const std::string& query) { setQuery(query); },
        [this](const std::vector<std::string>& keywords) { setKeywords(keywords); });
    scaffold_ = new CommonScaffold(body_, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);
    updateConnectionsTask();
}

ConnectionsView::~ConnectionsView() {
    // A fetch still out has no timer to cancel; its continuations find their QPointer null
    // instead.
    if (timer_) scheduler_->cancel(*timer_);
}

void ConnectionsView::updateConnectionsTask() {
    // The timer that led here has fired, so its id is spent and the destructor must not cancel it.
    timer_.reset();
    QPointer<ConnectionsView> self(this);
    auto fetch = [self] {
        if (!self) return;
        // The next poll is armed only once this one has an answer.
        (void)self->updateConnections().then(globalState().context(), [self] {
            if (!self) return;
            // The wait counts from the answer, not from the request: an answer that takes 300 ms
            // puts two fetches about 1300 ms apart.
            self->timer_ = self->scheduler_->schedule(kPoll, [self] {
                if (self) self->updateConnectionsTask();
            });
        });
    };
    // Without frame tasks the fetch is sent inside this very call, the first time from within the
    // constructor.
    if (FrameTasks* frames = container_.read(servicesProvider)->frames) frames->afterNextFrame(fetch);
    else fetch();
}

namespace {

// A poll's answer made ready off the UI thread: the shown rows filtered with
// the query and keywords of the moment it was sent.
struct PreparedConnections {
    TrackerInfosRows rows;
    // The filter travels with the rows so that the UI thread can tell whether they still match
    // state_.
    std::vector<std::string> keywords;
    std::string query;
};

}  // namespace

QFuture<void> ConnectionsView::updateConnections() {
    CoreOperations* core = container_.read(servicesProvider)->core;
    // A ready future lets the poll go on without a core, and the core is looked up again on each
    // call.
    if (!core) return QtFuture::makeReadyFuture();
    QPointer<ConnectionsView> self(this);
    // The answer is read, filtered and compared where it arrives (a worker
    // for a real core); this thread only swaps the rows in.
    auto keywords = state_.keywords;
    auto query = state_.query;
    // A failed call throws again from answer.result(), skips the swap below and ends in onFailed.
    // The returned future therefore still finishes normally, which the poll needs to arm its next
    // timer.
    return guardedStart([core] { return core->getConnections(); })
        .then([keywords = std::move(keywords), query = std::move(query)](QFuture<std::vector<TrackerInfo>> answer) {
            // Copied, not taken: a continuation must leave its future whole.
            auto all = std::make_shared<const std::vector<TrackerInfo>>(answer.result());
            auto prepared = std::make_shared<PreparedConnections>();
            prepared->rows = TrackerInfosRows::of(std::move(all), keywords, query, false);
            prepared->keywords = keywords;
            prepared->query = query;
            return prepared;
        })
        .then(globalState().context(),
              [self](const std::shared_ptr<PreparedConnections>& prepared) {
                  if (!self) return;
                  // For example, "abc" typed while a fetch with an empty query was out: the
                  // prepared rows would show everything again, so the full answer is filtered anew
                  // with the present state.
                  if (prepared->keywords != self->state_.keywords || prepared->query != self->state_.query) {
                      // The filter changed while the answer was out.
                      self->applyConnections(prepared->rows.all);
                      return;
                  }
                  // Must come before the move, which empties prepared->rows.all. It also drops
                  // this view's hold on the old snapshot, so the model can be the last holder and
                  // free it on a worker.
                  self->infos_ = prepared->rows.all;
                  self->body_->setRows(std::move(prepared->rows), false);
              })
        .onFailed(globalState().context(), [] {});  // a failed answer keeps the list
}

void ConnectionsView::applyConnections(std::vector<TrackerInfo> infos) {
    applyConnections(std::make_shared<const std::vector<TrackerInfo>>(std::move(infos)));
}

void ConnectionsView::applyConnections(TrackerInfosSnapshot infos) {
    infos_ = std::move(infos);
    showRows();
}

void ConnectionsView::showRows() {
    body_->setRows(TrackerInfosRows::of(infos_, state_.keywords, state_.query, false), false);  // a refresh keeps the place
}

// The failure is swallowed before the refresh step, so the list is fetched again whether or not
// the close succeeded. unwrap flattens the nested future, so the caller's future finishes with the
// refresh.
QFuture<void> ConnectionsView::handleBlockConnection(const std::string& id) {
    CoreOperations* core = container_.read(servicesProvider)->core;
    if (!core) return QtFuture::makeReadyFuture();
    QPointer<ConnectionsView> self(this);
    return guardedStart([core, id] { return core->closeConnection(id); })
        .onFailed(globalState().context(), [] {})
        .then(globalState().context(), [self] { return self ? self->updateConnections() : QtFuture::makeReadyFuture(); })
        .unwrap();
}

QFuture<void> ConnectionsView::clearAll() {
    if (CoreOperations* core = container_.read(servicesProvider)->core) {
        (void)guardedStart([core] { return core->closeConnections(); }).onFailed(globalState().context(), [] {});
    }
    return updateConnections();
}

void ConnectionsView::setState(TrackerInfosState next) {
    // An empty list is rebuilt even under the same filter; otherwise an unchanged filter leaves
    // the rows alone.
    const bool changed = next.keywords != state_.keywords || next.query != state_.query || body_->model()->rowCount() == 0;
    state_ = std::move(next);
    if (changed) showRows();
}

// Edits a copy, because setState finds a change by comparing the new state with state_; writing to
// state_ first would hide it.
void ConnectionsView::setQuery(const std::string& query) {
    TrackerInfosState next = state_;
    next.query = query;
    setState(std::move(next));
}

void ConnectionsView::setKeywords(const std::vector<std::string>& keywords) {
    TrackerInfosState next = state_;
    next.keywords = keywords;
    setState(std::move(next));
}

}  // namespace tessarin
