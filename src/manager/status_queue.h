#pragma once

#include "common/scheduler.h"
#include "models/view_state.h"

#include <QObject>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// The notices of the status layer: one on screen at a time, each for its
// duration, in the order raised. A dismissal or the end of its time shows
// the next at once.
class StatusQueue final : public QObject {
    Q_OBJECT
public:
    explicit StatusQueue(Scheduler& scheduler = uiScheduler(), QObject* parent = nullptr);
    ~StatusQueue() override;
    StatusQueue(const StatusQueue&) = delete;
    StatusQueue& operator=(const StatusQueue&) = delete;

    // Queues a notice and returns its id.
    std::string message(const std::string& text, std::optional<MessageActionState> actionState = std::nullopt);
    // The user's dismissal: drops the waiting copies and takes it off screen.
    void cancel(const std::string& id);
    // The button of the notice: cancels it, then runs its action once.
    void runAction(const std::string& id);

    // At most one.
    [[nodiscard]] const std::vector<CommonMessage>& shown() const { return shown_; }
    [[nodiscard]] std::size_t waiting() const { return queue_.size(); }

signals:
    void shownChanged();

private:
    void process();
    void remove(const std::string& id);

    Scheduler& scheduler_;
    bool showing_ = false;
    std::vector<CommonMessage> shown_;
    std::deque<CommonMessage> queue_;
    std::map<std::string, Scheduler::TimerId> timers_;
};

}  // namespace tessarin
