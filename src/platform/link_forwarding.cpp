/*
 * Hands links from a later instance to the running one over a local socket, one framed JSON array
 * per connection. The sending end encodes the links within a size limit, writes the frame and
 * waits for the other side to close. The receiving end checks the peer's user, collects bytes
 * until a frame is complete, closes the connection and then passes the contents on through the
 * sink and signals. Both ends meet because each can derive the same socket path from the home
 * folder.
 */
#include "platform/link_forwarding.h"

#include "platform/app_links.h"
#include "platform/frame_codec.h"
#include "platform/native_ipc.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cmath>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tessarin {
namespace {

// A peer that connects and sends nothing is dropped after this.
constexpr std::chrono::seconds kPeerDeadline{10};

}  // namespace

QString linkForwardingSocketPath(const QString& homeDir) {
    // Makes the path absolute and tidy, so "/a/b/" and "/a/./b" give the same socket. Symbolic
    // links are not resolved: a home reached through one gets another name.
    const QString home = QDir::cleanPath(QFileInfo(homeDir).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha256).toHex();
    // Sixteen hex digits, the first 8 bytes of the digest, keep the name short, as Unix socket
    // paths have a small length limit.
    return QDir(ipcSocketDir()).filePath(QStringLiteral("links-") + QString::fromLatin1(digest.left(16)));
}

// The "show" object goes first, then each link or its size marker in the order given. `leftOut`
// may be null and is appended to, not cleared.
QByteArray encodeForwardedLinks(const QStringList& links, std::vector<qint64>* leftOut) {
    QJsonArray array;
    // Starts with the array's two brackets.
    qsizetype size = 2;
    // Each element adds its own text and one comma at most.
    const auto addedBy = [](const QJsonValue& value) {
        // Measures the serialised form, so that JSON escapes count. The text "a" becomes ["a"], 5
        // bytes, less 2 for the brackets plus 1 for a comma: 4. The sum is one comma too high for
        // the whole array, which errs on the side of the limit.
        return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).size() - 2 + 1;
    };
    const QJsonObject show{{QStringLiteral("show"), true}};
    size += addedBy(show);
    array.append(show);
    for (const auto& link : appLinkArguments(links)) {
        const qsizetype added = addedBy(link);
        if (size + added <= qsizetype(kMaxForwardedLinksSize)) {
            size += added;
            array.append(link);
            continue;
        }
        // Its size stands in for it, so the running instance can tell the user.
        const qint64 bytes = link.toUtf8().size();
        // Recorded before the marker is tried, so the caller learns of each link left out even
        // when no room remains for its marker.
        if (leftOut) leftOut->push_back(bytes);
        const QJsonObject marker{{QStringLiteral("tooLong"), double(bytes)}};
        const qsizetype markerSize = addedBy(marker);
        if (size + markerSize > qsizetype(kMaxForwardedLinksSize)) continue;
        size += markerSize;
        array.append(marker);
    }
    return encodeFrame(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

ForwardedLinks decodeForwardedLinks(const QByteArray& message) {
    ForwardedLinks out;
    const auto doc = QJsonDocument::fromJson(message);
    // Malformed JSON yields a null document, so this covers both broken text and a valid document
    // of another kind.
    if (!doc.isArray()) {
        out.error = QStringLiteral("forwarded links are not a list");
        return out;
    }
    for (const auto& value : doc.array()) {
        // Elements of an unexpected kind are passed over without an error: toObject() on a
        // non-object is empty, and the lookups below then find nothing.
        if (value.isString()) out.links << value.toString();
        if (value.toObject().value(QStringLiteral("show")).toBool()) out.show = true;
        const QJsonValue size = value.toObject().value(QStringLiteral("tooLong"));
        // A size no link could have (a fraction, none, past what a double
        // holds exactly) is not believed.
        const double bytes = size.toDouble();
        // 70000 is accepted; 0, 0.5 and 1e16 are skipped. The upper bound also keeps the cast
        // within the range of qint64.
        if (size.isDouble() && bytes >= 1 && bytes < 9.0e15 && std::trunc(bytes) == bytes)
            out.tooLong.push_back(static_cast<qint64>(bytes));
    }
    return out;
}

LinkForwardingServer::LinkForwardingServer(Sink sink, QObject* parent) : QObject(parent), sink_(std::move(sink)) {}

LinkForwardingServer::~LinkForwardingServer() {
    close();
}

void LinkForwardingServer::listen(const QString& socketPath) {
    close();
    auto* server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket with these rights.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // This would also remove the socket file of an instance that is still running, hence the need
    // to hold the lock.
    QLocalServer::removeServer(socketPath);
    if (!server->listen(socketPath)) {
        const auto reason = server->errorString();
        delete server;
        throw IpcError("cannot listen on " + socketPath.toStdString() + ": " + reason.toStdString());
    }
    // Stored only after success, so a failed listen() leaves the object closed and ready for
    // another try.
    server_ = server;
    socketPath_ = socketPath;
    connect(server_, &QLocalServer::newConnection, this, &LinkForwardingServer::onNewConnection);
}

// Does nothing when not listening. Accepted sockets are children of the server, so deleting it
// ends the peers still being served too.
void LinkForwardingServer::close() {
    if (!server_) return;
    server_->disconnect(this);
    server_->close();
    delete server_;
    server_ = nullptr;
}

void LinkForwardingServer::onNewConnection() {
    // One signal may stand for several waiting peers. server_ is tested each time round because a
    // sink or signal handler may have called close().
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket) break;
        QString refusal;
#ifdef Q_OS_UNIX
        const auto uid = localPeerUid(socket->socketDescriptor());
        if (!uid) {
            refusal = QStringLiteral("peer refused: its user cannot be read");
        } else if (*uid != std::uint32_t(::geteuid())) {
            refusal = QStringLiteral("peer of user %1 refused").arg(*uid);
        }
#endif
        // A peer is refused before a byte of it is read, also when its user cannot be determined.
        if (!refusal.isEmpty()) {
            socket->abort();
            socket->deleteLater();
            emit rejected(refusal);
            continue;
        }
        serve(socket);
    }
}

