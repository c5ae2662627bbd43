#include "helper_server.h"

#include "platform/file_digest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <arpa/inet.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin::helper {

namespace {

HttpAnswer refuse(int status, const QString& reason) {
    QTextStream(stderr) << "tessarinHelperService: " << reason << Qt::endl;
    return {status, "text/plain", reason.toUtf8(), {}};
}

HttpAnswer answeredOk() { return {200, {}, {}, {}}; }

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// "0100007F:1F90" of the socket table: the address as the kernel holds it
// (network order, printed as a native number) and the port.
bool sameEndpoint(const QByteArray& field, quint32 address, quint16 port) {
    const QList<QByteArray> parts = field.split(':');
    if (parts.size() != 2) return false;
    bool addressOk = false, portOk = false;
    const quint32 shown = parts[0].toUInt(&addressOk, 16);
    const uint shownPort = parts[1].toUInt(&portOk, 16);
    return addressOk && portOk && shown == htonl(address) && shownPort == port;
}

}  // namespace

std::optional<uid_t> loopbackPeerUid(const QHostAddress& peer, quint16 peerPort, quint16 localPort) {
    bool isV4 = false;
    const quint32 address = peer.toIPv4Address(&isV4);
    if (!isV4 || !peer.isLoopback()) return std::nullopt;
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return std::nullopt;
    // The peer's own socket: its local end is the peer, its remote end us.
    // Both ends are on 127.0.0.1 here, so the listening side's address is
    // the same loopback address.
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8) continue;
        if (!sameEndpoint(fields[1], address, peerPort) || !sameEndpoint(fields[2], address, localPort)) continue;
        bool uidOk = false;
        const uint uid = fields[7].toUInt(&uidOk);
        if (uidOk) return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

LoopbackHttpServer::Limits HelperServer::defaultLimits() {
    LoopbackHttpServer::Limits limits;
    limits.maxConnections = 16;
    limits.maxHeaderBytes = 8 * 1024;
    limits.maxBodyBytes = 64 * 1024;
    limits.requestDeadline = std::chrono::seconds(10);
    limits.idle = std::chrono::seconds(5);
    return limits;
}

HelperServer::HelperServer(PinnedCore core, uid_t owner, LoopbackHttpServer::Limits limits, QObject* parent)
    : QObject(parent),
      core_(std::move(core)),
      owner_(owner),
      server_(
          limits, [this](const HttpRequestHead& head) { return checkHead(head); },
          [this](const HttpRequestHead& head, const QByteArray& body) { return handle(head, body); }) {}

HelperServer::~HelperServer() { stop(); }

quint16 HelperServer::listen(quint16 port) { return server_.listen(port) ? server_.port() : 0; }

std::optional<HttpAnswer> HelperServer::checkHead(const HttpRequestHead& head) const {
    // Only this address by its number: a name that resolves here (DNS
    // rebinding) would let a web page read the answers.
    const QList<QByteArray> hosts = head.values("Host");
    if (hosts.size() != 1 || hosts.front() != "127.0.0.1:" + QByteArray::number(server_.port()))
        return refuse(421, QStringLiteral("refused a request for another host"));
    // Browsers send Origin with every cross-site POST; the application never does.
    if (!head.values("Origin").isEmpty()) return refuse(403, QStringLiteral("refused a request from a web page"));
    const std::optional<uid_t> peer = loopbackPeerUid(head.peerAddress, head.peerPort, head.localPort);
    if (!peer || *peer != owner_)
        return refuse(403, QStringLiteral("refused a request from a process of another user"));

    const QByteArray target = head.target;
    const bool post = head.method == "POST";
    if (target == "/ping") {
        if (head.method != "GET") return refuse(405, QStringLiteral("/ping takes GET"));
        return HttpAnswer{200, "text/plain", core_.sha256.toLatin1(), {}};
    }
    if (target != "/start" && target != "/stop") return refuse(404, QStringLiteral("no such endpoint"));
    if (!post) return refuse(405, QString::fromLatin1(target) + QStringLiteral(" takes POST"));
    // Only JSON: a page may post plain text without asking first, never JSON.
    const QList<QByteArray> types = head.values("Content-Type");
    const QByteArray type = types.size() == 1 ? types.front().split(';').front().trimmed().toLower() : QByteArray();
    if (type != "application/json") return refuse(415, QStringLiteral("the body must be application/json"));
    return std::nullopt;  // the body, within its cap, is read next
}

