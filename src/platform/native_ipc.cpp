#include "platform/native_ipc.h"

#include "common/app_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QtEndian>

#include <cerrno>
#include <optional>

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

NativeIpcLib::NativeIpcLib(QObject* parent) : QObject(parent) {}

bool NativeIpcLib::hasPeer() const {
    return !peer_.isNull();
}

NativeIpcLib::~NativeIpcLib() {
    if (peer_) {
        peer_->disconnect(this);
        peer_->abort();
        delete peer_.data();
    }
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

std::shared_ptr<IpcFrameStream> NativeIpcLib::restartIpcServer(const QString& pipeName) {
    requireInit();
    stopIpcServer();

    auto* server = new QLocalServer(this);
    // Owner-only socket; on POSIX the folder is owner-only as well.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed run would block listen(); the folder
    // is ours alone, so nobody else can have put it there.
    QLocalServer::removeServer(pipeName);
    if (!server->listen(pipeName)) {
        const auto reason = server->errorString();
        delete server;
        throw IpcError("cannot listen on " + pipeName.toStdString() + ": " + reason.toStdString());
    }
    server_ = server;
    connect(server_, &QLocalServer::newConnection, this, &NativeIpcLib::onNewConnection);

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
    if (!peer_) return failed(QStringLiteral("no peer connected"));
    char header[4];
    qToBigEndian<quint32>(quint32(message.size()), header);
    if (peer_->write(header, 4) != 4 || peer_->write(message) != message.size()) {
        return failed(QStringLiteral("write failed: ") + peer_->errorString());
    }
    return QtFuture::makeReadyFuture();
}

QFuture<void> NativeIpcLib::stopIpcServer() {
    requireInit();
    dropPeer({});
    if (server_) {
        server_->disconnect(this);
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    stream_.reset();
    return QtFuture::makeReadyFuture();
}

void NativeIpcLib::emitFrame(IpcFrameType type, const QByteArray& payload) {
    if (auto stream = stream_) emit stream->frame(makeIpcFrame(type, payload));
}

void NativeIpcLib::onNewConnection() {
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
            emitFrame(IpcFrameType::error, refusal);
            continue;
        }
        peer_ = socket;
        decoder_ = FrameDecoder();
        connect(socket, &QLocalSocket::readyRead, this, &NativeIpcLib::onReadyRead);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (peer_ != socket) return;
            onReadyRead();  // what arrived before the close still counts
            if (peer_ == socket) dropPeer({});
        });
        emitFrame(IpcFrameType::connected);
        if (peer_ == socket && socket->bytesAvailable() > 0) onReadyRead();
    }
}

void NativeIpcLib::onReadyRead() {
    QLocalSocket* socket = peer_;
    if (!socket) return;
    const auto messages = decoder_.readFrom(*socket);
    for (const auto& message : messages) {
        if (auto stream = stream_) emit stream->message(message);
        if (peer_ != socket) return;  // a handler stopped the server
    }
    if (decoder_.hasError()) {
        emitFrame(IpcFrameType::error, *decoder_.error());
        if (peer_ == socket) dropPeer({});
    }
}

void NativeIpcLib::dropPeer(const QByteArray& reason) {
    QLocalSocket* socket = peer_;
    if (!socket) return;
    peer_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    decoder_ = FrameDecoder();
    if (!reason.isEmpty()) emitFrame(IpcFrameType::error, reason);
    emitFrame(IpcFrameType::disconnected);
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