// Each peer has its own decoder and done flag, held by shared pointers in the callbacks, so
// several peers can be served side by side.
void LinkForwardingServer::serve(QLocalSocket* socket) {
    auto decoder = std::make_shared<FrameDecoder>(kMaxForwardedLinksSize);
    auto done = std::make_shared<bool>(false);
    auto finish = [this, socket, done](const QString& reason) {
        // Data, close and deadline can all end a peer; the flag lets the first one win.
        // Disconnecting before abort() keeps its signals from coming back here, and deleteLater()
        // is needed because this may run inside one of the socket's own signals.
        if (*done) return;
        *done = true;
        if (!reason.isEmpty()) emit rejected(reason);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    };
    auto onData = [this, socket, decoder, done, finish] {
        if (*done) return;
        const auto messages = decoder->feed(socket->readAll());
        if (decoder->hasError()) {
            finish(QString::fromUtf8(*decoder->error()));
            return;
        }
        // The frame is not complete yet; wait for more data or the deadline.
        if (messages.empty()) return;
        // One message per peer; anything after it is ignored.
        const ForwardedLinks got = decodeForwardedLinks(messages.front());
        // Closing comes before the handlers, so the sender blocked in forwardLinks is not kept
        // waiting by them. An empty error makes this a plain close.
        finish(got.error);
        if (!got.error.isEmpty()) return;
        // The receiver filters again, since decoding lets every text through.
        for (const auto& link : appLinkArguments(got.links)) sink_(link);
        for (const qint64 bytes : got.tooLong) emit linkTooLong(bytes);
        if (got.show) emit laterInstance();
    };
    connect(socket, &QLocalSocket::readyRead, this, onData);
    // If the data completed a frame, the second call does nothing. A peer that closes in mid-frame
    // is let go without a rejected signal.
    connect(socket, &QLocalSocket::disconnected, this, [onData, finish] {
        onData();  // what arrived before the close still counts
        finish({});
    });
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [finish] { finish(QStringLiteral("peer sent nothing in time")); });
    // Not restarted when data arrives, so the limit covers the whole frame. The timer is a child
    // of the socket and goes with it.
    deadline->start(kPeerDeadline);
    // Bytes that came before readyRead was connected may not be signalled again.
    if (socket->bytesAvailable() > 0) onData();
}

// The timeout applies to each wait separately, so the whole call can take longer. `leftOut` is
// filled before connecting, even if the result is false.
bool forwardLinks(const QString& socketPath, const QStringList& links, std::chrono::milliseconds timeout,
                  std::vector<qint64>* leftOut) {
    const QByteArray frame = encodeForwardedLinks(links, leftOut);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(int(timeout.count()))) return false;
    if (socket.write(frame) != frame.size()) return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(timeout.count()))) return false;
    }
    // The server closes once it has read the frame.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(int(timeout.count()));
    return true;
}

}  // namespace tessarin
