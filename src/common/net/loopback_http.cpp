#include "common/net/loopback_http.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tessarin {
namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Error";
    }
}

// Where the head ends and the body starts; -1 while the blank line has not
// come. A bare LF ends lines too, so such a head is read rather than
// waited on.
std::pair<qsizetype, qsizetype> headEnd(const QByteArray& buffer) {
    const qsizetype crlf = buffer.indexOf("\r\n\r\n");
    const qsizetype lf = buffer.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf)) return {crlf, crlf + 4};
    if (lf >= 0) return {lf, lf + 2};
    return {-1, -1};
}

// The system caps it at its own limit.
constexpr int kListenBacklog = 1024;

// Connections that wait for a slot are read from already: they get the
// same bound on what they may buffer as the open ones.
class BoundedTcpServer final : public QTcpServer {
public:
    explicit BoundedTcpServer(qint64 readLimit) : readLimit_(readLimit) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        socket->setReadBufferSize(readLimit_);
        socket->setSocketDescriptor(descriptor);
        addPendingConnection(socket);
    }

private:
    qint64 readLimit_;
};

}  // namespace

QList<QByteArray> HttpRequestHead::values(const QByteArray& name) const {
    QList<QByteArray> out;
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) out.push_back(value);
    return out;
}

bool parseHttpHead(const QByteArray& text, HttpRequestHead& head) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty()) return false;
    const QList<QByteArray> parts = lines.front().trimmed().split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1."))
        return false;
    head.method = parts[0];
    head.target = parts[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return false;
        const QByteArray name = line.left(colon);
        // No blank inside or before a name: such a line hides a header from
        // some readers and shows it to others.
        if (name.contains(' ') || name.contains('\t')) return false;
        head.headers.push_back({name, line.mid(colon + 1).trimmed()});
    }
    return true;
}