HttpAnswer HelperServer::handle(const HttpRequestHead& head, const QByteArray& body) {
    if (head.target == "/start") return start(body);
    return stop();
}

HttpAnswer HelperServer::start(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(400, QStringLiteral("the body is not a JSON object"));
    const QString path = doc.object().value(QStringLiteral("path")).toString();
    const QString arg = doc.object().value(QStringLiteral("arg")).toString();

    // Only the core this service was installed with, unchanged since.
    if (path.isEmpty() || canonical(path).isEmpty() || canonical(path) != canonical(core_.path))
        return refuse(403, QStringLiteral("not the core this service was installed with: ") + path);
    if (sha256HexOfFile(core_.path) != core_.sha256)
        return refuse(403, QStringLiteral("the core file changed since this service was installed"));

    // The pipe is a socket path; the core runs as the user who owns its folder.
    if (arg.isEmpty() || !QDir::isAbsolutePath(arg))
        return refuse(400, QStringLiteral("the argument is not an absolute socket path"));
    struct stat folder {};
    const QByteArray folderPath = QFileInfo(arg).absolutePath().toLocal8Bit();
    if (::stat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return refuse(400, QStringLiteral("the socket's folder does not exist"));
    // The application listens before it asks: the socket must exist and be
    // its owner's, so no caller can aim the core at a path of its choosing.
    struct stat socket {};
    const QByteArray socketPath = arg.toLocal8Bit();
    if (::lstat(socketPath.constData(), &socket) != 0 || !S_ISSOCK(socket.st_mode) || socket.st_uid != folder.st_uid)
        return refuse(400, QStringLiteral("the argument is not a listening socket of the folder's owner"));
    const uid_t self = ::geteuid();
    if (folder.st_uid == 0) return refuse(403, QStringLiteral("refusing to start the core as root"));
    if (self != 0 && folder.st_uid != self)
        return refuse(403, QStringLiteral("the socket's folder belongs to another user"));
    stop();
    child_ = std::make_unique<QProcess>();
    child_->setProgram(core_.path);
    child_->setArguments({arg});
    child_->setProcessChannelMode(QProcess::ForwardedChannels);
    if (self == 0) {
        const uid_t uid = folder.st_uid;
        const gid_t gid = folder.st_gid;
        // The user's own environment basics, not root's.
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
        if (const passwd* user = ::getpwuid(uid)) {
            env.insert(QStringLiteral("HOME"), QString::fromLocal8Bit(user->pw_dir));
            env.insert(QStringLiteral("USER"), QString::fromLocal8Bit(user->pw_name));
            env.insert(QStringLiteral("LOGNAME"), QString::fromLocal8Bit(user->pw_name));
        }
        child_->setProcessEnvironment(env);
        // Runs in the child before exec: only async-signal-safe calls.
        child_->setChildProcessModifier([uid, gid] {
            if (::setgroups(1, &gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(127);
        });
    }
    child_->start();
    if (!child_->waitForStarted(5000)) {
        const QString reason = child_->errorString();
        child_.reset();
        return refuse(500, QStringLiteral("the core did not start: ") + reason);
    }
    return answeredOk();
}

HttpAnswer HelperServer::stop() {
    if (child_ && child_->state() != QProcess::NotRunning) {
        child_->terminate();
        if (!child_->waitForFinished(3000)) {
            child_->kill();
            child_->waitForFinished(3000);
        }
    }
    child_.reset();
    return answeredOk();
}

}  // namespace tessarin::helper
