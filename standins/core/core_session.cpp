#include "core_session.h"

#include "common/nesting_depth.h"
#include "enum/enums.h"
#include "home_paths.h"
#include "json_text.h"
#include "redact.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

namespace tessarin::core {
namespace {

// Downloads of providers and geodata larger than this are refused.
constexpr qint64 kMaxDownloadBytes = 64 * 1024 * 1024;

// Answers not yet taken by the peer, beyond which no further request is read.
constexpr qint64 kMaxUnsentBytes = 16 * 1024 * 1024;
constexpr qint64 kReadBufferBytes = 1024 * 1024;

class ArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void badArgument(const std::string& message) { throw ArgumentError(message); }

// Texts from files may hold broken UTF-8; they are replaced, never a failure.
std::string dumpText(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Parameter records arrive as a JSON text inside "data"; an object is taken as is.
Json objectArgument(const Json& data, const std::string& method) {
    Json value = data;
    if (data.is_string()) {
        if (auto tooDeep = jsonNestingError(data.get_ref<const std::string&>())) badArgument(method + ": " + *tooDeep);
        value = Json::parse(data.get<std::string>(), nullptr, false);
        if (value.is_discarded()) badArgument(method + ": the argument is not valid JSON");
    }
    if (!value.is_object()) badArgument(method + ": the argument must be a JSON object");
    return value;
}

std::string textArgument(const Json& data, const std::string& method, const char* what) {
    if (!data.is_string()) badArgument(method + ": the argument must be a text (" + what + ")");
    return data.get<std::string>();
}

std::string textField(const Json& object, const char* key, const std::string& method, bool required = true) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        if (required) badArgument(method + ": " + inQuotes(key) + " is missing");
        return {};
    }
    if (!it->is_string()) badArgument(method + ": " + inQuotes(key) + " must be a text");
    return it->get<std::string>();
}

std::string isoTime(const QDateTime& time) {
    return (time.isValid() ? time : QDateTime::fromSecsSinceEpoch(0)).toUTC().toString(Qt::ISODateWithMs).toStdString();
}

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

bool isBuiltinReject(const std::string& name) {
    return name == "REJECT" || name == "REJECT-DROP" || name == "PASS" || name == "COMPATIBLE";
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
            return respond(true, 0);
        case ActionMethod::stopLog:
            logging_ = false;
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

bool CoreSession::initClash(const Json& data) {
    const Json params = objectArgument(data, "initClash");
    const std::string home = textField(params, "home-dir", "initClash");
    auto version = params.find("version");
    if (version == params.end() || !version->is_number()) badArgument("initClash: \"version\" must be a number");
    const QString path = QString::fromStdString(home);
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) badArgument("initClash: \"home-dir\" must be an absolute path");
    if (!QFileInfo(path).isDir()) {
        if (!QDir().mkpath(path)) throw std::runtime_error("initClash: cannot create the home folder " + home);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    home_ = QDir::cleanPath(path);
    init_ = true;
    log("info", "initialised with home " + home);
    return true;
}

std::string CoreSession::validateConfig(const Json& data) {
    const std::string path = textArgument(data, "validateConfig", "the path of a configuration file");
    try {
        checkConfig(readYamlFile(QString::fromStdString(path)));
    } catch (const ConfigError& e) {
        return e.what();
    }
    return {};
}

std::string CoreSession::updateConfig(const Json& data) {
    const Json params = objectArgument(data, "updateConfig");
    Json next = settings_;
    auto isIn = [](const Json& value, std::initializer_list<const char*> texts) {
        if (!value.is_string()) return false;
        for (const char* text : texts)
            if (value.get<std::string>() == text) return true;
        return false;
    };
    for (const auto& [key, value] : params.items()) {
        if (key == "tun") {
            if (!value.is_object()) badArgument("updateConfig: \"tun\" must be an object");
        } else if (key == "mixed-port") {
            if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 65535)
                badArgument("updateConfig: \"mixed-port\" must be a port number");
        } else if (key == "allow-lan" || key == "ipv6" || key == "tcp-concurrent" || key == "unified-delay") {
            if (!value.is_boolean()) badArgument("updateConfig: " + inQuotes(key) + " must be true or false");
        } else if (key == "find-process-mode") {
            if (!isIn(value, {"always", "off"})) badArgument("updateConfig: \"find-process-mode\" must be always or off");
        } else if (key == "mode") {
            if (!isIn(value, {"rule", "global", "direct"}))
                badArgument("updateConfig: \"mode\" must be rule, global or direct");
        } else if (key == "log-level") {
            if (!value.is_string() || logLevelRank(value.get<std::string>()) < 0)
                badArgument("updateConfig: \"log-level\" must be debug, info, warning, error or silent");
        } else if (key == "external-controller") {
            if (!value.is_string()) badArgument("updateConfig: \"external-controller\" must be a text");
        } else {
            continue;  // settings this core has no use for
        }
        next[key] = value;
    }
    settings_ = std::move(next);
    if (settings_.contains("log-level")) logLevel_ = settings_["log-level"].get<std::string>();
    log("info", "settings updated: mode " + settings_.value("mode", std::string("rule")) + ", mixed port " +
                    std::to_string(settings_.value("mixed-port", std::int64_t(0))));
    return {};
}

Json CoreSession::getConfig(const Json& data) {
    const std::string path = textArgument(data, "getConfig", "the path of a profile file");
    Json root;
    try {
        root = readYamlFile(QString::fromStdString(path));
        checkConfig(root);
    } catch (const ConfigError& e) {
        throw std::runtime_error(e.what());
    }
    // The client reads the rule lines under "rule".
    Json result = Json::object();
    for (const auto& [key, value] : root.items()) result[key == "rules" ? std::string("rule") : key] = value;
    return result;
}

const GroupInfo* CoreSession::findGroup(const std::string& name) const { return config_.findGroup(name); }

const ProxyInfo* CoreSession::findProxy(const std::string& name) const { return config_.findProxy(name); }

ProviderInfo* CoreSession::findProvider(const std::string& name) { return config_.findProvider(name); }

std::vector<std::string_view> CoreSession::membersOf(const GroupInfo& group) const {
    NameIndex seen;
    return membersOf(group, seen);
}

std::vector<std::string_view> CoreSession::membersOf(const GroupInfo& group, NameIndex& seen) const {
    const bool allProxies = group.includeAll || group.includeAllProxies;
    auto uses = [&](const ProviderInfo& provider) {
        return !provider.rule && (group.includeAll || group.includeAllProviders ||
                                  std::find(group.use.begin(), group.use.end(), provider.name) != group.use.end());
    };
    std::size_t most = group.proxies.size() + (allProxies ? config_.proxies.size() : 0);
    for (const auto& provider : config_.providers)
        if (uses(provider)) most += provider.proxies.size();
    seen.restart(most);
    std::vector<std::string_view> members;
    members.reserve(most);
    auto add = [&](std::string_view name) {
        if (seen.emplace(name, 0).second) members.push_back(name);
    };
    for (const auto& name : group.proxies) add(name);
    if (allProxies)
        for (const auto& proxy : config_.proxies) add(proxy.name);
    for (const auto& provider : config_.providers)
        if (uses(provider))
            for (const auto& proxy : provider.proxies) add(proxy.name);
    return members;
}

std::vector<std::string_view> CoreSession::globalMembers() const {
    std::vector<std::string_view> members;
    for (const auto& group : config_.groups) members.push_back(group.name);
    for (const auto& proxy : config_.proxies) members.push_back(proxy.name);
    members.push_back("DIRECT");
    members.push_back("REJECT");
    return members;
}

std::vector<std::string> CoreSession::chainOf(const std::string& target) const {
    std::vector<std::string> chain{target};
    std::set<std::string> visited;
    std::string at = target;
    while ((findGroup(at) || at == "GLOBAL") && visited.insert(at).second) {
        at = currentOf(at);
        if (at.empty()) break;
        chain.insert(chain.begin(), at);
    }
    return chain;
}

std::string CoreSession::currentOf(const std::string& name) const {
    const GroupInfo* group = findGroup(name);
    return currentOf(name, group, group ? membersOf(*group) : globalMembers());
}

std::string CoreSession::currentOf(const std::string& name, const GroupInfo* group,
                                   const std::vector<std::string_view>& members) const {
    if (members.empty()) return {};
    auto chosen = selected_.find(name);
    if (chosen != selected_.end() &&
        std::find(members.begin(), members.end(), chosen->second) != members.end())
        return chosen->second;
    if (group && group->type == "url-test") {
        // The fastest member measured so far; the first one until something is measured.
        std::string_view best = members.front();
        std::int64_t bestDelay = 0;
        for (const auto& member : members) {
            auto it = lastDelay_.find(member);
            if (it == lastDelay_.end() || it->second <= 0) continue;
            if (bestDelay == 0 || it->second < bestDelay) {
                best = member;
                bestDelay = it->second;
            }
        }
        return std::string(best);
    }
    if (group && group->type == "fallback") {
        for (const auto& member : members) {
            auto it = lastDelay_.find(member);
            if (it == lastDelay_.end() || it->second >= 0) return std::string(member);
        }
    }
    return std::string(members.front());
}

std::string CoreSession::changeProxy(const Json& data) {
    const Json params = objectArgument(data, "changeProxy");
    const std::string groupName = textField(params, "group-name", "changeProxy");
    const std::string proxyName = textField(params, "proxy-name", "changeProxy");
    const GroupInfo* group = findGroup(groupName);
    if (!group && groupName != "GLOBAL") return "changeProxy: group " + inQuotes(groupName) + " does not exist";
    const std::string type = group ? group->type : "select";
    if (type != "select" && type != "url-test" && type != "fallback")
        return "changeProxy: the member of " + type + " group " + inQuotes(groupName) + " cannot be chosen";
    if (proxyName.empty()) {
        // For an automatic group the empty choice hands the choice back to the core.
        if (type == "select") return "changeProxy: no proxy named for group " + inQuotes(groupName);
        selected_.erase(groupName);
        choiceChanged(groupName);
        log("info", "group " + groupName + " chooses its member automatically again");
        return {};
    }
    const auto members = group ? membersOf(*group) : globalMembers();
    if (std::find(members.begin(), members.end(), proxyName) == members.end())
        return "changeProxy: " + inQuotes(proxyName) + " is not a member of group " + inQuotes(groupName);
    selected_[groupName] = proxyName;
    choiceChanged(groupName);
    log("info", "group " + groupName + " now uses " + proxyName);
    return {};
}

void CoreSession::testDelay(const Json& data, const Respond& respond) {
    std::string name;
    std::string url;
    auto answer = [this, respond](const std::string& proxyName, const std::string& testUrl, std::int64_t value,
                                  int code) {
        const Json delay = {{"name", proxyName}, {"url", testUrl}, {"value", value}};
        if (code == 0) {
            lastDelay_[proxyName] = value;
            delaysChanged();
            sendEvent("delay", delay);
        }
        respond(dumpText(delay), code);
    };
    std::int64_t timeout = 5000;
    try {
        const Json params = objectArgument(data, "asyncTestDelay");
        name = textField(params, "proxy-name", "asyncTestDelay");
        url = textField(params, "test-url", "asyncTestDelay", false);
        if (url.empty()) url = testUrl_;
        auto limit = params.find("timeout");
        if (limit != params.end() && !limit->is_null()) {
            if (!limit->is_number()) badArgument("asyncTestDelay: \"timeout\" must be a number of milliseconds");
            timeout = std::clamp<std::int64_t>(std::int64_t(limit->get<double>()), 1, 60000);
        }
        if (url.empty()) badArgument("asyncTestDelay: no test URL was given");
    } catch (const std::exception& e) {
        log("error", e.what());
        return answer(name, url, -1, -1);
    }

    // Follow groups to the proxy they use now.
    std::string target = name;
    std::set<std::string> visited;
    while (findGroup(target) || target == "GLOBAL") {
        if (!visited.insert(target).second) break;
        target = currentOf(target);
        if (target.empty()) break;
    }
    const ProxyInfo* proxy = findProxy(target);
    QString host;
    int port = 0;
    if (target == "DIRECT" || (proxy && (proxy->type == "direct" || proxy->type == "dns"))) {
        const QUrl parsed(QString::fromStdString(url));
        host = parsed.host();
        port = parsed.port(parsed.scheme() == QStringLiteral("https") ? 443 : 80);
    } else if (proxy && proxy->type != "reject") {
        host = QString::fromStdString(proxy->server);
        port = proxy->port;
    } else if (!proxy && !isBuiltinReject(target) && !findGroup(target) && target != "GLOBAL") {
        log("error", "delay test: " + inQuotes(name) + " is neither a proxy nor a group");
        return answer(name, url, -1, -1);
    }
    if (host.isEmpty() || port <= 0) {
        log("debug", "delay test of " + name + ": nothing to connect to");
        return answer(name, url, -1, 0);
    }

    // The delay is the time to open a TCP connection to the proxy's server.
    auto* socket = new QTcpSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);  // the server itself, never a proxy from the environment
    auto* timer = new QTimer(socket);
    auto clock = std::make_shared<QElapsedTimer>();
    auto done = std::make_shared<bool>(false);
    auto finishTest = [=, this](std::int64_t value) {
        if (*done) return;
        *done = true;
        socket->abort();
        socket->deleteLater();
        log("debug", "delay test of " + name + " via " + target + ": " + std::to_string(value));
        answer(name, url, value, 0);
    };
    connect(socket, &QTcpSocket::connected, socket, [=] {
        // Round up so a fast loopback connection never reads as "untested" (0).
        finishTest(std::max<std::int64_t>(1, std::int64_t(std::ceil(clock->nsecsElapsed() / 1e6))));
    });
    connect(socket, &QTcpSocket::errorOccurred, socket, [=](QAbstractSocket::SocketError) { finishTest(-1); });
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [=] { finishTest(-1); });
    timer->start(int(timeout));
    clock->start();
    socket->connectToHost(host, quint16(port));
}

