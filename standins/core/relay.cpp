/*
 * Accepts HTTP proxy clients on the loopback interface, carries their bytes to loopback
 * destinations and reports connections and traffic as JSON. accept() gives each client a Relay
 * under a fresh id; onHeader() parses the request, asks the router for a route and opens the
 * upstream socket; end() removes the relay and closes both sides. Socket handlers capture the id
 * and look it up in relays_, because a relay can be gone by the time a signal arrives. matchRule()
 * stands apart: it picks a target from rule lines and touches no server state.
 */
#include "relay.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <algorithm>

namespace tessarin::core {
namespace {

// Splits at commas and trims spaces, but not tabs: "DOMAIN, a.test ,X" gives "DOMAIN", "a.test"
// and "X". The result has at least one element, even for an empty line, so matchRule() may read
// parts[0] unchecked.
std::vector<std::string> splitComma(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : line) {
        if (c == ',') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    for (auto& p : parts) {
        // For a part of nothing but spaces the search gives npos, so this erases it whole; the
        // next line then computes npos + 1 = 0 and erases nothing more.
        p.erase(0, p.find_first_not_of(' '));
        p.erase(p.find_last_not_of(' ') + 1);
    }
    return parts;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// An empty or unparsable ip matches nothing. parseSubnet() marks a malformed subnet with a prefix
// length of -1, so a bad rule is passed over rather than matched.
bool inCidr(const std::string& ip, const std::string& cidr) {
    const QHostAddress address(QString::fromStdString(ip));
    if (address.isNull()) return false;
    const auto subnet = QHostAddress::parseSubnet(QString::fromStdString(cidr));
    return subnet.second >= 0 && address.isInSubnet(subnet);
}

// Only loopback destinations, written as addresses or as "localhost".
std::string loopbackAddress(const std::string& host) {
    // No name is resolved here: any host name other than "localhost" fails to parse as an address
    // and gives the empty string, which onHeader() answers with 403. IPv6, "::1" included, is
    // turned away too.
    if (lower(host) == "localhost") return "127.0.0.1";
    const QHostAddress address(QString::fromStdString(host));
    if (address.protocol() != QAbstractSocket::IPv4Protocol) return {};
    if (!address.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8)) return {};
    return address.toString().toStdString();
}

}  // namespace

// The first matching line wins, so the order of the rules matters. MATCH needs two fields and the
// other kinds three; shorter lines and unknown kinds are skipped. With no match at all the target
// is DIRECT.
RuleHit matchRule(const std::vector<std::string>& rules, const std::string& host, const std::string& ip) {
    const std::string name = lower(host);
    for (const auto& line : rules) {
        const auto parts = splitComma(line);
        const std::string kind = parts[0];
        if (kind == "MATCH" && parts.size() >= 2) return {"Match", "", parts[1]};
        if (parts.size() < 3) continue;
        const std::string& payload = parts[1];
        const std::string& target = parts[2];
        const std::string want = lower(payload);
        if (kind == "DOMAIN" && name == want) return {"Domain", payload, target};
        if (kind == "DOMAIN-SUFFIX" &&
            (name == want || (name.size() > want.size() && name.compare(name.size() - want.size(), want.size(), want) == 0 &&
                              name[name.size() - want.size() - 1] == '.')))
            return {"DomainSuffix", payload, target};
        if (kind == "IP-CIDR" && inCidr(ip, payload)) return {"IPCIDR", payload, target};
    }
    return {"Match", "", "DIRECT"};
}

// State of one client connection, owned by relays_. The sockets are held by QPointer, which turns
// null when Qt deletes them. Until routed is set, client bytes gather in header; from then until
// upstream is connected they gather in forward.
struct RelayServer::Relay {
    std::string id;
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> upstream;
    QByteArray header;
    bool routed = false;
    bool connectMethod = false;
    QByteArray forward;  // what goes upstream once connected
    std::string host;
    std::string ip;
    int port = 0;
    std::int64_t upload = 0;
    std::int64_t download = 0;
    QDateTime start = QDateTime::currentDateTimeUtc();
    RouteMatch route;
};

RelayServer::RelayServer(Router router, std::function<void(const Json&)> opened, QObject* parent)
    : QObject(parent), router_(std::move(router)), opened_(std::move(opened)) {}

RelayServer::~RelayServer() { closeAll(); }

bool RelayServer::listen(quint16 port) {
    stop();
    server_ = new QTcpServer(this);
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QTcpServer::newConnection, this, &RelayServer::accept);
    return true;
}

// Ends listening only. Relays already accepted carry on, since accept() made their sockets
// children of this object instead of the server.
void RelayServer::stop() {
    delete server_;
    server_ = nullptr;
}

bool RelayServer::isListening() const { return server_ && server_->isListening(); }

void RelayServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto relay = std::make_unique<Relay>();
        relay->id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        relay->client = socket;
        // Qt parents a pending socket to its server, so without this, deleting the server in
        // stop() would take the live connections with it.
        socket->setParent(this);
        Relay* r = relay.get();
        const std::string id = r->id;
        relays_[id] = std::move(relay);
        // The new relay is already in the map, so exactly kMaxRelays are served and the next one
        // is refused. A relay waiting for its refusal still counts until it ends.
        if (relays_.size() > std::size_t(kMaxRelays)) {
            // Answered once the request is in: a refusal sent before it meets
            // the request in flight, and the reset that follows can take the
            // answer away from the client.
            connect(socket, &QTcpSocket::readyRead, this, [this, id] {
                auto found = relays_.find(id);
                if (found == relays_.end()) return;
                Relay& relay = *found->second;
                relay.header += relay.client->readAll();
                if (relay.header.contains("\r\n\r\n")) refuse(relay, "503 Service Unavailable");
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, id] { end(id); });
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, id] {
            auto found = relays_.find(id);
            if (found == relays_.end()) return;
            Relay& relay = *found->second;
            // Client bytes take one of three ways: into the header until the request is routed,
            // into forward while upstream is still connecting, and straight to upstream after
            // that.
            if (!relay.routed) return onHeader(relay);
            if (!relay.upstream || relay.upstream->state() != QAbstractSocket::ConnectedState) {
                relay.forward += relay.client->readAll();
                return;
            }
            const QByteArray bytes = relay.client->readAll();
            relay.upload += bytes.size();
            totalUp_ += bytes.size();
            relay.upstream->write(bytes);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { end(id); });
    }
}

void RelayServer::refuse(Relay& relay, const char* status) {
    // Copied because disconnectFromHost() can emit disconnected at once, which ends and frees the
    // relay. For the same reason callers must not touch the relay after refuse() and return right
    // away.
    const std::string id = relay.id;
    if (relay.client) {
        relay.client->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        relay.client->disconnectFromHost();
    }
    end(id);
}

// Runs again for each batch of client bytes until the blank line that closes the header is in. It
// then either refuses the relay or marks it routed and starts the upstream connection.
void RelayServer::onHeader(Relay& relay) {
    relay.header += relay.client->readAll();
    const int endOfHeader = relay.header.indexOf("\r\n\r\n");
    if (endOfHeader < 0) {
        if (relay.header.size() > kMaxHeader) refuse(relay, "431 Request Header Fields Too Large");
        return;
    }
    const QByteArray head = relay.header.left(endOfHeader + 4);
    const QByteArray rest = relay.header.mid(endOfHeader + 4);
    const int lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> request = head.left(lineEnd).split(' ');
    if (request.size() != 3) return refuse(relay, "400 Bad Request");
    const QByteArray& method = request[0];
    QString authority;
    QByteArray path = "/";
    if (method == "CONNECT") {
        relay.connectMethod = true;
        authority = QString::fromLatin1(request[1]);
    } else {
        const QByteArray& target = request[1];
        if (!target.startsWith("http://")) return refuse(relay, "400 Bad Request");
        const int slash = target.indexOf('/', 7);
        authority = QString::fromLatin1(target.mid(7, slash < 0 ? -1 : slash - 7));
        if (slash >= 0) path = target.mid(slash);
    }
    const int colon = authority.lastIndexOf(QLatin1Char(':'));
    relay.host = (colon < 0 ? authority : authority.left(colon)).toStdString();
    // A missing port means 80 for plain HTTP but is an error for CONNECT. Where there is a colon,
    // toInt() overwrites this flag.
    bool portOk = colon < 0 && !relay.connectMethod;
    relay.port = colon < 0 ? 80 : authority.mid(colon + 1).toInt(&portOk);
    if (!portOk || relay.port <= 0 || relay.port > 65535) return refuse(relay, "400 Bad Request");
    relay.ip = loopbackAddress(relay.host);
    // Nothing leaves this machine's loopback.
    if (relay.ip.empty()) return refuse(relay, "403 Forbidden");
    if (relay.connectMethod) {
        // Bytes that came behind the CONNECT header already belong to the tunnel and go upstream
        // unchanged.
        relay.forward = rest;
    } else {
        // The proxy form of the request line becomes the form a server expects, "GET /a?b
        // HTTP/1.1". head.mid(lineEnd) starts with the line break, so the other headers follow as
        // they came.
        relay.forward = method + " " + path + " " + request[2] + head.mid(lineEnd) + rest;
    }
    relay.routed = true;
    relay.header.clear();
    // The router gets an empty host when the client wrote an address, so the host is filled in
    // only for a name such as "localhost".
    relay.route = router_(QHostAddress(QString::fromStdString(relay.host)).isNull() ? relay.host : std::string(),
                          relay.ip);
    if (!relay.route.chains.size()) relay.route.chains = {"DIRECT"};

    auto* upstream = new QTcpSocket(this);
    relay.upstream = upstream;
    const std::string id = relay.id;
    connect(upstream, &QTcpSocket::connected, this, [this, id] {
        auto found = relays_.find(id);
        if (found == relays_.end()) return;
        Relay& r = *found->second;
        if (r.connectMethod) {
            const QByteArray ok = "HTTP/1.1 200 Connection established\r\n\r\n";
            r.client->write(ok);
        }
        // Picks up what the client sent but no handler has read yet, behind the bytes already
        // queued, so the order is kept. Upload is counted here, when the bytes are handed over,
        // not while they wait.
        r.forward += r.client->readAll();
        r.upload += r.forward.size();
        totalUp_ += r.forward.size();
        r.upstream->write(r.forward);
        r.forward.clear();
        if (opened_) opened_(trackerJson(r));
    });
    connect(upstream, &QTcpSocket::readyRead, this, [this, id] {
        auto found = relays_.find(id);
        if (found == relays_.end()) return;
        Relay& r = *found->second;
        const QByteArray bytes = r.upstream->readAll();
        r.download += bytes.size();
        totalDown_ += bytes.size();
        if (r.client) r.client->write(bytes);
    });
    connect(upstream, &QTcpSocket::disconnected, this, [this, id] { end(id); });
    connect(upstream, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError) {
        auto found = relays_.find(id);
        if (found == relays_.end()) return;
        Relay& r = *found->second;
        // A connection attempt that failed before any byte was counted is answered with 502.
        // Otherwise an HTTP reply could land in the middle of relayed data, so the relay just
        // ends.
        if (r.upstream && r.upstream->state() != QAbstractSocket::ConnectedState && r.download == 0 &&
            r.upload == 0)
            return refuse(r, "502 Bad Gateway");
        end(id);
    });
    upstream->connectToHost(QString::fromStdString(relay.ip), quint16(relay.port));
}

