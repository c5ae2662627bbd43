#include "core/core_service.h"

#include "common/async_flow.h"
#include "common/error_sink.h"
#include "common/print.h"
#include "common/utils.h"
#include "core/core_event_manager.h"
#include "core/one_value.h"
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

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The message's own fields around its data, read from both ends; the data in
// between, which can be tens of megabytes, is only checked to be one list or
// map, in one pass over its bytes with no index (its reader checks the rest).
// Each field value is a plain value (no object or list).
class HeaderReader {
public:
    explicit HeaderReader(std::string_view text) : text_(text) {}

    // From just after the opening brace to the "data" key's value; false
    // when the text is not that plain.
    bool readHead(std::size_t& at, Json& header) const {
        while (true) {
            skipSpace(at);
            std::size_t keyEnd = 0;
            if (at >= text_.size() || text_[at] != '"' || !stringEnd(at, keyEnd)) return false;
            const std::string key = keyOf(at, keyEnd);
            at = keyEnd;
            skipSpace(at);
            if (at >= text_.size() || text_[at] != ':') return false;
            ++at;
            skipSpace(at);
            if (key == "data") return true;
            std::size_t valueEnd = 0;
            if (!scalarEnd(at, valueEnd)) return false;
            header[key] = parseJsonText(text_.substr(at, valueEnd - at));
            at = valueEnd;
            skipSpace(at);
            if (at >= text_.size() || text_[at] != ',') return false;
            ++at;
        }
    }

