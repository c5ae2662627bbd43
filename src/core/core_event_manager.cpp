/*
 * Queues core events and hands each one, decoded, to the registered listeners on a later turn of
 * the event loop. An event goes from sendEvent into queue_, a posted dispatchTurn takes it out,
 * and dispatch writes it to the diagnostic log before it decodes it and calls the listeners.
 * posted_ keeps one turn outstanding at a time. No lock guards the queue, the flag or the listener
 * list, so the calls belong on the thread this object lives in.
 */
#include "core/core_event_manager.h"

#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/log_masks.h"

#include <QElapsedTimer>

#include <algorithm>

namespace tessarin {
namespace {

// Core lines can carry what the core was given (subscription URLs with their
// tokens); they are masked before anything writes or shows them.
Log maskedLog(const Json& data) {
    auto log = fromJson<Log>(data);
    log.payload = masks::sanitizeText(log.payload);
    return log;
}

}  // namespace

void CoreEventManager::sendEvent(const CoreEvent& event) {
    queue_.push_back(event);
    post();
}

void CoreEventManager::post() {
    if (posted_) return;
    // One posted turn drains a burst of events, or as much of it as fits.
    posted_ = true;
    // Queued, so listeners run only after the sender has returned to the event loop, even when
    // both are on the same thread.
    QMetaObject::invokeMethod(this, &CoreEventManager::dispatchTurn, Qt::QueuedConnection);
}

void CoreEventManager::addListener(CoreEventListener* listener) {
    // Only the pointer is kept: a listener must be removed before it is destroyed, and one added
    // twice is called twice.
    if (listener) listeners_.push_back(listener);
}

void CoreEventManager::removeListener(CoreEventListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// Drains without a time limit and leaves posted_ alone; a turn already posted then finds the queue
// empty and does nothing.
void CoreEventManager::dispatchPending() {
    // Events sent while dispatching wait for their own turn.
    for (std::size_t due = queue_.size(); due > 0 && !queue_.empty(); --due) {
        // Taken off the queue before dispatch, because a listener may send events or drain the
        // queue itself.
        const CoreEvent event = std::move(queue_.front());
        queue_.pop_front();
        dispatch(event);
    }
}

void CoreEventManager::dispatchTurn() {
    // Cleared before any listener runs; if it were still set, the post() at the end would return
    // early and leftover events would wait for the next turn without one being posted.
    posted_ = false;
    QElapsedTimer clock;
    clock.start();
    const auto turn = std::chrono::nanoseconds(kDispatchTurn).count();
    for (std::size_t due = queue_.size(); due > 0 && !queue_.empty(); --due) {
        const CoreEvent event = std::move(queue_.front());
        queue_.pop_front();
        dispatch(event);
        // Checked after the dispatch, so even a slow listener cannot keep a turn from delivering
        // at least one event. If 500 are due and time runs out after 120, the other 380 wait for
        // the next turn.
        if (clock.nsecsElapsed() >= turn) break;
    }
    if (!queue_.empty()) post();
}

void CoreEventManager::record(const CoreEvent& event, const std::optional<Log>& log,
                              const std::exception_ptr& logError) {
    auto& diag = diagnosticLog();
    switch (event.type) {
    case CoreEventType::crash:
        diag.event("Core", "core_crash", DiagnosticLogLevel::error, {}, {}, Json{{"message", event.data}});
        break;
    case CoreEventType::loaded:
        diag.event("Core", "provider_loaded", DiagnosticLogLevel::info, {}, {}, Json{{"provider", event.data}});
        break;
    case CoreEventType::log:
        // A line that failed to parse has no level to test, so the failure itself is recorded;
        // parsed lines below warning are left out.
        if (logError) {
            diag.exception("Core", "core_log_parse", logError);
        } else if (log && (log->logLevel == LogLevel::warning || log->logLevel == LogLevel::error)) {
            const auto level =
                log->logLevel == LogLevel::error ? DiagnosticLogLevel::error : DiagnosticLogLevel::warning;
            diag.event("Core", "core_log", level, {}, {},
                       Json{{"level", std::string(enumName(log->logLevel))},
                            {"payload", log->payload},
                            {"coreTime", log->dateTime}});
        }
        break;
    case CoreEventType::delay:
    case CoreEventType::request:
        break;
    }
}

void CoreEventManager::dispatch(const CoreEvent& event) {
    // A log line is read and masked once, for the record and every listener.
    std::optional<Log> log;
    std::exception_ptr logError;
    if (event.type == CoreEventType::log) {
        try {
            log = maskedLog(event.data);
        } catch (...) {
            logError = std::current_exception();
        }
    }
    // Comes before the listener check, so events are recorded even with nobody listening, and
    // before the log line is moved out below.
    guarded("CoreEventManager::record", [&] { record(event, log, logError); });
    if (listeners_.empty()) return;
    // Decoded once for all listeners; a bad shape ends here, in the sink.
    std::function<void(CoreEventListener&)> call;
    try {
        switch (event.type) {
        case CoreEventType::log: {
            // Sends the parse failure to the sink as well, and ensures log holds a value when it
            // is dereferenced next.
            if (logError) std::rethrow_exception(logError);
            call = [line = std::move(*log)](CoreEventListener& l) { l.onLog(line); };
            break;
        }
        case CoreEventType::delay: {
            auto delay = fromJson<Delay>(event.data);
            call = [delay](CoreEventListener& l) { l.onDelay(delay); };
            break;
        }
        case CoreEventType::request: {
            auto info = fromJson<TrackerInfo>(event.data);
            call = [info](CoreEventListener& l) { l.onRequest(info); };
            break;
        }
        case CoreEventType::loaded: {
            auto name = event.data.get<std::string>();
            call = [name](CoreEventListener& l) { l.onLoaded(name); };
            break;
        }
        case CoreEventType::crash: {
            auto message = masks::sanitizeText(event.data.get<std::string>());
            call = [message](CoreEventListener& l) { l.onCrash(message); };
            break;
        }
        }
    } catch (...) {
        ErrorSink::report(std::current_exception(), "CoreEventManager::dispatch");
        return;
    }
    // Iterates over a copy, since a callback may add or remove listeners. With A, B and C
    // registered, if A removes B, then B is skipped and C still called; one added meanwhile starts
    // with the next event.
    const auto listeners = listeners_;
    for (auto* listener : listeners) {
        // A listener removed by an earlier one is not called any more.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
        guarded("CoreEventListener", [&] { call(*listener); });
    }
}

CoreEventManager& coreEventManager() {
    // Never deleted, so it stays usable while other statics are destroyed. The first caller's
    // thread becomes the one its queued turns run on.
    static auto* instance = new CoreEventManager();
    return *instance;
}

}  // namespace tessarin
