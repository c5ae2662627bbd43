/*
 * Applies proxy states to the platform one call at a time and logs each outcome. onState() drops
 * repeats and queues the rest; runNext() takes the front state, starts the call and leaves a
 * watcher to hear its end. Success and failure both go through finish(), which clears running_ and
 * starts the next state; without that the queue would stand still. With no platform the queue is
 * emptied through tellUnavailable() instead.
 */
#include "manager/proxy_manager.h"

#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/print.h"
#include "platform/os_info.h"

#include <QFutureWatcher>

#include <stdexcept>

namespace tessarin {

namespace {

constexpr auto kCategory = "ProxySwitch";
constexpr auto kEvent = "system_proxy_update";

Json traceFields(const ProxyManagerState& state) {
    Json bypass = Json::array();
    for (const QString& pattern : state.bassDomain) bypass.push_back(pattern.toStdString());
    return Json{{"platform", platformName()},
                {"isStart", state.isStart},
                {"systemProxy", state.systemProxy},
                {"port", state.port},
                {"bypass", bypass}};
}

// An empty answer becomes null, so the log tells it from true and false.
Json answerJson(const ProxyAnswer& answer) { return answer ? Json(*answer) : Json(nullptr); }

}  // namespace

ProxyManager::ProxyManager(ProxyPlatform* platform, QObject* parent, Unavailable unavailable)
    : QObject(parent), platform_(platform), unavailable_(std::move(unavailable)) {}

ProxyManager::~ProxyManager() = default;

void ProxyManager::onState(const ProxyManagerState& state) {
    // Compared with the last state delivered, not the last applied: A, B, A arriving during one
    // call are all queued, while A, A queues one.
    if (last_ && *last_ == state) return;
    last_ = state;
    queue_.push_back(state);
    if (!running_) runNext();
}

void ProxyManager::tellUnavailable(const ProxyManagerState& state) {
    // Stopping a proxy that was never set needs nothing, and asking again
    // on every change would only repeat the same news.
    if (!(state.isStart && state.systemProxy) || toldUnavailable_) return;
    toldUnavailable_ = true;
    const std::string address = "127.0.0.1:" + std::to_string(state.port);
    CommonPrint::log("system proxy not available on this desktop; set " + address + " by hand", LogLevel::warning);
    Json fields = traceFields(state);
    fields["address"] = address;
    diagnosticLog().event(kCategory, kEvent, LogLevel::warning, "unavailable", {}, fields);
    if (unavailable_) guarded("ProxyManager.unavailable", [&] { unavailable_(state.port); });
}

void ProxyManager::runNext() {
    if (queue_.empty()) return;
    if (!platform_) {
        while (!queue_.empty()) {
            tellUnavailable(queue_.front());
            queue_.pop_front();
        }
        return;
    }
    running_ = true;
    const ProxyManagerState state = queue_.front();
    queue_.pop_front();

    const Json fields = traceFields(state);
    const std::string traceId = diagnosticLog().newTraceId(kEvent);
    // Ends the current state after an error; finish() may start the next call at once, so callers
    // return right after it.
    const auto failed = [this, traceId, fields](const std::exception_ptr& error) {
        std::string text = "unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        CommonPrint::log("update system proxy failed: " + text, LogLevel::warning);
        diagnosticLog().exception(kCategory, kEvent, error, {}, traceId, fields);
        finish();
    };

    QFuture<ProxyAnswer> call;
    try {
        // Both flags must be true to start; running with the switch off, for example, leads to
        // stopProxy().
        const bool start = state.isStart && state.systemProxy;
        diagnosticLog().event(kCategory, kEvent, LogLevel::info, start ? "start_proxy" : "stop_proxy", traceId, fields);
        call = start ? platform_->startProxy(state.port, state.bassDomain) : platform_->stopProxy();
    } catch (...) {
        failed(std::current_exception());
        return;
    }
    // The watcher is ours: a manager destroyed mid-call hears nothing more.
    auto* watcher = new QFutureWatcher<ProxyAnswer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, traceId, fields, failed] {
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        ProxyAnswer answer;
        try {
            QFuture<ProxyAnswer> future = watcher->future();
            future.waitForFinished();  // rethrows the call's error
            // A future can finish with no result, as when it was cancelled; result() needs one to
            // read.
            if (future.resultCount() == 0) throw std::runtime_error("the system proxy call gave no answer");
            answer = future.result();
        } catch (...) {
            failed(std::current_exception());
            return;
        }
        Json done = fields;
        done["result"] = answerJson(answer);
        // Just an explicit false is a failure here; an empty answer is logged as a success with a
        // null result.
        if (answer == ProxyAnswer(false)) {
            CommonPrint::log("update system proxy failed", LogLevel::warning);
            diagnosticLog().event(kCategory, kEvent, LogLevel::warning, "failed", traceId, done);
        } else {
            diagnosticLog().event(kCategory, kEvent, LogLevel::info, "success", traceId, done);
        }
        finish();
    });
    // Set after connecting, so the signal of a call that has already finished is not missed.
    watcher->setFuture(call);
}

void ProxyManager::finish() {
    running_ = false;
    runNext();
}

}  // namespace tessarin