Json CoreSession::providerJson(const ProviderInfo& provider) const {
    Json json = {{"name", provider.name},
                 {"type", provider.rule ? "Rule" : "Proxy"},
                 {"path", provider.file.toStdString()},
                 {"count", provider.count},
                 {"vehicle-type", provider.vehicle == "http" ? "HTTP" : provider.vehicle == "file" ? "File" : "Inline"},
                 {"update-at", isoTime(provider.updatedAt)}};
    if (provider.subscription.is_object()) json["subscription-info"] = provider.subscription;
    if (provider.rule) {
        json["behavior"] = provider.behavior;
        json["format"] = provider.format;
    }
    return json;
}

std::string CoreSession::getExternalProvider(const Json& data) const {
    const std::string name = textArgument(data, "getExternalProvider", "the provider's name");
    for (const auto& provider : config_.providers)
        if (provider.name == name) return dumpText(providerJson(provider));
    return {};  // the client reads the empty text as "no such provider"
}

void CoreSession::applyProviderContent(ProviderInfo& provider, const QByteArray& content) const {
    if (provider.rule) {
        provider.count = countRuleEntries(content, provider.format);
        return;
    }
    Json root;
    try {
        root = parseYaml(content.toStdString());
    } catch (const YamlError& e) {
        throw ConfigError("proxy provider \"" + provider.name + "\": " + e.what());
    }
    provider.proxies = parseProviderProxies(root, provider.name);
    provider.count = std::int64_t(provider.proxies.size());
}

