#include "platform/file_digest.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin {
namespace {

QString program(const char* name, const char* fallback) {
    const QByteArray dir = qgetenv("TESSARIN_BIN_DIR");
    return dir.isEmpty() ? QString::fromLocal8Bit(fallback) : QDir(QString::fromLocal8Bit(dir)).filePath(name);
}
QString helperProgram() { return program("tessarinHelperService", TESSARIN_HELPER_FALLBACK); }
QString coreProgram() { return program("tessarinCore", TESSARIN_CORE_FALLBACK); }

struct Reply {
    int status = 0;
    QByteArray body;
};

// The real helper on a free loopback port, pinned to a copy of the core in
// a folder of the test, so the test may change that copy.
class HelperServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        corePath_ = dir_.filePath(QStringLiteral("bin/tessarinCore"));
        ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("bin"))));
        ASSERT_TRUE(QFile::copy(coreProgram(), corePath_));
        network_.setProxy(QNetworkProxy::NoProxy);

        helper_.setProgram(helperProgram());
        helper_.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--core"), corePath_});
        helper_.setProcessChannelMode(QProcess::SeparateChannels);
        helper_.start();
        ASSERT_TRUE(helper_.waitForStarted(10000));
        QElapsedTimer timer;
        timer.start();
        while (!helper_.canReadLine() && timer.elapsed() < 10000) helper_.waitForReadyRead(100);
        const QByteArray line = helper_.readLine().trimmed();
        ASSERT_TRUE(line.startsWith("listening ")) << line.constData() << helper_.readAllStandardError().constData();
        port_ = line.mid(10).toUShort();
        ASSERT_NE(port_, 0);
    }

    void TearDown() override {
        if (helper_.state() != QProcess::NotRunning) {
            helper_.terminate();
            if (!helper_.waitForFinished(5000)) helper_.kill();
            helper_.waitForFinished(5000);
        }
    }

    Reply send(const QByteArray& verb, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setTransferTimeout(10000);
        QNetworkReply* reply = network_.sendCustomRequest(request, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return result;
    }

    Reply start(const QString& path, const QString& arg) {
        const QJsonObject body{{QStringLiteral("path"), path}, {QStringLiteral("arg"), arg}};
        return send("POST", QStringLiteral("/start"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    QTemporaryDir dir_;
    QString corePath_;
    QProcess helper_;
    quint16 port_ = 0;
    QNetworkAccessManager network_;
};

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

TEST_F(HelperServiceTest, PingAnswersExactlyThePinnedCoresDigest) {
    const Reply ping = send("GET", QStringLiteral("/ping"));
    EXPECT_EQ(ping.status, 200);
    const QString digest = sha256HexOfFile(corePath_);
    ASSERT_EQ(digest.size(), 64);
    EXPECT_EQ(ping.body, digest.toLatin1());
}

// The user id on the other end of a local socket.
uid_t peerUid(const QLocalSocket& socket) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return static_cast<uid_t>(-1);
    return credentials.uid;
}

TEST_F(HelperServiceTest, StartsThePinnedCoreOnTheSocketAsTheFoldersOwnerAndStopsIt) {
    // The core runs as whoever owns the socket's folder. Run as root, the
    // test gives the folder to an unprivileged user so the core drops to it.
    const QString socketDir = dir_.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(socketDir));
    uid_t owner = ::geteuid();
    if (owner == 0) {
        owner = 65534;
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        ASSERT_TRUE(QFile::setPermissions(dir_.path(), open));
        ASSERT_TRUE(QFile::setPermissions(dir_.filePath(QStringLiteral("bin")), open));
        ASSERT_EQ(::chown(socketDir.toLocal8Bit().constData(), owner, 65534), 0);
    }
    QLocalServer pipe;
    pipe.setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::OtherAccessOption);
    const QString socketPath = QDir(socketDir).filePath(QStringLiteral("core.sock"));
    ASSERT_TRUE(pipe.listen(socketPath));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(socketPath.toLocal8Bit().constData(), owner, 65534), 0);
    }

    const Reply started = start(corePath_, socketPath);
    EXPECT_EQ(started.status, 200);
    EXPECT_TRUE(started.body.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return pipe.hasPendingConnections(); })) << "the core never connected";
    QLocalSocket* core = pipe.nextPendingConnection();
    EXPECT_EQ(peerUid(*core), owner);

    const Reply stopped = send("POST", QStringLiteral("/stop"));
    EXPECT_EQ(stopped.status, 200);
    EXPECT_TRUE(stopped.body.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return core->state() == QLocalSocket::UnconnectedState; })) << "the core still runs";

    // Stopping with nothing running is fine too.
    EXPECT_EQ(send("POST", QStringLiteral("/stop")).status, 200);
}