    // From the closing brace back to just past the data's closing bracket,
    // which is returned through `dataEnd`; false when the text is not that
    // plain or the data's key comes again.
    bool readTail(std::size_t& dataEnd, Json& tail) const {
        std::size_t at = text_.size() - 1;  // the closing brace
        while (true) {
            skipSpaceBack(at);
            if (at == 0) return false;
            const char last = text_[at - 1];
            if (last == '}' || last == ']') {
                dataEnd = at;
                return true;
            }
            std::size_t valueBegin = 0;
            if (!scalarBegin(at, valueBegin)) return false;
            const std::string_view value = text_.substr(valueBegin, at - valueBegin);
            at = valueBegin;
            skipSpaceBack(at);
            if (at == 0 || text_[at - 1] != ':') return false;
            --at;
            skipSpaceBack(at);
            std::size_t keyBegin = 0;
            if (at == 0 || text_[at - 1] != '"' || !stringBegin(at, keyBegin)) return false;
            const std::string key = keyOf(keyBegin, at);
            if (key == "data") return false;
            // Read back to front: of a key seen twice, the later value holds.
            if (!tail.contains(key)) tail[key] = parseJsonText(value);
            at = keyBegin;
            skipSpaceBack(at);
            if (at == 0 || text_[at - 1] != ',') return false;
            --at;
        }
    }

private:
    void skipSpace(std::size_t& at) const {
        while (at < text_.size() && isJsonSpace(text_[at])) ++at;
    }
    void skipSpaceBack(std::size_t& at) const {
        while (at > 0 && isJsonSpace(text_[at - 1])) --at;
    }
    // The string that opens at `at` ends just before `end`.
    bool stringEnd(std::size_t at, std::size_t& end) const {
        for (std::size_t i = at + 1; i < text_.size(); ++i) {
            if (text_[i] == '\\') ++i;
            else if (text_[i] == '"') return end = i + 1, true;
            else if (std::uint8_t(text_[i]) < 0x20) return false;
        }
        return false;
    }
    // The string that closes just before `end` opens at `begin`: the first
    // quote to the left that no odd run of backslashes escapes.
    bool stringBegin(std::size_t end, std::size_t& begin) const {
        for (std::size_t i = end - 1; i-- > 0;) {
            if (std::uint8_t(text_[i]) < 0x20) return false;
            if (text_[i] != '"') continue;
            std::size_t slashes = 0;
            while (slashes < i && text_[i - 1 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 0) return begin = i, true;
        }
        return false;
    }
    static bool isScalarChar(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+' ||
               c == '.';
    }
    bool scalarEnd(std::size_t at, std::size_t& end) const {
        if (at >= text_.size()) return false;
        if (text_[at] == '"') return stringEnd(at, end);
        end = at;
        while (end < text_.size() && isScalarChar(text_[end])) ++end;
        return end > at;
    }
    bool scalarBegin(std::size_t end, std::size_t& begin) const {
        if (text_[end - 1] == '"') return stringBegin(end, begin);
        begin = end;
        while (begin > 0 && isScalarChar(text_[begin - 1])) --begin;
        return begin < end;
    }
    std::string keyOf(std::size_t begin, std::size_t end) const {
        const std::string_view quoted = text_.substr(begin, end - begin);
        if (quoted.find('\\') == std::string_view::npos) return std::string(quoted.substr(1, quoted.size() - 2));
        return parseJsonText(quoted).get<std::string>();
    }

    std::string_view text_;
};

// A "getProxies" or "getConfig" reply keeps its data as text, inside the
// message: its one reader decodes the text on a worker, in one pass or a
// part at a time, with no value tree of the whole between. Anything
// this does not take plainly (no such method, a data that is no object or
// list, a field that is, a key twice) goes the general way.
std::optional<ActionResult> keptAsText(const QByteArray& payload, std::size_t begin, std::size_t length) {
    const std::string_view text(payload.constData() + begin, length);
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
    if (text.find("\"getProxies\"") == std::string_view::npos && text.find("\"getConfig\"") == std::string_view::npos)
        return std::nullopt;
    const HeaderReader reader(text);
    Json header = Json::object();
    Json tail = Json::object();
    std::size_t dataBegin = 1;
    std::size_t dataEnd = 0;
    if (!reader.readHead(dataBegin, header) || !reader.readTail(dataEnd, tail) || dataEnd <= dataBegin)
        return std::nullopt;
    for (auto& [key, value] : tail.items()) header[key] = std::move(value);
    const char open = text[dataBegin];
    const char close = text[dataEnd - 1];
    const bool bracketed = (open == '{' && close == '}') || (open == '[' && close == ']');
    if (!bracketed || !isOneBracketedValue(text.substr(dataBegin, dataEnd - dataBegin))) return std::nullopt;
    const auto method = header.find("method");
    if (method == header.end() || (*method != "getProxies" && *method != "getConfig")) return std::nullopt;
    ActionResult result = ActionResult::fromJson(header);
    auto kept = std::make_shared<JsonText>();
    kept->message = payload;
    kept->offset = qsizetype(begin + dataBegin);
    kept->size = qsizetype(dataEnd - dataBegin);
    if (kept->room() < FrameDecoder::kTailRoom) {
        // Copied once, with room for a reader that reads ahead.
        QByteArray copy;
        copy.reserve(kept->size + FrameDecoder::kTailRoom);
        copy.append(payload.constData() + kept->offset, kept->size);
        kept->message = std::move(copy);
        kept->offset = 0;
    }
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
            // on by resetting its future. The wait is in place before the
            // worker starts, so it never meets a future that is finishing.
            using Handle = std::shared_ptr<Decoded>;
            auto promise = std::make_shared<QPromise<Handle>>();
            promise->start();
            detach(settleDecoded(sequence, promise->future()), "CoreService::handleMessage");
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

QCoro::Task<void> CoreService::settleDecoded(std::uint64_t sequence, QFuture<std::shared_ptr<Decoded>> decoded) {
    const LifetimeGuard alive(this);
    Decoded message;
    try {
        message = std::move(*co_await alive(decoded));
    } catch (const std::exception& e) {
        message.error = "Failed to parse transport data: " + std::string(e.what());
    }
    settleInbound(sequence, std::move(message));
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
