#include "helper_server.h"

#include "platform/file_digest.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin::helper {

namespace {

using Status = QHttpServerResponder::StatusCode;

QHttpServerResponse refuse(Status status, const QString& reason) {
    QTextStream(stderr) << "tessarinHelperService: " << reason << Qt::endl;
    return QHttpServerResponse(QByteArrayLiteral("text/plain"), reason.toUtf8(), status);
}

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

}  // namespace

HelperServer::HelperServer(PinnedCore core, QObject* parent) : QObject(parent), core_(std::move(core)) {
    server_.route(QStringLiteral("/ping"), QHttpServerRequest::Method::Get, [this] {
        return QHttpServerResponse(QByteArrayLiteral("text/plain"), core_.sha256.toLatin1());
    });
    server_.route(QStringLiteral("/start"), QHttpServerRequest::Method::Post,
                  [this](const QHttpServerRequest& request) { return start(request.body()); });
    server_.route(QStringLiteral("/stop"), QHttpServerRequest::Method::Post, [this] { return stop(); });
}

HelperServer::~HelperServer() { stop(); }

quint16 HelperServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

QHttpServerResponse HelperServer::start(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(Status::BadRequest, QStringLiteral("the body is not a JSON object"));
    const QString path = doc.object().value(QStringLiteral("path")).toString();
    const QString arg = doc.object().value(QStringLiteral("arg")).toString();

    // Only the core this service was installed with, unchanged since.
    if (path.isEmpty() || canonical(path).isEmpty() || canonical(path) != canonical(core_.path))
        return refuse(Status::Forbidden, QStringLiteral("not the core this service was installed with: ") + path);
    if (sha256HexOfFile(core_.path) != core_.sha256)
        return refuse(Status::Forbidden, QStringLiteral("the core file changed since this service was installed"));

    // The pipe is a socket path; the core runs as the user who owns its folder.
    if (arg.isEmpty() || !QDir::isAbsolutePath(arg))
        return refuse(Status::BadRequest, QStringLiteral("the argument is not an absolute socket path"));
    struct stat folder {};
    const QByteArray folderPath = QFileInfo(arg).absolutePath().toLocal8Bit();
    if (::stat(folderPath.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return refuse(Status::BadRequest, QStringLiteral("the socket's folder does not exist"));
    // The application listens before it asks: the socket must exist and be
    // its owner's, so no caller can aim the core at a path of its choosing.
    struct stat socket {};
    const QByteArray socketPath = arg.toLocal8Bit();
    if (::lstat(socketPath.constData(), &socket) != 0 || !S_ISSOCK(socket.st_mode) || socket.st_uid != folder.st_uid)
        return refuse(Status::BadRequest, QStringLiteral("the argument is not a listening socket of the folder's owner"));
    const uid_t self = ::geteuid();
    if (folder.st_uid == 0)
        return refuse(Status::Forbidden, QStringLiteral("refusing to start the core as root"));
    if (self != 0 && folder.st_uid != self)
        return refuse(Status::Forbidden, QStringLiteral("the socket's folder belongs to another user"));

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
        return refuse(Status::InternalServerError, QStringLiteral("the core did not start: ") + reason);
    }
    return QHttpServerResponse(Status::Ok);
}

QHttpServerResponse HelperServer::stop() {
    if (child_ && child_->state() != QProcess::NotRunning) {
        child_->terminate();
        if (!child_->waitForFinished(3000)) {
            child_->kill();
            child_->waitForFinished(3000);
        }
    }
    child_.reset();
    return QHttpServerResponse(Status::Ok);
}

}  // namespace tessarin::helper