// Safe to call twice for one id, as happens when an error is followed by disconnected: the entry
// leaves the map before the sockets are touched, so a later call finds nothing.
void RelayServer::end(const std::string& id) {
    auto found = relays_.find(id);
    if (found == relays_.end()) return;
    std::unique_ptr<Relay> relay = std::move(found->second);
    relays_.erase(found);
    // Each side ends with its peer, after what is queued for it is written.
    for (QTcpSocket* socket : {relay->client.data(), relay->upstream.data()}) {
        if (!socket) continue;
        // Cuts the handlers that lead back to this server; the deleteLater connection made below
        // has the socket itself as receiver and is not affected.
        socket->disconnect(this);
        const auto state = socket->state();
        if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::ClosingState) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
}

// A client whose request has not been routed yet counts as unknown and gives false.
bool RelayServer::closeConnection(const std::string& id) {
    auto found = relays_.find(id);
    if (found == relays_.end() || !found->second->routed) return false;
    end(id);
    return true;
}

void RelayServer::closeAll() {
    // The ids are collected first because end() erases from relays_, which would invalidate the
    // iterator of a direct loop.
    std::vector<std::string> ids;
    for (const auto& [id, relay] : relays_) ids.push_back(id);
    for (const auto& id : ids) end(id);
}

// Gives the traffic since the previous call, upload first: with totals of 500 and later 800 bytes,
// two calls return 500 and 300. The running totals stay as they are for connectionsJson().
std::pair<std::int64_t, std::int64_t> RelayServer::takeTraffic() {
    const std::pair<std::int64_t, std::int64_t> out{totalUp_ - takenUp_, totalDown_ - takenDown_};
    takenUp_ = totalUp_;
    takenDown_ = totalDown_;
    return out;
}

Json RelayServer::trackerJson(const Relay& relay) const {
    // The client socket may already be gone; the source then shows as port 0 with an empty
    // address.
    const auto peer = relay.client ? relay.client->peerPort() : 0;
    Json metadata{{"network", "tcp"},
                  {"type", relay.connectMethod ? "HTTPConnect" : "HTTP"},
                  {"sourceIP", relay.client ? relay.client->peerAddress().toString().toStdString() : std::string()},
                  {"sourcePort", std::to_string(peer)},
                  {"destinationIP", relay.ip},
                  {"destinationPort", std::to_string(relay.port)},
                  {"host", QHostAddress(QString::fromStdString(relay.host)).isNull() ? relay.host : std::string()},
                  {"process", ""},
                  {"processPath", ""},
                  {"uid", 0}};
    return Json{{"id", relay.id},
                {"metadata", metadata},
                {"upload", relay.upload},
                {"download", relay.download},
                {"start", relay.start.toString(Qt::ISODateWithMs).toStdString()},
                {"chains", relay.route.chains},
                {"rule", relay.route.rule},
                {"rulePayload", relay.route.payload}};
}

Json RelayServer::connectionsJson() const {
    Json list = Json::array();
    // Relays still reading their request, waiting for upstream or being refused are left out of
    // the list. The totals still include relays that have ended, so they can exceed the sum of the
    // listed ones.
    for (const auto& [id, relay] : relays_)
        if (relay->routed && relay->upstream && relay->upstream->state() == QAbstractSocket::ConnectedState)
            list.push_back(trackerJson(*relay));
    return Json{{"downloadTotal", totalDown_}, {"uploadTotal", totalUp_}, {"connections", list}, {"memory", 0}};
}

}  // namespace tessarin::core