void CoreSession::loadProvider(ProviderInfo& provider) const {
    provider.proxies.clear();
    provider.count = 0;
    if (provider.vehicle == "inline") {
        if (provider.rule) {
            provider.count = std::int64_t(provider.payload.size());
        } else {
            provider.proxies = parseProviderProxies(provider.payload, provider.name);
            provider.count = std::int64_t(provider.proxies.size());
        }
        provider.updatedAt = QDateTime::currentDateTimeUtc();
        return;
    }
    if (!QFileInfo::exists(provider.file)) {
        throw ConfigError((provider.rule ? "rule provider \"" : "proxy provider \"") + provider.name +
                          "\": its file " + provider.file.toStdString() + " does not exist yet");
    }
    QByteArray content;
    try {
        content = readRegularFile(provider.file, kMaxDownloadBytes);
    } catch (const ConfigError& e) {
        throw ConfigError("provider \"" + provider.name + "\": " + e.what());
    }
    applyProviderContent(provider, content);
    provider.updatedAt = QFileInfo(provider.file).lastModified().toUTC();
}

std::string CoreSession::setupConfig(const Json& data) {
    requireInit();
    const Json params = objectArgument(data, "setupConfig");
    std::map<std::string, std::string> selected;
    auto map = params.find("selected-map");
    if (map != params.end() && !map->is_null()) {
        if (!map->is_object()) badArgument("setupConfig: \"selected-map\" must be an object");
        for (const auto& [group, proxy] : map->items()) {
            if (!proxy.is_string()) badArgument("setupConfig: the choice for group " + inQuotes(group) + " must be a text");
            if (!proxy.get<std::string>().empty()) selected[group] = proxy.get<std::string>();
        }
    }
    const std::string testUrl = textField(params, "test-url", "setupConfig", false);

    const QString path = home_ + QStringLiteral("/config.yaml");
    CoreConfig next;
    std::vector<std::string> providerErrors;
    try {
        const Json root = readYamlFile(path);
        if (root.is_null() || (root.is_object() && root.empty())) {
            config_ = CoreConfig{};
            selected_.clear();
            lastDelay_.clear();
            if (!testUrl.empty()) testUrl_ = testUrl;
            log("info", "the configuration is empty: no proxies are loaded");
            return "configuration " + path.toStdString() + " is empty";
        }
        next = checkConfig(root);
        const auto port = root.find("mixed-port");
        fileMixedPort_ = port != root.end() && port->is_number_integer() ? port->get<std::int64_t>() : 0;
        // Provider files must stay inside the home's provider folder.
        for (auto& provider : next.providers) {
            if (provider.vehicle == "inline") continue;
            if (provider.path.empty()) {
                providerErrors.push_back("provider \"" + provider.name + "\" has no \"path\" to load from");
                continue;
            }
            const auto file = confinedProviderPath(QString::fromStdString(provider.path), home_);
            if (!file)
                return "provider \"" + provider.name + "\": path " + provider.path + " is outside " +
                       providersRoot(home_).toStdString();
            provider.file = *file;
        }
    } catch (const ConfigError& e) {
        return e.what();
    }
    // A provider that cannot be read leaves its groups without its proxies,
    // as a core does; the configuration itself still runs.
    std::vector<std::string> loadedNames;
    std::vector<std::string> toFetch;
    for (auto& provider : next.providers) {
        if (provider.vehicle != "inline" && provider.file.isEmpty()) continue;
        if (provider.vehicle == "http" && !QFileInfo::exists(provider.file)) {
            toFetch.push_back(provider.name);  // never downloaded: fetch it now
            continue;
        }
        try {
            loadProvider(provider);
            loadedNames.push_back(provider.name);
        } catch (const std::exception& e) {
            providerErrors.push_back(e.what());
        }
    }

    next.reindex();  // the providers' proxies are loaded now
    config_ = std::move(next);
    selected_ = std::move(selected);
    lastDelay_.clear();
    if (!testUrl.empty()) testUrl_ = testUrl;
    if (!config_.logLevel.empty()) logLevel_ = config_.logLevel;
    for (const auto& error : providerErrors) log("error", error);
    log("info", "configuration loaded: " + std::to_string(config_.proxies.size()) + " proxies, " +
                    std::to_string(config_.groups.size()) + " groups, " + std::to_string(config_.rules.size()) +
                    " rules");
    // Loaded events follow the answer, as the providers become ready.
    QTimer::singleShot(0, this, [this, loadedNames, toFetch] {
        for (const auto& name : loadedNames) sendEvent("loaded", name);
        for (const auto& name : toFetch) fetchProvider(name, {});
    });
    return {};
}

