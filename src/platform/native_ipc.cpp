#include "platform/native_ipc.h"

#include "common/app_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace tessarin {
namespace {

QFuture<void> failed(const QString& message) {
    return QtFuture::makeExceptionalFuture<void>(std::make_exception_ptr(IpcError(message.toStdString())));
}

}  // namespace

std::optional<std::uint32_t> localPeerUid(qintptr fd) {
#ifdef Q_OS_UNIX
#if defined(SO_PEERCRED)
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) return std::uint32_t(cred.uid);
    return std::nullopt;
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(fd), &uid, &gid) == 0) return std::uint32_t(uid);
    return std::nullopt;
#endif
#else
    Q_UNUSED(fd);
    return std::nullopt;
#endif
}

QByteArray makeIpcFrame(IpcFrameType type, const QByteArray& payload) {
    QByteArray frame;
    frame.reserve(payload.size() + 1);
    frame.append(char(type));
    frame.append(payload);
    return frame;
}

// The socket thread's half: owns the server, the peer and the decoder, and
// posts what it reads to the layer on the owner's thread in batches.
class NativeIpcLib::SocketSide final : public QObject {
public:
    explicit SocketSide(NativeIpcLib* owner) : owner_(owner) {
        spareTimer_.setSingleShot(true);
        spareTimer_.setInterval(std::chrono::seconds(3));
        connect(&spareTimer_, &QTimer::timeout, this, [this] { decoder_.dropSpare(); });
    }

    // Set here before the connected frame is posted and cleared before the
    // disconnected one, so the owner's thread sees it agree with the frames.
    std::atomic<bool> peerUp{false};

    // Each of these runs on the socket thread.
    std::optional<QString> listen(const QString& pipeName, std::uint64_t session) {
        session_ = session;
        auto* server = new QLocalServer(this);
        // Owner-only socket; on POSIX the folder is owner-only as well.
        server->setSocketOptions(QLocalServer::UserAccessOption);
        // A socket file left by a crashed run would block listen(); the folder
        // is ours alone, so nobody else can have put it there.
        QLocalServer::removeServer(pipeName);
        if (!server->listen(pipeName)) {
            const auto reason = server->errorString();
            delete server;
            return reason;
        }
        server_ = server;
        connect(server_, &QLocalServer::newConnection, this, &SocketSide::onNewConnection);
        return std::nullopt;
    }

    // Closes the server and drops the peer without telling the owner, who
    // has moved on; says whether there was a peer.
    bool stop() {
        std::vector<Inbound> ignored;
        const bool hadPeer = dropPeer(ignored);
        if (server_) {
            server_->disconnect(this);
            server_->close();
            delete server_;
            server_ = nullptr;
        }
        return hadPeer;
    }

    void write(std::uint64_t session, const QByteArray& message) {
        if (session != session_ || !peer_) return;  // the peer it was meant for is gone
        char header[4];
        qToBigEndian<quint32>(quint32(message.size()), header);
        if (peer_->write(header, 4) != 4 || peer_->write(message) != message.size()) {
            post({{IpcFrameType::error, "write failed: " + peer_->errorString().toUtf8()}});
        }
    }

private:
    void post(std::vector<Inbound> batch) {
        if (batch.empty()) return;
        // Dropped with the owner if it goes first; the owner joins this
        // thread before it goes, so the pointer is never stale here.
        QMetaObject::invokeMethod(
            owner_,
            [owner = owner_, session = session_, batch = std::move(batch)]() mutable {
                owner->deliver(session, batch);
            },
            Qt::QueuedConnection);
    }

