#pragma once

// The connections the core tracks now, fetched after a frame and then one
// second after each answer, never two at once; each can be closed, or all.

#include "common/scheduler.h"
#include "models/core_payloads.h"
#include "views/connections/tracker_info_item.h"

#include <QFuture>
#include <QWidget>

namespace tessarin {

class CommonScaffold;
class StateContainer;

class ConnectionsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPoll{1000};

    explicit ConnectionsView(StateContainer& container, QWidget* parent = nullptr);
    ~ConnectionsView() override;

    [[nodiscard]] const TrackerInfosState& state() const { return state_; }
    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] TrackerInfosList* body() const { return body_; }

    void setQuery(const std::string& query);
    void setKeywords(const std::vector<std::string>& keywords);
    // Fetches the list; a failed answer keeps the one shown.
    QFuture<void> updateConnections();
    // The core's answer: only the list changes, the query and keywords stay.
    void applyConnections(std::vector<TrackerInfo> infos);
    void applyConnections(TrackerInfosSnapshot infos);
    // The last answer, unfiltered (the state's own list is not kept).
    [[nodiscard]] const TrackerInfosSnapshot& infos() const { return infos_; }
    QFuture<void> handleBlockConnection(const std::string& id);
    QFuture<void> clearAll();

private:
    void updateConnectionsTask();
    void setState(TrackerInfosState next);
    void showRows();

    StateContainer& container_;
    // Query, keywords and following; the list itself is `infos_`.
    TrackerInfosState state_;
    TrackerInfosSnapshot infos_;
    Scheduler* scheduler_;
    std::optional<Scheduler::TimerId> timer_;
    CommonScaffold* scaffold_ = nullptr;
    TrackerInfosList* body_ = nullptr;
};

}  // namespace tessarin