std::string CoreSession::sideLoadExternalProvider(const Json& data) {
    const Json params = objectArgument(data, "sideLoadExternalProvider");
    const std::string name = textField(params, "providerName", "sideLoadExternalProvider");
    const std::string content = textField(params, "data", "sideLoadExternalProvider");
    ProviderInfo* provider = findProvider(name);
    if (!provider) return "sideLoadExternalProvider: provider " + inQuotes(name) + " does not exist";
    if (provider->file.isEmpty())
        return "sideLoadExternalProvider: provider " + inQuotes(name) + " has no file to load into";
    ProviderInfo updated = *provider;
    try {
        applyProviderContent(updated, QByteArray::fromStdString(content));
    } catch (const ConfigError& e) {
        return std::string("sideLoadExternalProvider: ") + e.what();
    }
    const QString error = writeFileAtomically(updated.file, QByteArray::fromStdString(content));
    if (!error.isEmpty()) return "sideLoadExternalProvider: " + error.toStdString();
    updated.updatedAt = QDateTime::currentDateTimeUtc();
    *provider = std::move(updated);
    config_.reindex();
    log("info", "provider " + name + " loaded from the given file: " + std::to_string(provider->count) + " entries");
    sendEvent("loaded", name);
    return {};
}

void CoreSession::rememberUrl(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url));
    // As given, and as Qt quotes it in its own error texts.
    for (const std::string& form : {url, parsed.toString().toStdString(),
                                    parsed.toString(QUrl::FullyEncoded).toStdString(),
                                    parsed.toDisplayString().toStdString()}) {
        if (form.empty() || std::find(knownUrls_.begin(), knownUrls_.end(), form) != knownUrls_.end()) continue;
        // Bounded: a configuration with endless providers cannot grow it for ever.
        if (knownUrls_.size() >= 1024) knownUrls_.erase(knownUrls_.begin());
        knownUrls_.push_back(form);
    }
}

