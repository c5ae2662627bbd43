#include "core/core_service.h"

#include "common/error_sink.h"
#include "common/print.h"
#include "common/utils.h"
#include "core/core_event_manager.h"
#include "core/utf8_check.h"
#include "core/worker_tasks.h"
#include "models/json_text.h"
#include "platform/frame_codec.h"

#include <QPromise>
#include <QThreadPool>

#include <simdjson.h>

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

static_assert(FrameDecoder::kTailRoom >= qsizetype(simdjson::SIMDJSON_PADDING));

// A "getProxies" reply keeps its data as text, inside the message: its one
// reader decodes the text in one pass, with no value tree between. Anything
// this does not take plainly (no such method, a data that is no object or
// list, a key twice) goes the general way.
std::optional<ActionResult> keptAsText(const QByteArray& payload, std::size_t begin, std::size_t length) {
    using namespace simdjson;
    const std::string_view text(payload.constData() + begin, length);
    if (text.find("\"getProxies\"") == std::string_view::npos) return std::nullopt;
    QByteArray storage = payload;
    std::size_t at = begin;
    if (std::size_t(payload.capacity()) < begin + length + SIMDJSON_PADDING) {
        storage = QByteArray();
        storage.reserve(qsizetype(length + SIMDJSON_PADDING));
        storage.append(text.data(), qsizetype(length));
        at = 0;
    }
    const char* start = storage.constData() + at;
    ondemand::parser parser;
    ondemand::document document;
    ondemand::object object;
    // One value and nothing after it, else the general way words the error.
    std::string_view whole;
    if (parser.iterate(start, length, std::size_t(storage.capacity()) - at).get(document) ||
        document.raw_json().get(whole) || whole.size() != length)
        return std::nullopt;
    document.rewind();
    if (document.get_object().get(object)) return std::nullopt;
    Json header = Json::object();
    std::string_view data;
    bool hasData = false;
    for (auto field : object) {
        std::string_view key;
        ondemand::value value;
        ondemand::json_type type;
        if (field.unescaped_key().get(key) || field.value().get(value) || value.type().get(type))
            return std::nullopt;
        if (key == "data") {
            if (hasData) return std::nullopt;
            hasData = true;
            if (type == ondemand::json_type::object) {
                ondemand::object inner;
                if (value.get_object().get(inner) || inner.raw_json().get(data)) return std::nullopt;
            } else if (type == ondemand::json_type::array) {
                ondemand::array inner;
                if (value.get_array().get(inner) || inner.raw_json().get(data)) return std::nullopt;
            } else {
                return std::nullopt;
            }
        } else {
            if (type == ondemand::json_type::object || type == ondemand::json_type::array) return std::nullopt;
            header[std::string(key)] = parseJsonText(value.raw_json_token());
        }
    }
    if (!hasData) return std::nullopt;
    const auto method = header.find("method");
    if (method == header.end() || *method != "getProxies") return std::nullopt;
    ActionResult result = ActionResult::fromJson(header);
    auto kept = std::make_shared<JsonText>();
    kept->message = std::move(storage);
    kept->offset = qsizetype(data.data() - kept->message.constData());
    kept->size = qsizetype(data.size());
    result.dataText = std::move(kept);
    return result;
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
    invokeWith(method, std::move(data), timeout, std::move(done), false);
}

