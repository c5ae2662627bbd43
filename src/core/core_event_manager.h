#pragma once

#include "core/core_service.h"
#include "models/core_messages.h"
#include "models/core_payloads.h"

#include <QObject>

#include <chrono>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// An observer of the core's unsolicited events.
class CoreEventListener {
public:
    virtual ~CoreEventListener() = default;
    virtual void onLog(const Log& log) = 0;
    virtual void onDelay(const Delay& delay) = 0;
    virtual void onRequest(const TrackerInfo& request) = 0;
    virtual void onLoaded(const std::string& providerName) = 0;
    virtual void onCrash(const std::string& message) = 0;
};

// Records the diagnostically interesting events and dispatches every event
// to the listeners, later on the event loop and in the order sent. A bad
// event reaches the error sink and leaves the others alone.
class CoreEventManager final : public QObject, public CoreEventSink {
    Q_OBJECT
public:
    // A burst is dispatched in turns of about this long, so the window
    // draws between them.
    static constexpr std::chrono::milliseconds kDispatchTurn{4};

    using QObject::QObject;

    void sendEvent(const CoreEvent& event) override;
    void addListener(CoreEventListener* listener);
    void removeListener(CoreEventListener* listener);

    // Dispatches everything queued so far, at once.
    void dispatchPending();
    [[nodiscard]] std::size_t queued() const { return queue_.size(); }

private:
    void post();
    void dispatchTurn();
    void dispatch(const CoreEvent& event);
    // `log` is a log event's line, or `logError` why it could not be read.
    void record(const CoreEvent& event, const std::optional<Log>& log, const std::exception_ptr& logError);

    std::deque<CoreEvent> queue_;
    bool posted_ = false;
    std::vector<CoreEventListener*> listeners_;
};

// The process-wide manager, made on first use on the UI thread.
CoreEventManager& coreEventManager();

}  // namespace tessarin