std::string CoreSession::redact(std::string_view text) const { return redactUrls(text, knownUrls_); }

void CoreSession::download(const std::string& url, Downloaded done) {
    const QUrl address(QString::fromStdString(url));
    if (!address.isValid() || (address.scheme() != QStringLiteral("http") && address.scheme() != QStringLiteral("https")))
        // The address itself is not repeated: without a scheme nothing marks where its token is.
        return done({}, {},
                    "only http and https addresses can be downloaded, not " +
                        (address.scheme().isEmpty() ? std::string("an address without a scheme")
                                                    : "\"" + address.scheme().toStdString() + "\""));
    if (!network_) network_ = new QNetworkAccessManager(this);
    rememberUrl(url);
    QNetworkRequest request(address);
    request.setTransferTimeout(30000);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::string agent = config_.globalUa.empty() ? std::string("tessarinCore") : config_.globalUa;
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromStdString(agent));
    QNetworkReply* reply = network_->get(request);
    // Qt would otherwise hold a body of any size before the cap is seen: the
    // reply keeps little unread, and each byte counts as it is taken.
    reply->setReadBufferSize(256 * 1024);
    struct Taken {
        QByteArray body;
        bool tooLarge = false;
    };
    auto taken = std::make_shared<Taken>();
    const auto take = [reply, taken] {
        while (!taken->tooLarge && reply->bytesAvailable() > 0) {
            taken->body += reply->read(256 * 1024);
            if (taken->body.size() > kMaxDownloadBytes) {
                taken->tooLarge = true;
                taken->body.clear();
                reply->abort();
            }
        }
    };
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, taken](qint64, qint64 total) {
        if (total > kMaxDownloadBytes && !taken->tooLarge) {
            taken->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, done, taken, take] {
        reply->deleteLater();
        try {
            // Only the scheme, host and port of the address: its path and query may hold a token.
            const std::string shown = originOf(url);
            if (taken->tooLarge)
                return done({}, {}, "download of " + shown + " failed: the file is larger than " +
                                        std::to_string(kMaxDownloadBytes >> 20) + " MiB");
            if (reply->error() != QNetworkReply::NoError)
                return done({}, {}, "download of " + shown + " failed: " + redact(reply->errorString().toStdString()));
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status < 200 || status > 299)
                return done({}, {}, "download of " + shown + " failed with HTTP status " + std::to_string(status));
            take();
            if (taken->tooLarge)
                return done({}, {}, "download of " + shown + " failed: the file is larger than " +
                                        std::to_string(kMaxDownloadBytes >> 20) + " MiB");
            const QByteArray body = std::move(taken->body);
            if (body.isEmpty()) return done({}, {}, "download of " + shown + " gave an empty file");
            done(body, reply->rawHeader("subscription-userinfo"), {});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tessarinCore: download of %s: %s\n", originOf(url).c_str(),
                         redact(e.what()).c_str());
        }
    });
}

