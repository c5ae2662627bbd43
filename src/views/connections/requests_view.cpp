/*
 * Shows the list held by requestsProvider with the newest on top, a search and a button that
 * follows new entries. A change heard from the provider is only stored in latest_; a throttled
 * redraw later turns it into infos_ and notes it in shownFrom_. Query, keyword and follow changes
 * skip the throttler and go straight to setState, where the rows are rebuilt.
 */
#include "views/connections/requests_view.h"

#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"
#include "providers/runtime/core_lists.h"
#include "views/connections/tracker_info_item.h"
#include "views/live_list.h"
#include "widgets/null_status.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {

RequestsView::RequestsView(StateContainer& container, RequestsViewDeps deps, QWidget* parent)
    : QWidget(parent), container_(container), deps_(deps) {
    const AppLocalizations& t = currentAppLocalizations();
    TrackerInfosListOptions list;
    list.emptyText = t.nullTip(t.requests());
    list.illustration = dataEmptyIllustration();
    list.detailTitle = t.details(t.request());
    list.onKeyword = [this](const std::string& keyword) { scaffold_->addKeyword(QString::fromStdString(keyword)); };
    // A scroll by hand ends following, or the next redraw would be asked to follow again. The
    // check spares setState when following is already off.
    list.onUserScroll = [this] {
        if (state_.autoScrollToEnd) setAutoScrollToEnd(false);
    };
    body_ = new TrackerInfosList(std::move(list));

    follow_ = new FollowButton;
    connect(follow_, &FollowButton::pressed, this, [this] { setAutoScrollToEnd(!state_.autoScrollToEnd); });
    ScaffoldOptions options;
    options.title = t.requests();
    options.floatingButton = follow_;
    addListSearch(
        options, this, [this](const std::string& query) { setQuery(query); },
        [this](const std::vector<std::string>& keywords) { setKeywords(keywords); });
    scaffold_ = new CommonScaffold(body_, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    latest_ = container_.read(requestsProvider);
    shownFrom_ = latest_;
    infos_ = std::make_shared<const std::vector<TrackerInfo>>(latest_.list());
    // Needs body_ and follow_ in place, since setState uses both.
    setState(TrackerInfosState{}, true);
    container_.listen(this, requestsProvider,
                      [this](const std::optional<FixedList<TrackerInfo>>&, const FixedList<TrackerInfo>& next) {
                          latest_ = next;  // shares the items, copies none
                          updateRequestsThrottler();
                      });
}

// Lists heard before a redraw overwrite one another in latest_: after three changes, the redraw
// builds its rows from the third alone. Comparing with shownFrom_ tells whether there is anything
// new to draw.
void RequestsView::updateRequestsThrottler() {
    throttledRedraw(
        deps_.throttler ? *deps_.throttler : tessarin::throttler(), FunctionTag::requests, kRedraw, this,
        container_.read(servicesProvider)->frames, [this] { return !(latest_ == shownFrom_); },
        [this] {
            shownFrom_ = latest_;
            infos_ = std::make_shared<const std::vector<TrackerInfo>>(latest_.list());
            setState(state_, true);
        });
}

void RequestsView::setState(TrackerInfosState next, bool listChanged) {
    // The count of redraws is 0 until the rows were first built, so the first call builds them
    // whatever its arguments.
    listChanged = listChanged || next.keywords != state_.keywords || next.query != state_.query || redraws_ == 0;
    state_ = std::move(next);
    if (listChanged) {
        body_->setRows(TrackerInfosRows::of(infos_, state_.keywords, state_.query, true), state_.autoScrollToEnd);
        ++redraws_;
    } else if (state_.autoScrollToEnd) {
        // Following was switched on under the same filter: the rows are right already, and only
        // the place has to move to the newest.
        body_->toTop();
    }
    follow_->setFollowing(state_.autoScrollToEnd);
}

void RequestsView::setQuery(const std::string& query) {
    TrackerInfosState next = state_;
    next.query = query;
    setState(std::move(next));
}

void RequestsView::setKeywords(const std::vector<std::string>& keywords) {
    TrackerInfosState next = state_;
    next.keywords = keywords;
    setState(std::move(next));
}

// The end to scroll to is the top row here, because the rows are built newest first.
void RequestsView::setAutoScrollToEnd(bool follow) {
    TrackerInfosState next = state_;
    next.autoScrollToEnd = follow;
    setState(std::move(next));
}

}  // namespace tessarin