void CoreService::invokeWith(ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout,
                             ReplyCallback done, bool asText) {
    std::string id = makeId(method);
    while (pending_.count(id)) id = makeId(method);
    // Encoded first, so a failure leaves no entry behind.
    std::string text = Action{method, std::move(data), id}.toText();
    Pending& entry = pending_[id];
    entry.done = std::move(done);
    entry.asText = asText;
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
    const bool asText = entry.asText;
    // `entry` may move once the callback starts new calls: not touched below.
    if (!done) return;
    guarded("CoreService reply", [&] {
        if (reply && asText && !reply->dataText) {
            auto text = std::make_shared<JsonText>();
            const std::string dumped = reply->data.dump();
            text->message.reserve(qsizetype(dumped.size()) + FrameDecoder::kTailRoom);
            text->message.append(dumped.data(), qsizetype(dumped.size()));
            text->size = text->message.size();
            reply->dataText = std::move(text);
            reply->data = nullptr;
        } else if (reply && !asText && reply->dataText) {
            try {
                reply->data = parseJsonText(reply->dataText->view());
            } catch (const std::exception& e) {
                // As any message that does not parse: logged, and no answer.
                CommonPrint::log("Failed to parse transport data: " + std::string(e.what()), LogLevel::error);
                reply.reset();
            }
            if (reply) reply->dataText.reset();
        }
        done(std::move(reply));
    });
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
    invokeWhenConnectedWith(method, std::move(data), timeout, std::move(done), false);
}

void CoreService::invokeWhenConnectedAsText(ActionMethod method, Json data,
                                            std::optional<std::chrono::milliseconds> timeout, ReplyCallback done) {
    invokeWhenConnectedWith(method, std::move(data), timeout, std::move(done), true);
}