namespace {
// "upload=1; download=2; total=3; expire=4"; broken pieces are skipped.
Json subscriptionInfo(const QByteArray& header) {
    Json info = Json::object();
    for (const QByteArray& piece : header.split(';')) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0) continue;
        const QByteArray key = piece.left(equals).trimmed().toLower();
        bool ok = false;
        const qint64 value = piece.mid(equals + 1).trimmed().toLongLong(&ok);
        if (!ok) continue;
        if (key == "upload") info["Upload"] = value;
        else if (key == "download") info["Download"] = value;
        else if (key == "total") info["Total"] = value;
        else if (key == "expire") info["Expire"] = value;
    }
    return info.empty() ? Json() : info;
}
}  // namespace

void CoreSession::fetchProvider(const std::string& name, const Respond& respond) {
    ProviderInfo* provider = findProvider(name);
    auto answer = [respond](const std::string& error) {
        if (respond) respond(error.empty() ? std::string() : "updateExternalProvider: " + error, error.empty() ? 0 : -1);
    };
    if (!provider) return answer("provider " + inQuotes(name) + " does not exist");
    if (provider->file.isEmpty()) return answer("provider " + inQuotes(name) + " has no file to save into");
    const QString file = provider->file;
    download(provider->url, [this, name, file, answer](const QByteArray& body, const QByteArray& userInfo,
                                                      const std::string& error) {
        if (!error.empty()) {
            log("error", "provider " + name + ": " + error);
            return answer(error);
        }
        ProviderInfo* current = findProvider(name);
        if (!current || current->file != file) return answer("the configuration changed during the download");
        // Check the new content before it replaces a working file.
        ProviderInfo updated = *current;
        try {
            applyProviderContent(updated, body);
        } catch (const std::exception& e) {
            log("error", e.what());
            return answer(e.what());
        }
        const QString written = writeFileAtomically(file, body);
        if (!written.isEmpty()) return answer(written.toStdString());
        updated.updatedAt = QDateTime::currentDateTimeUtc();
        if (!userInfo.isEmpty()) updated.subscription = subscriptionInfo(userInfo);
        *current = std::move(updated);
        config_.reindex();
        log("info", "provider " + name + " updated: " + std::to_string(current->count) + " entries");
        sendEvent("loaded", name);
        answer({});
    });
}

