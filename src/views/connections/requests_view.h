#pragma once

// The connections the core reported as requests, newest first, redrawn at
// most every 300 ms; a toggle keeps the newest in view.

#include "common/fixed_list.h"
#include "common/timing.h"
#include "models/core_payloads.h"
#include "views/connections/tracker_info_item.h"

#include <QWidget>

#include <chrono>

namespace tessarin {

class CommonScaffold;
class FollowButton;
class StateContainer;

struct RequestsViewDeps {
    Throttler* throttler = nullptr;  // none: the process-wide one
};

class RequestsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRedraw{300};

    explicit RequestsView(StateContainer& container, RequestsViewDeps deps = {}, QWidget* parent = nullptr);

    // Query, keywords and following; the list shown is `infos()`.
    [[nodiscard]] const TrackerInfosState& state() const { return state_; }
    [[nodiscard]] const TrackerInfosSnapshot& infos() const { return infos_; }
    [[nodiscard]] int redraws() const { return redraws_; }
    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] TrackerInfosList* body() const { return body_; }
    [[nodiscard]] FollowButton* followButton() const { return follow_; }

    void setQuery(const std::string& query);
    void setKeywords(const std::vector<std::string>& keywords);
    void setAutoScrollToEnd(bool follow);

private:
    void updateRequestsThrottler();
    void setState(TrackerInfosState next, bool listChanged = false);

    StateContainer& container_;
    RequestsViewDeps deps_;
    TrackerInfosState state_;
    TrackerInfosSnapshot infos_;
    // The holder's list as last heard, and the one `infos_` was made of.
    FixedList<TrackerInfo> latest_{0};
    FixedList<TrackerInfo> shownFrom_{0};
    int redraws_ = 0;
    CommonScaffold* scaffold_ = nullptr;
    TrackerInfosList* body_ = nullptr;
    FollowButton* follow_ = nullptr;
};

}  // namespace tessarin
