#include "core_session.h"

#include "common/nesting_depth.h"
#include "enum/enums.h"
#include "json_text.h"
#include "session_arguments.h"

#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tessarin::core {
namespace {

// Answers not yet taken by the peer, beyond which no further request is read.
constexpr qint64 kMaxUnsentBytes = 16 * 1024 * 1024;
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// Reading a big file leaves a heap of small freed blocks behind; handing
// them back keeps the resident size near what the configuration needs.
void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

constexpr int kIdleTrimMs = 2000;

// Asks for a send buffer that holds an answer of megabytes (the system caps
// it at its own maximum): the answer then leaves in one write, instead of in
// slices that each wait for the peer to be scheduled and read, which on a busy
// machine cost more than writing the answer.
void widenSendBuffer(qintptr descriptor) {
    int bytes = 4 * 1024 * 1024;  // the kernel doubles it for its bookkeeping
    setsockopt(int(descriptor), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// What the client reads from each operation it sends; the rest are refused.
enum class AnswerKind { Boolean, Text, Object, Acknowledgement };

const std::map<std::string, AnswerKind>& answerKinds() {
    using enum AnswerKind;
    static const std::map<std::string, AnswerKind> kinds = {
        {"initClash", Boolean},        {"getIsInit", Boolean},          {"validateConfig", Text},
        {"updateConfig", Text},        {"getConfig", Object},           {"getProxies", Object},
        {"changeProxy", Text},         {"getTraffic", Text},            {"getTotalTraffic", Text},
        {"resetTraffic", Acknowledgement}, {"asyncTestDelay", Text},    {"getConnections", Text},
        {"closeConnections", Boolean}, {"resetConnections", Boolean},   {"closeConnection", Boolean},
        {"getExternalProviders", Text}, {"getExternalProvider", Text},  {"updateGeoData", Text},
        {"updateExternalProvider", Text}, {"sideLoadExternalProvider", Text}, {"startLog", Acknowledgement},
        {"stopLog", Acknowledgement},  {"startListener", Boolean},      {"stopListener", Boolean},
        {"crash", Boolean},            {"setupConfig", Text},           {"deleteFile", Text}};
    return kinds;
}
// A relayed connection as a core logs it: network, source, destination, the
// rule that matched and the way out ("group[proxy]" through a group).
std::string connectionLine(const Json& tracker) {
    const Json& m = tracker.value("metadata", Json::object());
    const auto text = [](const Json& object, const char* key) {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string network = text(m, "network");
    std::transform(network.begin(), network.end(), network.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const std::string host = text(m, "host");
    const std::string destination = (host.empty() ? text(m, "destinationIP") : host) + ":" + text(m, "destinationPort");
    std::string rule = text(tracker, "rule");
    if (const std::string payload = text(tracker, "rulePayload"); !payload.empty()) rule += "(" + payload + ")";
    std::vector<std::string> chains;
    if (const auto it = tracker.find("chains"); it != tracker.end() && it->is_array()) {
        for (const auto& hop : *it) {
            if (hop.is_string()) chains.push_back(hop.get<std::string>());
        }
    }
    std::string out;
    if (chains.size() > 1) out = chains.back() + "[" + chains.front() + "]";
    else if (!chains.empty()) out = chains.front();
    return "[" + network + "] " + text(m, "sourceIP") + ":" + text(m, "sourcePort") + " --> " + destination +
           " match " + rule + " using " + out;
}

}  // namespace

CoreSession::CoreSession(std::function<void(int)> onFinished, QObject* parent)
    : QObject(parent), onFinished_(std::move(onFinished)) {
    relay_ = new RelayServer(
        [this](const std::string& host, const std::string& ip) {
            const RuleHit hit = matchRule(config_.rules, host, ip);
            return RouteMatch{hit.rule, hit.payload, chainOf(hit.target)};
        },
        [this](const Json& tracker) {
            sendEvent("request", tracker);
            this->log("info", connectionLine(tracker));
        },
        this);
    idleTrim_.setSingleShot(true);
    idleTrim_.setInterval(kIdleTrimMs);
    connect(&idleTrim_, &QTimer::timeout, this, [] { releaseFreedMemory(); });
    logFloodRate_ = std::clamp<std::int64_t>(qEnvironmentVariableIntValue("TESSARIN_CORE_LOG_FLOOD"), 0, 1'000'000);
    logFlood_.setTimerType(Qt::PreciseTimer);
    logFlood_.setInterval(1);
    connect(&logFlood_, &QTimer::timeout, this, &CoreSession::floodLogs);
    connect(&socket_, &QLocalSocket::connected, this, [this] {
        connected_ = true;
        widenSendBuffer(socket_.socketDescriptor());
    });
    connect(&socket_, &QLocalSocket::readyRead, this, &CoreSession::onReadyRead);
    // Taking requests again once the peer has read enough of the answers.
    connect(&socket_, &QLocalSocket::bytesWritten, this, [this] {
        if (!outputBlocked() && (!pending_.empty() || socket_.bytesAvailable() > 0)) onReadyRead();
    });
    // The socket buffers only this much of what the peer sends; the rest
    // waits in the system, so a paused core holds no more of it.
    socket_.setReadBufferSize(kReadBufferBytes);
    connect(&socket_, &QLocalSocket::disconnected, this, [this] { finish(0); });
    connect(&socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        if (connected_) return;  // a closed peer also ends up in disconnected()
        std::fprintf(stderr, "tessarinCore: cannot connect to %s: %s\n", qPrintable(socket_.serverName()),
                     qPrintable(socket_.errorString()));
        finish(1);
    });
}

void CoreSession::start(const QString& pipeName) {
    // Connect once the event loop runs, so an immediate failure can end it.
    QTimer::singleShot(0, this, [this, pipeName] { socket_.connectToServer(pipeName); });
}

void CoreSession::finish(int code) {
    if (finished_) return;
    finished_ = true;
    onFinished_(code);
}

bool CoreSession::outputBlocked() const { return socket_.bytesToWrite() > kMaxUnsentBytes; }

void CoreSession::onReadyRead() {
    if (processing_) return;  // the running loop picks the new bytes up
    processing_ = true;
    // A peer that sends requests but never reads its answers would grow the
    // unsent output without bound; while it is over the cap, no request is
    // taken and nothing more is read, so the peer's own writes stall instead.
    while (!finished_ && !outputBlocked()) {
        if (!pending_.empty()) {
            const QByteArray message = std::move(pending_.front());
            pending_.pop_front();
            try {
                handleMessage(message);
            } catch (const std::exception& e) {
                // Nothing a peer sends may take the core down.
                std::fprintf(stderr, "tessarinCore: request dropped: %s\n", redact(e.what()).c_str());
            }
            continue;
        }
        if (decoder_.hasError() || socket_.bytesAvailable() <= 0) break;
        for (auto& message : decoder_.feed(socket_.readAll())) pending_.push_back(std::move(message));
    }
    processing_ = false;
    if (!finished_ && pending_.empty() && decoder_.hasError()) {
        const std::string reason = decoder_.error()->toStdString();
        std::fprintf(stderr, "tessarinCore: %s; closing the connection\n", reason.c_str());
        // The error goes out as an error log line whatever the log switch says.
        send({{"method", "message"},
              {"data", {{"type", "log"}, {"data", {{"LogLevel", "error"}, {"Payload", "core: " + reason}}}}},
              {"id", ""},
              {"code", 0}});
        socket_.waitForBytesWritten(1000);
        finish(1);
        socket_.disconnectFromServer();
    }
}

void CoreSession::send(const Json& message) { sendText(dumpText(message)); }

void CoreSession::sendText(const std::string& text) {
    if (socket_.state() != QLocalSocket::ConnectedState) return;
    socket_.write(encodeFrame(QByteArray::fromRawData(text.data(), qsizetype(text.size()))));
}

void CoreSession::sendFrame(std::initializer_list<std::string_view> pieces) {
    if (socket_.state() != QLocalSocket::ConnectedState) return;
    std::size_t size = 0;
    for (const auto piece : pieces) size += piece.size();
    char length[4];
    for (int i = 0; i < 4; ++i) length[i] = static_cast<char>((std::uint32_t(size) >> (24 - 8 * i)) & 0xFF);
    std::vector<iovec> parts;
    parts.reserve(pieces.size() + 1);
    parts.push_back({length, sizeof length});
    for (const auto piece : pieces) parts.push_back({const_cast<char*>(piece.data()), piece.size()});
    // With nothing queued before it, the frame goes to the system in one call
    // from where it lies; what the system does not take now is queued.
    std::size_t sent = 0;
    if (socket_.bytesToWrite() == 0) {
        msghdr message{};
        message.msg_iov = parts.data();
        message.msg_iovlen = parts.size();
        ssize_t written;
        do written = ::sendmsg(int(socket_.socketDescriptor()), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (written < 0 && errno == EINTR);
        if (written > 0) sent = std::size_t(written);  // a failure shows again on the queued write
    }
    for (const auto& part : parts) {
        if (sent >= part.iov_len) {
            sent -= part.iov_len;
            continue;
        }
        socket_.write(static_cast<const char*>(part.iov_base) + sent, qint64(part.iov_len - sent));
        sent = 0;
    }
}

void CoreSession::sendEvent(const char* type, const Json& data) {
    send({{"method", "message"}, {"data", {{"type", type}, {"data", data}}}, {"id", ""}, {"code", 0}});
}

void CoreSession::log(const std::string& level, const std::string& text) {
    if (!logging_) return;
    const int wanted = logLevelRank(logLevel_);
    const int rank = logLevelRank(level);
    if (rank < 0 || wanted < 0 || rank < wanted || logLevel_ == "silent") return;
    sendEvent("log", {{"LogLevel", level}, {"Payload", redact(text)}});
}

void CoreSession::floodLogs() {
    const std::int64_t due = logFloodClock_.elapsed() * logFloodRate_ / 1000;
    for (; logFloodSent_ < due; ++logFloodSent_) {
        const std::int64_t n = logFloodSent_;
        log(n % 50 == 0 ? "warning" : "info",
            "[TCP] 127.0.0.1:" + std::to_string(40000 + n % 20000) + " --> host" + std::to_string(n) +
                ".example.com:443 match DomainSuffix(example.com) using Proxy[🇭🇰 HK 01]");
    }
}

void CoreSession::handleMessage(const QByteArray& bytes) {
    // A request nested past the bound is refused before anything recursive
    // (parse, copy, compare) walks it.
    if (auto tooDeep = jsonNestingError(std::string_view(bytes.constData(), bytes.size()))) {
        const std::string reason = "the request is refused: " + *tooDeep;
        send({{"method", "message"}, {"data", reason}, {"code", -1}});
        log("error", reason);
        return;
    }
    const Json request = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        // Without an id the answer pairs with nothing; it still says what was wrong.
        const std::string reason = request.is_discarded() ? "the request is not valid JSON"
                                                          : "the request must be a JSON object";
        send({{"method", "message"}, {"data", reason}, {"code", -1}});
        log("error", reason);
        return;
    }
    auto idIt = request.find("id");
    auto methodIt = request.find("method");
    std::optional<std::string> id;
    if (idIt != request.end() && idIt->is_string()) id = idIt->get<std::string>();
    const std::string method = methodIt != request.end() && methodIt->is_string() ? methodIt->get<std::string>() : "";
    const bool known = tryEnumFromText<ActionMethod>(method).has_value();

    auto respondWith = [this, id, method, known](Json data, int code) {
        // Error texts may quote an address with its token; a delay result is a record, not a text.
        if (code != 0 && data.is_string() && method != "asyncTestDelay") data = redact(data.get<std::string>());
        Json reply = Json::object();
        reply["method"] = known ? method : std::string("message");
        reply["data"] = std::move(data);  // an answer may be megabytes: moved, never copied
        if (id) reply["id"] = *id;
        reply["code"] = code;
        send(reply);
    };
    if (!id) {
        respondWith("the request has no text \"id\"", -1);
        return;
    }
    if (methodIt == request.end() || !methodIt->is_string()) {
        respondWith("the request has no text \"method\"", -1);
        return;
    }
    if (!known) {
        respondWith("unknown method " + inQuotes(method), -1);
        return;
    }
    const auto kind = answerKinds().find(method);
    if (kind == answerKinds().end()) {
        respondWith("operation " + inQuotes(method) + " is not supported by this core", -1);
        return;
    }
    // A big answer, kept as JSON text, goes out between the envelope's head
    // and tail: its megabytes are never copied into a frame of their own.
    auto respondText = [this, id, method](std::string_view data) {
        std::string head = "{\"method\":";
        appendJsonString(head, method);
        head += ",\"data\":";
        std::string tail = ",\"id\":";
        appendJsonString(tail, *id);
        tail += ",\"code\":0}";
        sendFrame({head, data, tail});
    };
    const Json data = request.contains("data") ? request["data"] : Json();
    try {
        dispatch(method, data, respondWith, respondText);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        log("error", message);
        // A boolean answer keeps its type; the reason went to the log.
        if (kind->second == AnswerKind::Boolean) respondWith(false, -1);
        else respondWith(message, -1);
    }
}

void CoreSession::dispatch(const std::string& method, const Json& data, const Respond& respond,
                           const RespondText& respondText) {
    const auto action = *tryEnumFromText<ActionMethod>(method);
    switch (action) {
        case ActionMethod::initClash: return respond(initClash(data), 0);
        case ActionMethod::getIsInit: return respond(init_, 0);
        case ActionMethod::validateConfig: {
            const std::string error = validateConfig(data);
            return respond(error, error.empty() ? 0 : -1);
        }
        case ActionMethod::updateConfig: return respond(updateConfig(data), 0);
        case ActionMethod::getConfig: return respond(getConfig(data), 0);
        case ActionMethod::getProxies:
            return respondText(proxiesAnswer());
        case ActionMethod::changeProxy: {
            const std::string error = changeProxy(data);
            return respond(error, error.empty() ? 0 : -1);
        }
        case ActionMethod::getTraffic:
        case ActionMethod::getTotalTraffic: {
            // Only what the mixed port relayed passes through this core.
            if (!data.is_boolean()) badArgument(method + ": the argument must be a boolean");
            const auto [up, down] =
                action == ActionMethod::getTraffic ? relay_->takeTraffic() : relay_->totalTraffic();
            return respond(dumpText({{"up", up}, {"down", down}}), 0);
        }
        case ActionMethod::resetTraffic: return respond(true, 0);
        case ActionMethod::asyncTestDelay: return testDelay(data, respond);
        case ActionMethod::getConnections: return respond(dumpText(relay_->connectionsJson()), 0);
        case ActionMethod::closeConnections:
        case ActionMethod::resetConnections: relay_->closeAll(); return respond(true, 0);
        case ActionMethod::closeConnection:
            return respond(relay_->closeConnection(textArgument(data, method, "the connection's id")), 0);
        case ActionMethod::getExternalProviders: {
            Json list = Json::array();
            for (const auto& provider : config_.providers) list.push_back(providerJson(provider));
            return respond(dumpText(list), 0);
        }
        case ActionMethod::getExternalProvider: return respond(getExternalProvider(data), 0);
        case ActionMethod::updateGeoData: return updateGeoData(data, respond);
        case ActionMethod::updateExternalProvider: return updateExternalProvider(data, respond);
        case ActionMethod::sideLoadExternalProvider: {
            const std::string error = sideLoadExternalProvider(data);
            return respond(error, error.empty() ? 0 : -1);
        }
        case ActionMethod::startLog:
            logging_ = true;
            if (logFloodRate_ > 0 && !logFlood_.isActive()) {
                logFloodClock_.start();
                logFloodSent_ = 0;
                logFlood_.start();
            }
            return respond(true, 0);
        case ActionMethod::stopLog:
            logging_ = false;
            logFlood_.stop();
            return respond(true, 0);
        case ActionMethod::startListener: {
            const std::int64_t port = settings_.value("mixed-port", fileMixedPort_);
            if (port <= 0) {
                log("info", "inbound listeners started without a mixed port");
            } else if (relay_->listen(quint16(port))) {
                log("info", "mixed port listening on 127.0.0.1:" + std::to_string(port) + " (loopback destinations only)");
            } else {
                // Answered as a failure: the caller must not take the port for open.
                throw std::runtime_error("the mixed port " + std::to_string(port) + " cannot be opened");
            }
            return respond(true, 0);
        }
        case ActionMethod::stopListener:
            relay_->stop();
            relay_->closeAll();
            log("info", "inbound listeners stopped");
            return respond(true, 0);
        case ActionMethod::crash: crash();
        case ActionMethod::setupConfig: {
            const std::string error = setupConfig(data);
            idleTrim_.start();  // loads in a row trim once, after the last
            // The proxies are asked for next, at once: their answer is written
            // before this one goes, so it is ready to send when asked.
            if (error.empty()) (void)proxiesAnswer();
            return respond(error, error.empty() ? 0 : -1);
        }
        case ActionMethod::deleteFile: {
            const std::string error = deleteFile(data);
            return respond(error, error.empty() ? 0 : -1);
        }
        default: break;
    }
    respond("operation " + inQuotes(method) + " is not supported by this core", -1);
}

void CoreSession::requireInit() const {
    if (!init_) throw std::runtime_error("the core is not initialised yet: initClash comes first");
}

void CoreSession::crash() {
    // A developer's crash test: end abnormally, without leaving a core dump behind.
    std::fprintf(stderr, "tessarinCore: crash requested\n");
    std::fflush(stderr);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::abort();
}

}  // namespace tessarin::core