void CoreSession::updateExternalProvider(const Json& data, const Respond& respond) {
    const std::string name = textArgument(data, "updateExternalProvider", "the provider's name");
    ProviderInfo* provider = findProvider(name);
    if (!provider) return respond("updateExternalProvider: provider " + inQuotes(name) + " does not exist", -1);
    if (provider->vehicle == "http") return fetchProvider(name, respond);
    ProviderInfo updated = *provider;
    try {
        loadProvider(updated);
    } catch (const std::exception& e) {
        return respond(std::string("updateExternalProvider: ") + e.what(), -1);
    }
    *provider = std::move(updated);
    config_.reindex();
    sendEvent("loaded", name);
    respond("", 0);
}

void CoreSession::updateGeoData(const Json& data, const Respond& respond) {
    requireInit();
    const Json params = objectArgument(data, "updateGeoData");
    const std::string type = textField(params, "geo-type", "updateGeoData");
    const std::string name = textField(params, "geo-name", "updateGeoData");
    static const std::map<std::string, std::pair<std::string, std::string>> kinds = {
        {"GEOIP", {"geoip", "GEOIP.dat"}},
        {"GEOSITE", {"geosite", "GEOSITE.dat"}},
        {"MMDB", {"mmdb", "GEOIP.metadb"}},
        {"ASN", {"asn", "ASN.mmdb"}}};
    auto kind = kinds.find(type);
    if (kind == kinds.end()) badArgument("updateGeoData: \"geo-type\" must be GEOIP, GEOSITE, MMDB or ASN");
    // Only the fixed file names, so the write stays in the home folder.
    if (name != kind->second.second)
        badArgument("updateGeoData: the file of " + type + " is " + inQuotes(kind->second.second));
    const Json* urls = config_.geoxUrl.is_object() ? &config_.geoxUrl : nullptr;
    if (!urls || !urls->is_object() || !urls->contains(kind->second.first) ||
        !(*urls)[kind->second.first].is_string())
        return respond("updateGeoData: the configuration has no address for " + type + " in \"geox-url\"", -1);
    const QString file = home_ + QLatin1Char('/') + QString::fromStdString(name);
    download((*urls)[kind->second.first].get<std::string>(),
             [this, file, type, respond](const QByteArray& body, const QByteArray&, const std::string& error) {
                 if (!error.empty()) {
                     log("error", error);
                     return respond("updateGeoData: " + error, -1);
                 }
                 const QString written = writeFileAtomically(file, body);
                 if (!written.isEmpty()) return respond("updateGeoData: " + written.toStdString(), -1);
                 log("info", type + " data updated");
                 respond("", 0);
             });
}

std::string CoreSession::deleteFile(const Json& data) {
    requireInit();
    const std::string path = textArgument(data, "deleteFile", "the path of a file");
    const QString error = deleteInsideHome(QString::fromStdString(path), home_);
    if (error.isEmpty()) log("info", "deleted " + path);
    return error.toStdString();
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