    void onNewConnection() {
        std::vector<Inbound> batch;
        while (server_ && server_->hasPendingConnections()) {
            QLocalSocket* socket = server_->nextPendingConnection();
            if (!socket) break;
            QByteArray refusal;
            if (peer_) refusal = "a second peer was refused";
#ifdef Q_OS_UNIX
            if (refusal.isEmpty()) {
                const auto uid = localPeerUid(socket->socketDescriptor());
                if (!uid) {
                    refusal = "peer refused: its user cannot be read";
                } else if (*uid != std::uint32_t(::geteuid())) {
                    refusal = "peer of user " + QByteArray::number(uint(*uid)) + " refused";
                }
            }
#endif
            if (!refusal.isEmpty()) {
                socket->abort();
                socket->deleteLater();
                batch.push_back({IpcFrameType::error, refusal});
                continue;
            }
            peer_ = socket;
            decoder_ = FrameDecoder();
            decoder_.keepSpare(true);
            peerUp = true;
            connect(socket, &QLocalSocket::readyRead, this, &SocketSide::onReadyRead);
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                if (peer_ != socket) return;
                onReadyRead();  // what arrived before the close still counts
                std::vector<Inbound> gone;
                dropPeer(gone);
                post(std::move(gone));
            });
            batch.push_back({IpcFrameType::connected, {}});
            if (socket->bytesAvailable() > 0) read(batch);
        }
        post(std::move(batch));
    }

    void onReadyRead() {
        std::vector<Inbound> batch;
        read(batch);
        post(std::move(batch));
    }

    void read(std::vector<Inbound>& batch) {
        if (!peer_) return;
        for (auto& message : decoder_.readFrom(*peer_)) {
            // A large answer's buffer is kept for the next one of a burst,
            // and let go once the burst is over.
            if (message.size() >= FrameDecoder::kPrefaultSize) spareTimer_.start();
            batch.push_back({IpcFrameType::data, std::move(message)});
        }
        if (decoder_.hasError()) {
            batch.push_back({IpcFrameType::error, *decoder_.error()});
            dropPeer(batch);
        }
    }

    bool dropPeer(std::vector<Inbound>& batch) {
        QLocalSocket* socket = peer_;
        if (!socket) return false;
        peer_ = nullptr;
        peerUp = false;
        socket->disconnect(this);
        socket->abort();
        // Also when called from one of the socket's own signals.
        socket->deleteLater();
        decoder_ = FrameDecoder();
        batch.push_back({IpcFrameType::disconnected, {}});
        return true;
    }

    NativeIpcLib* const owner_;
    std::uint64_t session_ = 0;
    QLocalServer* server_ = nullptr;
    QPointer<QLocalSocket> peer_;
    FrameDecoder decoder_;
    QTimer spareTimer_{this};
};

NativeIpcLib::NativeIpcLib(QObject* parent) : QObject(parent) {}

bool NativeIpcLib::hasPeer() const {
    return side_ && side_->peerUp;
}

