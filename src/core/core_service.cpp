#include "core/core_service.h"

#include "common/error_sink.h"
#include "common/print.h"
#include "common/utils.h"
#include "core/core_event_manager.h"
#include "core/utf8_check.h"
#include "core/worker_tasks.h"
#include "models/json_text.h"

#include <QPromise>

#include <stdexcept>
#include <vector>

namespace tessarin {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string methodName(ActionMethod method) {
    return std::string(enumText(method));
}

void logParseFailure(std::string_view error) {
    CommonPrint::log("Failed to parse transport data: " + std::string(error), LogLevel::error);
}

}  // namespace

CoreService::CoreService(IpcLib& lib, QString pipeName, CoreEventSink& events, Scheduler& scheduler,
                         CoreServiceLimits limits, QObject* parent)
    : QObject(parent),
      transport_(std::move(pipeName), lib),
      shutdown_(std::make_shared<OneShotSignal>()),
      events_(events),
      scheduler_(scheduler),
      limits_(limits) {
    initServer();
}

CoreService::~CoreService() {
    closing_ = true;
    clearCompleter();
    transport_.close();
    for (auto& [id, entry] : pending_) scheduler_.cancel(entry.timer);
    pending_.clear();
    for (auto& [id, timer] : connectWaits_) scheduler_.cancel(timer);
    connectWaits_.clear();
    if (readyTimer_) scheduler_.cancel(readyTimer_);
}

void CoreService::initServer() {
    connect(&transport_, &IPCCoreTransport::dataReceived, this, &CoreService::handleMessage);
    transport_.setDisconnectCallback([this] {
        events_.sendEvent(CoreEvent{CoreEventType::crash, Json("core done")});
        shutdown_->complete();
    });
    try {
        transport_.init();
    } catch (...) {
        // Logged by the transport; calls then run into their connect limit.
        return;
    }
    auto ready = transport_.readySignal();
    if (ready->isCompleted()) return;
    const auto waiter = ready->whenDone([this](bool) {
        if (readyTimer_) scheduler_.cancel(readyTimer_);
        readyTimer_ = 0;
    });
    readyTimer_ = scheduler_.schedule(limits_.readyWait, [this, ready, waiter] {
        readyTimer_ = 0;
        ready->forget(waiter);
        CommonPrint::log("IPC server not ready within " + std::to_string(limits_.readyWait.count()) + " ms",
                         LogLevel::error);
    });
}

Result<Json> CoreService::toResult(const ActionResult& reply) {
    if (reply.code == ResultType::success) return Result<Json>::success(reply.data);
    return Result<Json>::error(reply.data.is_string() ? reply.data.get<std::string>() : reply.data.dump());
}

std::string CoreService::makeId(ActionMethod method) {
    return methodName(method) + "#" + utils::id();
}

QFuture<CoreService::Reply> CoreService::invoke(ActionMethod method, Json data,
                                                std::optional<std::chrono::milliseconds> timeout) {
    auto promise = std::make_shared<QPromise<Reply>>();
    promise->start();
    auto future = promise->future();
    invoke(method, std::move(data), timeout, [promise](Reply reply) {
        promise->addResult(std::move(reply));
        promise->finish();
    });
    return future;
}

void CoreService::invoke(ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout,
                         ReplyCallback done) {
    std::string id = makeId(method);
    while (pending_.count(id)) id = makeId(method);
    // Encoded first, so a failure leaves no entry behind.
    std::string text = Action{method, std::move(data), id}.toText();
    Pending& entry = pending_[id];
    entry.done = std::move(done);
    entry.timer = scheduler_.schedule(timeout.value_or(limits_.callLimit), [this, id] { onLimit(id); });
    sendMessage(id, std::move(text));
}

void CoreService::sendMessage(const std::string& id, std::string text) {
    auto signal = transport_.connectedSignal();
    if (signal->isCompleted()) {
        transport_.send(text);
        return;
    }
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    it->second.sendSignal = signal;
    it->second.sendWaiter = signal->whenDone([this, id, text = std::move(text)](bool connected) {
        auto found = pending_.find(id);
        // A caller that already has its answer gave up: its request must not
        // reach a core that connects later.
        if (found == pending_.end() || found->second.completed) return;
        found->second.sendSignal.reset();
        found->second.sendWaiter = 0;
        if (connected && !closing_) transport_.send(text);
    });
}

void CoreService::complete(Pending& entry, Reply reply) {
    if (entry.completed) return;
    entry.completed = true;
    if (entry.sendSignal) {
        entry.sendSignal->forget(entry.sendWaiter);
        entry.sendSignal.reset();
    }
    auto done = std::move(entry.done);
    entry.done = nullptr;
    // `entry` may move once the callback starts new calls: not touched below.
    if (done) guarded("CoreService reply", [&] { done(std::move(reply)); });
}

void CoreService::onLimit(const std::string& id) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    it->second.timer = 0;
    complete(it->second, std::nullopt);
    it = pending_.find(id);
    if (it == pending_.end()) return;
    // A late reply still finds the entry (and is ignored) until the clean-up.
    it->second.timer = scheduler_.schedule(limits_.cleanupDelay, [this, id] { pending_.erase(id); });
}

QFuture<CoreService::Reply> CoreService::invokeWhenConnected(ActionMethod method, Json data,
                                                             std::optional<std::chrono::milliseconds> timeout) {
    auto promise = std::make_shared<QPromise<Reply>>();
    promise->start();
    auto future = promise->future();
    invokeWhenConnected(method, std::move(data), timeout, [promise](Reply reply) {
        promise->addResult(std::move(reply));
        promise->finish();
    });
    return future;
}

