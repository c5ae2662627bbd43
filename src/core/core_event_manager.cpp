#include "core/core_event_manager.h"

#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/log_masks.h"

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
    if (posted_) return;
    // One posted dispatch drains a whole burst of events.
    posted_ = true;
    QMetaObject::invokeMethod(this, &CoreEventManager::dispatchPending, Qt::QueuedConnection);
}

void CoreEventManager::addListener(CoreEventListener* listener) {
    if (listener) listeners_.push_back(listener);
}

void CoreEventManager::removeListener(CoreEventListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void CoreEventManager::dispatchPending() {
    posted_ = false;
    // Events sent while dispatching wait for their own turn.
    auto batch = std::move(queue_);
    queue_.clear();
    for (const auto& event : batch) dispatch(event);
}

void CoreEventManager::record(const CoreEvent& event) {
    auto& diag = diagnosticLog();
    switch (event.type) {
    case CoreEventType::crash:
        diag.event("Core", "core_crash", DiagnosticLogLevel::error, {}, {}, Json{{"message", event.data}});
        break;
    case CoreEventType::loaded:
        diag.event("Core", "provider_loaded", DiagnosticLogLevel::info, {}, {}, Json{{"provider", event.data}});
        break;
    case CoreEventType::log:
        try {
            const auto log = maskedLog(event.data);
            if (log.logLevel == LogLevel::warning || log.logLevel == LogLevel::error) {
                const auto level =
                    log.logLevel == LogLevel::error ? DiagnosticLogLevel::error : DiagnosticLogLevel::warning;
                diag.event("Core", "core_log", level, {}, {},
                           Json{{"level", std::string(enumName(log.logLevel))},
                                {"payload", log.payload},
                                {"coreTime", log.dateTime}});
            }
        } catch (...) {
            diag.exception("Core", "core_log_parse", std::current_exception());
        }
        break;
    case CoreEventType::delay:
    case CoreEventType::request:
        break;
    }
}

void CoreEventManager::dispatch(const CoreEvent& event) {
    guarded("CoreEventManager::record", [&] { record(event); });
    if (listeners_.empty()) return;
    // Decoded once for all listeners; a bad shape ends here, in the sink.
    std::function<void(CoreEventListener&)> call;
    try {
        switch (event.type) {
        case CoreEventType::log: {
            auto log = maskedLog(event.data);
            call = [log](CoreEventListener& l) { l.onLog(log); };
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
    const auto listeners = listeners_;
    for (auto* listener : listeners) {
        // A listener removed by an earlier one is not called any more.
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) continue;
        guarded("CoreEventListener", [&] { call(*listener); });
    }
}

CoreEventManager& coreEventManager() {
    static auto* instance = new CoreEventManager();
    return *instance;
}

}  // namespace tessarin