NativeIpcLib::~NativeIpcLib() {
    if (!thread_) return;
    // The socket and the server end on their own thread, before it stops.
    QMetaObject::invokeMethod(side_, [side = side_] { side->stop(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;  // side_ went with the thread's end
}

void NativeIpcLib::init(std::uint32_t expectedHash) {
    if (initialised_) throw IpcStateError("IPC layer is already initialised");
    if (expectedHash != contentHash()) {
        throw IpcStateError("IPC layer content hash " + std::to_string(contentHash()) +
                            " does not match the expected " + std::to_string(expectedHash));
    }
    initialised_ = true;
}

void NativeIpcLib::requireInit() const {
    if (!initialised_) throw IpcStateError("IPC layer is not initialised");
}

void NativeIpcLib::startThread() {
    if (thread_) return;
    thread_ = new QThread();
    thread_->setObjectName(QStringLiteral("ipc socket"));
    side_ = new SocketSide(this);
    side_->moveToThread(thread_);
    // Deleted as the thread ends, on that thread, with whatever it still owns.
    connect(thread_, &QThread::finished, side_, &QObject::deleteLater);
    thread_->start();
}

std::shared_ptr<IpcFrameStream> NativeIpcLib::restartIpcServer(const QString& pipeName) {
    requireInit();
    stopIpcServer();
    startThread();

    std::optional<QString> failure;
    QMetaObject::invokeMethod(
        side_, [&, side = side_, session = session_] { failure = side->listen(pipeName, session); },
        Qt::BlockingQueuedConnection);
    if (failure) throw IpcError("cannot listen on " + pipeName.toStdString() + ": " + failure->toStdString());

    stream_ = std::make_shared<IpcFrameStream>();
    // Queued, so the caller can subscribe before the first frame.
    QMetaObject::invokeMethod(
        stream_.get(), [stream = stream_.get()] { emit stream->frame(makeIpcFrame(IpcFrameType::ready)); },
        Qt::QueuedConnection);
    return stream_;
}

QFuture<void> NativeIpcLib::sendIpcMessage(const QByteArray& message) {
    requireInit();
    if (quint64(message.size()) > kMaxFrameSize) {
        return failed(QStringLiteral("message of %1 bytes exceeds the limit").arg(message.size()));
    }
    if (!hasPeer()) return failed(QStringLiteral("no peer connected"));
    // Shared with the socket thread, not copied; written there in order.
    QMetaObject::invokeMethod(
        side_, [side = side_, session = session_, message] { side->write(session, message); },
        Qt::QueuedConnection);
    return QtFuture::makeReadyFuture();
}

QFuture<void> NativeIpcLib::stopIpcServer() {
    requireInit();
    ++session_;
    inbox_.clear();
    bool hadPeer = false;
    if (side_) {
        QMetaObject::invokeMethod(side_, [&, side = side_] { hadPeer = side->stop(); },
                                  Qt::BlockingQueuedConnection);
    }
    // Whoever still listens hears of the peer's end before the stream goes.
    if (auto stream = std::exchange(stream_, nullptr); stream && hadPeer) {
        emit stream->frame(makeIpcFrame(IpcFrameType::disconnected));
    }
    return QtFuture::makeReadyFuture();
}

void NativeIpcLib::deliver(std::uint64_t session, std::vector<Inbound>& batch) {
    if (session != session_) return;
    for (auto& event : batch) inbox_.push_back(std::move(event));
    if (delivering_) return;  // the outer call goes on with these
    delivering_ = true;
    const auto done = qScopeGuard([this] { delivering_ = false; });
    // A handler may stop or restart the server, which empties the inbox.
    while (!inbox_.empty() && stream_) {
        const Inbound event = std::move(inbox_.front());
        inbox_.pop_front();
        const auto stream = stream_;
        if (event.type == IpcFrameType::data) {
            emit stream->message(event.payload);
        } else {
            emit stream->frame(makeIpcFrame(event.type, event.payload));
        }
    }
}

NativeIpcLib& nativeIpcLib() {
    static auto* instance = new NativeIpcLib();
    return *instance;
}

QString ipcSocketDir() {
    QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir;
    if (!base.isEmpty() && QDir::isAbsolutePath(base) && QFileInfo(base).isDir()) {
        dir = QDir(base).filePath(QStringLiteral("tessarin"));
    } else {
        dir = AppPath::join(appPath().homeDirPath(), QStringLiteral("run"));
    }
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        // The home may not exist yet: make the parents, then the folder.
        QDir().mkpath(QFileInfo(dir).absolutePath());
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            throw IpcError("cannot create the socket folder " + dir.toStdString());
        }
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw IpcError("socket folder " + dir.toStdString() + " is not a folder");
    }
    if (st.st_uid != ::geteuid()) {
        throw IpcError("socket folder " + dir.toStdString() + " belongs to another user");
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        throw IpcError("cannot restrict the socket folder " + dir.toStdString());
    }
#else
    QDir().mkpath(dir);
#endif
    return dir;
}

QString windowsPipeName() {
    static const QString name = [] {
        const auto n = QString::number(QRandomGenerator::global()->bounded(10000));
#ifdef Q_OS_WIN
        return QStringLiteral("\\\\.\\pipe\\MoravelCore_") + n;
#else
        return QDir(ipcSocketDir()).filePath(QStringLiteral("MoravelCore_") + n);
#endif
    }();
    return name;
}

}  // namespace tessarin