void CoreService::invokeWhenConnected(ActionMethod method, Json data,
                                      std::optional<std::chrono::milliseconds> timeout, ReplyCallback done) {
    auto signal = transport_.connectedSignal();
    if (signal->isCompleted()) {
        invoke(method, std::move(data), timeout, std::move(done));
        return;
    }
    const auto waitId = nextConnectWait_++;
    auto give = [this, method](const std::string& error, const ReplyCallback& callback) {
        if (!closing_) CommonPrint::log("Invoke pre " + methodName(method) + " timeout " + error, LogLevel::error);
        guarded("CoreService reply", [&] { callback(std::nullopt); });
    };
    const auto waiter = signal->whenDone([this, waitId, method, data, timeout, done, give](bool connected) {
        auto wait = connectWaits_.find(waitId);
        if (wait == connectWaits_.end()) return;
        scheduler_.cancel(wait->second);
        connectWaits_.erase(wait);
        if (connected && !closing_) {
            invoke(method, data, timeout, done);
        } else {
            give("the pipe closed", done);
        }
    });
    connectWaits_[waitId] = scheduler_.schedule(limits_.connectWait, [this, waitId, signal, waiter, done, give] {
        connectWaits_.erase(waitId);
        signal->forget(waiter);
        give("core did not connect within " + std::to_string(limits_.connectWait.count()) + " ms", done);
    });
}

QFuture<std::optional<Json>> CoreService::call(ActionMethod method, Json data,
                                               std::optional<std::chrono::milliseconds> timeout) {
    auto promise = std::make_shared<QPromise<std::optional<Json>>>();
    promise->start();
    auto future = promise->future();
    invokeWhenConnected(method, std::move(data), timeout, [promise](Reply reply) {
        promise->addResult(reply ? std::optional<Json>(std::move(reply->data)) : std::nullopt);
        promise->finish();
    });
    return future;
}

void CoreService::handleResult(const ActionResult& result) {
    if (!result.id) return;  // neither a call's reply nor an event
    if (result.id->empty()) {
        events_.sendEvent(CoreEvent::fromJson(result.data));
        return;
    }
    auto it = pending_.find(*result.id);
    if (it == pending_.end()) return;  // never issued, or already cleaned up
    complete(it->second, result);
}

void CoreService::handleMessage(const QByteArray& payload) {
    guarded("CoreService::handleMessage", [&] {
        const std::string_view bytes(payload.constData(), std::size_t(payload.size()));
        const auto check = checkUtf8(bytes);
        if (!check.valid) {
            CommonPrint::log("Transport data stream error: FormatException: malformed UTF-8, " + check.error,
                             LogLevel::error);
            return;
        }
        std::size_t begin = 0;
        std::size_t end = bytes.size();
        while (begin < end && isBlank(bytes[begin])) ++begin;
        while (end > begin && isBlank(bytes[end - 1])) --end;
        std::string text(bytes.substr(begin, end - begin));
        const std::size_t length = check.utf16Length - (bytes.size() - text.size());
        const std::uint64_t sequence = inboundBase_ + inbound_.size();
        inbound_.emplace_back();
        if (length >= limits_.workerDecodeLength) {
            ++workerDecodes_;
            runWorker(&decodeJSONTask, std::move(text))
                .then(this, [this, sequence](Json json) { settleInbound(sequence, std::move(json)); })
                .onFailed(this, [this, sequence](const std::exception& e) {
                    logParseFailure(e.what());
                    settleInbound(sequence, std::nullopt);
                });
            return;
        }
        std::optional<Json> json;
        try {
            json = parseJsonText(text);
        } catch (const std::exception& e) {
            logParseFailure(e.what());
        }
        settleInbound(sequence, std::move(json));
    });
}

void CoreService::settleInbound(std::uint64_t sequence, std::optional<Json> json) {
    if (sequence < inboundBase_ || sequence - inboundBase_ >= inbound_.size()) return;
    Inbound& slot = inbound_[std::size_t(sequence - inboundBase_)];
    slot.decoded = true;
    slot.json = std::move(json);
    flushInbound();
}

void CoreService::flushInbound() {
    // A reply's callback may run a nested loop that settles later slots;
    // the outer flush delivers them, so order holds.
    if (flushing_) return;
    flushing_ = true;
    while (!inbound_.empty() && inbound_.front().decoded) {
        std::optional<Json> json = std::move(inbound_.front().json);
        inbound_.pop_front();
        ++inboundBase_;
        if (json) guarded("CoreService::deliver", [&] { deliverDecoded(*json); });
    }
    flushing_ = false;
}

void CoreService::deliverDecoded(const Json& json) {
    try {
        if (!json.is_object()) throw std::invalid_argument("the message is not a JSON object");
        handleResult(ActionResult::fromJson(json));
    } catch (const std::exception& e) {
        logParseFailure(e.what());
    }
}

void CoreService::clearCompleter() {
    std::vector<std::string> ids;
    ids.reserve(pending_.size());
    for (const auto& [id, entry] : pending_) {
        if (!entry.completed) ids.push_back(id);
    }
    for (const auto& id : ids) {
        auto it = pending_.find(id);
        if (it != pending_.end()) complete(it->second, std::nullopt);
    }
}

void CoreService::renewShutdownSignal() {
    // A pending signal is already what a new one would be; keep its waiters.
    if (!shutdown_->isPending()) shutdown_ = std::make_shared<OneShotSignal>();
}

CoreService& coreService() {
    static auto* instance =
        new CoreService(nativeIpcLib(), windowsPipeName(), coreEventManager(), uiScheduler());
    return *instance;
}

}  // namespace tessarin