void CoreService::invokeWhenConnectedWith(ActionMethod method, Json data,
                                          std::optional<std::chrono::milliseconds> timeout, ReplyCallback done,
                                          bool asText) {
    auto signal = transport_.connectedSignal();
    if (signal->isCompleted()) {
        invokeWith(method, std::move(data), timeout, std::move(done), asText);
        return;
    }
    const auto waitId = nextConnectWait_++;
    auto give = [this, method](const std::string& error, const ReplyCallback& callback) {
        if (!closing_) CommonPrint::log("Invoke pre " + methodName(method) + " timeout " + error, LogLevel::error);
        guarded("CoreService reply", [&] { callback(std::nullopt); });
    };
    const auto waiter = signal->whenDone([this, waitId, method, data, timeout, done, give, asText](bool connected) {
        auto wait = connectWaits_.find(waitId);
        if (wait == connectWaits_.end()) return;
        scheduler_.cancel(wait->second);
        connectWaits_.erase(wait);
        if (connected && !closing_) {
            invokeWith(method, data, timeout, done, asText);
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

void CoreService::handleResult(ActionResult result) {
    if (!result.id) return;  // neither a call's reply nor an event
    if (result.id->empty()) {
        events_.sendEvent(CoreEvent::fromJson(result.data));
        return;
    }
    auto it = pending_.find(*result.id);
    if (it == pending_.end()) return;  // never issued, or already cleaned up
    complete(it->second, std::move(result));
}

CoreService::Decoded CoreService::decode(const QByteArray& payload) {
    Decoded out;
    out.bytes = std::size_t(payload.size());
    const std::string_view bytes(payload.constData(), std::size_t(payload.size()));
    // The vectorised check is as strict and many times faster; the detailed
    // one only words the error.
    if (!simdjson::validate_utf8(bytes.data(), bytes.size())) {
        out.error = "Transport data stream error: FormatException: malformed UTF-8, " + checkUtf8(bytes).error;
        return out;
    }
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    while (begin < end && isBlank(bytes[begin])) ++begin;
    while (end > begin && isBlank(bytes[end - 1])) --end;
    try {
        if (auto kept = keptAsText(payload, begin, end - begin)) {
            out.result = std::move(*kept);
            return out;
        }
        // Parsed from the payload in place; the answer's data is moved into
        // the record, never copied.
        Json message = parseJsonText(bytes.substr(begin, end - begin));
        if (!message.is_object()) throw std::invalid_argument("the message is not a JSON object");
        Json data;
        if (auto it = message.find("data"); it != message.end()) std::swap(data, *it);
        ActionResult result = ActionResult::fromJson(message);
        result.data = std::move(data);
        out.result = std::move(result);
    } catch (const std::exception& e) {
        out.error = "Failed to parse transport data: " + std::string(e.what());
    }
    return out;
}

bool CoreService::decodesOnWorker(const QByteArray& payload) const {
    const std::size_t limit = limits_.workerDecodeLength;
    const auto size = std::size_t(payload.size());
    // Characters never outnumber bytes, and a character takes at most three
    // bytes per UTF-16 unit: only the band between needs counting, so a large
    // text is never scanned on this thread.
    if (size < limit) return false;
    if (size >= 3 * limit) return true;
    const std::string_view bytes(payload.constData(), size);
    const auto check = checkUtf8(bytes);
    if (!check.valid) return false;
    std::size_t blanks = 0;
    for (std::size_t i = 0; i < size && isBlank(bytes[i]); ++i) ++blanks;
    for (std::size_t i = size; i > blanks && isBlank(bytes[i - 1]); --i) ++blanks;
    return check.utf16Length - blanks >= limit;
}

void CoreService::handleMessage(const QByteArray& payload) {
    guarded("CoreService::handleMessage", [&] {
        const std::uint64_t sequence = inboundBase_ + inbound_.size();
        inbound_.emplace_back();
        if (decodesOnWorker(payload)) {
            ++workerDecodes_;
            // The result is a shared handle: Qt 6.4 hands a move-only result
            // to a continuation by resetting its future, after which the
            // promise's end runs the continuation again. The continuation is
            // in place before the worker starts, so it is never attached to a
            // future that is finishing.
            using Handle = std::shared_ptr<Decoded>;
            auto promise = std::make_shared<QPromise<Handle>>();
            promise->start();
            promise->future()
                .then(this, [this, sequence](const Handle& message) { settleInbound(sequence, std::move(*message)); })
                .onFailed(this, [this, sequence](const std::exception& e) {
                    Decoded failed;
                    failed.error = "Failed to parse transport data: " + std::string(e.what());
                    settleInbound(sequence, std::move(failed));
                });
            // The payload is shared with the worker, not copied.
            QThreadPool::globalInstance()->start([promise, payload] {
                try {
                    promise->addResult(std::make_shared<Decoded>(decode(payload)));
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            });
            return;
        }
        settleInbound(sequence, decode(payload));
    });
}

void CoreService::settleInbound(std::uint64_t sequence, Decoded message) {
    if (sequence < inboundBase_ || sequence - inboundBase_ >= inbound_.size()) return;
    Inbound& slot = inbound_[std::size_t(sequence - inboundBase_)];
    slot.decoded = true;
    slot.message = std::move(message);
    flushInbound();
}

void CoreService::flushInbound() {
    // A reply's callback may run a nested loop that settles later slots;
    // the outer flush delivers them, so order holds.
    if (flushing_) return;
    flushing_ = true;
    while (!inbound_.empty() && inbound_.front().decoded) {
        Decoded message = std::move(inbound_.front().message);
        inbound_.pop_front();
        ++inboundBase_;
        if (!message.result) {
            CommonPrint::log(message.error, LogLevel::error);
            continue;
        }
        guarded("CoreService::deliver", [&] {
            const auto& id = message.result->id;
            const auto entry = id && !id->empty() ? pending_.find(*id) : pending_.end();
            const bool waited = !id || id->empty() || (entry != pending_.end() && !entry->second.completed);
            if (waited) {
                try {
                    handleResult(std::move(*message.result));
                } catch (const std::exception& e) {  // an event whose data is no event
                    CommonPrint::log("Failed to parse transport data: " + std::string(e.what()), LogLevel::error);
                }
            } else {
                discard(std::move(*message.result), message.bytes);
            }
        });
    }
    flushing_ = false;
}

void CoreService::discard(ActionResult result, std::size_t bytes) const {
    if (bytes < limits_.workerDecodeLength) return;
    auto doomed = std::make_shared<ActionResult>(std::move(result));
    QThreadPool::globalInstance()->start([doomed]() mutable { doomed.reset(); });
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
