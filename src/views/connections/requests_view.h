#pragma once

// The connections the core reported as requests, newest first, redrawn at
// most every 300 ms; a toggle keeps the newest in view.

#include "common/timing.h"
#include "models/core_payloads.h"

#include <QWidget>

#include <chrono>

namespace tessarin {

class CommonScaffold;
class FollowButton;
class StateContainer;
class TrackerInfosList;

struct RequestsViewDeps {
    Throttler* throttler = nullptr;  // none: the process-wide one
};

class RequestsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRedraw{300};

    explicit RequestsView(StateContainer& container, RequestsViewDeps deps = {}, QWidget* parent = nullptr);

    [[nodiscard]] const TrackerInfosState& state() const { return state_; }
    [[nodiscard]] int redraws() const { return redraws_; }
    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] TrackerInfosList* body() const { return body_; }
    [[nodiscard]] FollowButton* followButton() const { return follow_; }

    void setQuery(const std::string& query);
    void setKeywords(const std::vector<std::string>& keywords);
    void setAutoScrollToEnd(bool follow);

private:
    void updateRequestsThrottler();
    void setState(TrackerInfosState next);

    StateContainer& container_;
    RequestsViewDeps deps_;
    TrackerInfosState state_;
    std::vector<TrackerInfo> latest_;
    int redraws_ = 0;
    CommonScaffold* scaffold_ = nullptr;
    TrackerInfosList* body_ = nullptr;
    FollowButton* follow_ = nullptr;
};

}  // namespace tessarin