LoopbackHttpServer::LoopbackHttpServer(Limits limits, HeadCheck check, Handler handler)
    : limits_(limits), check_(std::move(check)), handler_(std::move(handler)), admit_(std::make_unique<QTimer>()) {
    admit_->setSingleShot(true);
    QObject::connect(admit_.get(), &QTimer::timeout, admit_.get(), [this] { admitWaiting(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { close(); }

bool LoopbackHttpServer::listen(quint16 port) {
    close();
    server_ = std::make_unique<BoundedTcpServer>(limits_.maxHeaderBytes + limits_.maxBodyBytes + 8);
    // Newcomers wait here for a slot; past this many the system holds them.
    server_->setMaxPendingConnections(limits_.maxConnections);
    // ...in a queue long enough for everyone who holds slots open: when it
    // overflows, the system drops handshakes, and a client's retry (seconds
    // later, then longer) loses to programs that reconnect at once.
    server_->setListenBacklogSize(kListenBacklog);
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] { admitWaiting(); });
    if (!server_->listen(QHostAddress::LocalHost, port)) {
        error_ = server_->errorString();
        server_.reset();
        return false;
    }
    port_ = server_->serverPort();
    return true;
}

void LoopbackHttpServer::close() {
    // May run inside one of these sockets' own signals: everything is let
    // go of here and deleted later.
    admit_->stop();
    if (server_) {
        server_->close();
        server_->disconnect();
        QTcpServer* server = server_.release();
        // Sockets are reparented below, so the server goes alone.
        server->deleteLater();
    }
    const auto open = std::move(connections_);
    connections_.clear();
    for (const auto& [socket, state] : open) {
        socket->disconnect();
        for (QTimer* timer : socket->findChildren<QTimer*>()) timer->stop();
        socket->setParent(nullptr);
        if (state.answered) socket->flush();  // an answer already given still goes out
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackHttpServer::admitWaiting() {
    while (server_ && server_->hasPendingConnections()) {
        // A program that opens connections and never finishes their heads
        // would otherwise keep everyone else out, the user's browser too.
        if (static_cast<int>(connections_.size()) >= limits_.maxConnections) {
            const Room room = dropOldestPartialHead();
            if (room == Room::later) return;  // a grace that ends runs this again
            if (room == Room::none) {
                while (QTcpSocket* socket = server_->nextPendingConnection()) {
                    socket->abort();
                    socket->deleteLater();
                }
                return;
            }
        }
        QTcpSocket* socket = server_->nextPendingConnection();
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->deleteLater();  // gone while it waited
            continue;
        }
        open(socket);
    }
}

void LoopbackHttpServer::open(QTcpSocket* socket) {
    Connection& c = connections_[socket];
    c.arrival = ++arrivals_;
    c.head.peerAddress = socket->peerAddress();
    c.head.peerPort = socket->peerPort();
    c.head.localPort = socket->localPort();

    // The whole request, however slowly it trickles, and any quiet spell.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, socket, [this, socket] { drop(socket); });
    deadline->start(limits_.requestDeadline);
    c.idle = new QTimer(socket);
    c.idle->setSingleShot(true);
    QObject::connect(c.idle, &QTimer::timeout, socket, [this, socket] { drop(socket); });
    c.idle->start(limits_.idle);
    auto* grace = new QTimer(socket);
    grace->setSingleShot(true);
    QObject::connect(grace, &QTimer::timeout, socket, [this, socket] {
        const auto it = connections_.find(socket);
        if (it == connections_.end()) return;
        Connection& c = it->second;
        c.graceOver = true;
        if (c.headDone || c.answered) return;
        admit_->start(0);
        // What the peer has sent by now is read before the slot can go: a
        // whole request is answered, not dropped. Last, as it may end this
        // server.
        socket->waitForReadyRead(0);
    });
    grace->start(limits_.grace);

    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
    // Queued, so that a connection's state outlives the call that ends it;
    // on a timer of this server's own, so that a call still queued when the
    // server goes is dropped with it.
    QObject::connect(
        socket, &QTcpSocket::disconnected, admit_.get(),
        [this, guard = QPointer<QTcpSocket>(socket)] {
            if (!guard || !connections_.erase(guard.data())) return;
            guard->deleteLater();
            admit_->start(0);
        },
        Qt::QueuedConnection);
    // Bytes that came while it waited announced themselves to no one.
    if (socket->bytesAvailable() > 0) {
        auto* waited = new QTimer(socket);
        waited->setSingleShot(true);
        QObject::connect(waited, &QTimer::timeout, socket, [this, socket] { onReadyRead(socket); });
        waited->start(0);
    }
}

LoopbackHttpServer::Room LoopbackHttpServer::dropOldestPartialHead() {
    QTcpSocket* oldest = nullptr;
    quint64 arrival = 0;
    bool inGrace = false;
    for (const auto& [socket, c] : connections_) {
        if (c.headDone || c.answered) continue;
        if (!c.graceOver) {
            inGrace = true;
            continue;
        }
        if (!oldest || c.arrival < arrival) {
            oldest = socket;
            arrival = c.arrival;
        }
    }
    if (!oldest) return inGrace ? Room::later : Room::none;
    drop(oldest);
    return Room::made;
}

void LoopbackHttpServer::drop(QTcpSocket* socket) {
    if (!connections_.erase(socket)) return;
    socket->disconnect();
    for (QTimer* timer : socket->findChildren<QTimer*>()) timer->stop();
    socket->abort();
    socket->deleteLater();
    admit_->start(0);
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket) {
    const auto it = connections_.find(socket);
    if (it == connections_.end()) return;
    Connection& c = it->second;
    if (c.answered) {
        socket->readAll();  // anything after the answer is dropped unkept
        return;
    }
    c.idle->start(limits_.idle);
    if (!c.headDone) {
        c.buffer += socket->read(limits_.maxHeaderBytes + 4 - c.buffer.size());
        const auto [end, bodyStart] = headEnd(c.buffer);
        if (end < 0 || end > limits_.maxHeaderBytes) {
            if (c.buffer.size() > limits_.maxHeaderBytes) answer(socket, c, {431, {}, {}, {}});
            return;
        }
        c.headDone = true;
        const QByteArray rest = c.buffer.mid(bodyStart);
        if (!parseHttpHead(c.buffer.left(end), c.head)) return answer(socket, c, {400, {}, {}, {}});
        c.buffer.clear();
        if (std::optional<HttpAnswer> early = check_(c.head)) return answer(socket, c, std::move(*early));

        // Only a declared length within the cap is read; a body of unknown
        // length is refused before any of it is taken.
        if (!c.head.values("Transfer-Encoding").isEmpty()) return answer(socket, c, {411, {}, {}, {}});
        const QList<QByteArray> lengths = c.head.values("Content-Length");
        qlonglong length = 0;
        if (lengths.size() > 1) return answer(socket, c, {400, {}, {}, {}});
        if (lengths.size() == 1) {
            bool ok = false;
            length = lengths.front().toLongLong(&ok);
            if (!ok || length < 0) return answer(socket, c, {400, {}, {}, {}});
        }
        if (length > limits_.maxBodyBytes) return answer(socket, c, {413, {}, {}, {}});
        c.bodyLength = static_cast<qsizetype>(length);
        c.buffer = rest.left(c.bodyLength);
    }
    c.buffer += socket->read(c.bodyLength - c.buffer.size());
    if (c.buffer.size() < c.bodyLength) return;
    HttpAnswer out = handler_(c.head, c.buffer);
    // The handler may have closed the server; the connection is then gone.
    const auto still = connections_.find(socket);
    if (still == connections_.end()) return;
    answer(socket, still->second, std::move(out));
}

void LoopbackHttpServer::answer(QTcpSocket* socket, Connection& c, HttpAnswer answer) {
    c.answered = true;
    c.buffer.clear();
    c.idle->stop();  // the deadline still ends a peer that never takes the answer
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty()) out += "Content-Type: " + answer.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" +
           answer.body;
    socket->write(out);
    socket->disconnectFromHost();  // once the answer has been written
    if (answer.then) answer.then();  // last: it may close this server
}

}  // namespace tessarin
