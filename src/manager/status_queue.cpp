#include "manager/status_queue.h"

#include "common/print.h"
#include "common/utils.h"

#include <algorithm>

namespace tessarin {

StatusQueue::StatusQueue(Scheduler& scheduler, QObject* parent) : QObject(parent), scheduler_(scheduler) {}

StatusQueue::~StatusQueue() {
    // No removal may run once the layer is gone.
    for (const auto& [id, timer] : timers_) scheduler_.cancel(timer);
}

std::string StatusQueue::message(const std::string& text, std::optional<MessageActionState> actionState) {
    CommonMessage notice;
    notice.id = utils::uuidV4();
    notice.text = text;
    notice.actionState = std::move(actionState);
    const std::string id = notice.id;
    queue_.push_back(std::move(notice));
    CommonPrint::log("message: " + text);
    process();
    return id;
}

void StatusQueue::process() {
    if (showing_ || queue_.empty()) return;
    showing_ = true;
    CommonMessage next = std::move(queue_.front());
    queue_.pop_front();
    const std::string id = next.id;
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(next.duration);
    shown_.push_back(std::move(next));
    timers_[id] = scheduler_.schedule(duration, [this, id] { remove(id); });
    emit shownChanged();
}

void StatusQueue::remove(const std::string& id) {
    if (auto it = timers_.find(id); it != timers_.end()) {
        scheduler_.cancel(it->second);
        timers_.erase(it);
    }
    std::erase_if(shown_, [&](const CommonMessage& m) { return m.id == id; });
    showing_ = false;
    // A waiting notice takes the place at once: one change, not an empty layer
    // and then a new one, so the layer can move from one size to the next.
    if (!queue_.empty()) {
        process();
        return;
    }
    emit shownChanged();
}

void StatusQueue::cancel(const std::string& id) {
    std::erase_if(queue_, [&](const CommonMessage& m) { return m.id == id; });
    if (timers_.count(id)) remove(id);
}

void StatusQueue::runAction(const std::string& id) {
    std::optional<MessageActionState> action;
    for (const auto& m : shown_) {
        if (m.id == id) action = m.actionState;
    }
    // A second press after the notice left finds nothing to run.
    if (!action) return;
    cancel(id);
    if (action->action) action->action();
}

}  // namespace tessarin