TEST_F(HelperServiceTest, RefusesAnotherCoreAChangedCoreAndBadArguments) {
    const QString socketPath = dir_.filePath(QStringLiteral("core.sock"));
    struct Case {
        const char* name;
        QString path;
        QString arg;
        int status;
    };
    const Case cases[] = {
        {"another program", coreProgram(), socketPath, 403},
        {"a missing program", dir_.filePath(QStringLiteral("nothing")), socketPath, 403},
        {"a relative socket path", corePath_, QStringLiteral("core.sock"), 400},
        {"a socket in a missing folder", corePath_, dir_.filePath(QStringLiteral("none/core.sock")), 400},
        {"no socket at that path", corePath_, dir_.filePath(QStringLiteral("none.sock")), 400},
    };
    for (const auto& c : cases) {
        const Reply reply = start(c.path, c.arg);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_FALSE(reply.body.isEmpty()) << c.name << ": a refusal says why";
    }
    EXPECT_EQ(send("POST", QStringLiteral("/start"), "not json").status, 400);

    // A listening socket in a folder of root's: the core never runs as
    // root. (Only a test run as root can make such a socket.)
    if (::geteuid() == 0) {
        QTemporaryDir rootOwned;
        QLocalServer pipe;
        const QString rootSocket = rootOwned.filePath(QStringLiteral("core.sock"));
        ASSERT_TRUE(pipe.listen(rootSocket));
        const Reply asRoot = start(corePath_, rootSocket);
        EXPECT_EQ(asRoot.status, 403);
        EXPECT_TRUE(asRoot.body.contains("root")) << asRoot.body.constData();
    }

    // The core file changed after the service was pinned to it.
    QFile core(corePath_);
    ASSERT_TRUE(core.open(QIODevice::Append));
    core.write("tampered");
    core.close();
    const Reply changed = start(corePath_, socketPath);
    EXPECT_EQ(changed.status, 403);
    EXPECT_TRUE(changed.body.contains("changed")) << changed.body.constData();
}

TEST(HelperServiceInstall, WritesTheUnitAndTheCopyThenStartsIt) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // systemctl stands in as a script that records its arguments.
    const QString log = root.filePath(QStringLiteral("systemctl.log"));
    const QString systemctl = root.filePath(QStringLiteral("systemctl"));
    {
        QFile script(systemctl);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString corePath = root.filePath(QStringLiteral("app dir/tessarinCore"));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("app dir"))));
    ASSERT_TRUE(QFile::copy(coreProgram(), corePath));

    const auto runInstall = [&](bool replace) {
        QStringList args{QStringLiteral("--install"), QStringLiteral("--core"), corePath,
                         QStringLiteral("--install-dir"), root.filePath(QStringLiteral("opt/tessarin-helper")),
                         QStringLiteral("--unit-dir"), root.filePath(QStringLiteral("etc/systemd/system")),
                         QStringLiteral("--systemctl"), systemctl};
        if (replace) args << QStringLiteral("--replace");
        QProcess install;
        install.start(helperProgram(), args);
        EXPECT_TRUE(install.waitForFinished(30000));
        EXPECT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
    };
    runInstall(false);

    const QString copy = root.filePath(QStringLiteral("opt/tessarin-helper/tessarinHelperService"));
    EXPECT_EQ(sha256HexOfFile(copy), sha256HexOfFile(helperProgram()));
    EXPECT_TRUE(QFileInfo(copy).isExecutable());
    QFile unit(root.filePath(QStringLiteral("etc/systemd/system/tessarinHelperService.service")));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    // The unit runs the copy, pinned to the core's digest at install time;
    // the blank in the core's folder stays inside one quoted word.
    EXPECT_TRUE(text.contains(QStringLiteral("ExecStart=\"%1\" --core \"%2\" --core-sha256 %3\n")
                                  .arg(copy, corePath, sha256HexOfFile(corePath))))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("WantedBy=multi-user.target")));

    runInstall(true);
    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(calls.readAll()),
              QStringLiteral("daemon-reload\nenable tessarinHelperService.service\nrestart tessarinHelperService.service\n"
                             "stop tessarinHelperService.service\ndaemon-reload\nenable tessarinHelperService.service\n"
                             "restart tessarinHelperService.service\n"));
}

TEST(HelperServiceInstall, FailsWithoutACoreAndInstallsNothing) {
    QTemporaryDir root;
    QProcess install;
    install.start(helperProgram(), {QStringLiteral("--install"), QStringLiteral("--core"),
                                    root.filePath(QStringLiteral("missing")), QStringLiteral("--install-dir"),
                                    root.filePath(QStringLiteral("opt")), QStringLiteral("--unit-dir"),
                                    root.filePath(QStringLiteral("etc")), QStringLiteral("--systemctl"),
                                    QStringLiteral("/bin/false")});
    ASSERT_TRUE(install.waitForFinished(30000));
    EXPECT_NE(install.exitCode(), 0);
    EXPECT_FALSE(install.readAllStandardError().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("opt"))));
}

}  // namespace
}  // namespace tessarin
