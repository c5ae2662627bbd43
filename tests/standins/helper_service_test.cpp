/*
 * Drives a real helper process over HTTP on loopback and checks what it answers, whom it answers
 * and what it starts. The fixture launches one helper for each test on a port the system picks,
 * reads that port from the helper's standard output and stops the process in TearDown. Ordinary
 * requests go through send(), start() or HelperServiceClient, and hand-written ones go as raw
 * bytes through rawStatus(). Whatever depends on Qt events, such as a server socket getting a
 * connection, is awaited with waitUntil(). The install tests use no fixture: they run the program
 * to its end with the install and unit folders under a temporary root.
 */
#include "core/helper_client.h"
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
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace tessarin {
namespace {

// An unset and an empty TESSARIN_BIN_DIR count the same: both give the path compiled in as
// fallback. Otherwise name is looked up in that folder, without a check that the file exists.
QString program(const char* name, const char* fallback) {
    const QByteArray dir = qgetenv("TESSARIN_BIN_DIR");
    return dir.isEmpty() ? QString::fromLocal8Bit(fallback) : QDir(QString::fromLocal8Bit(dir)).filePath(name);
}
QString helperProgram() { return program("tessarinHelperService", TESSARIN_HELPER_FALLBACK); }
QString coreProgram() { return program("tessarinCore", TESSARIN_CORE_FALLBACK); }

// A status of 0 means no HTTP answer arrived, for instance after a timeout, because a reply
// without a status attribute converts to 0.
struct Reply {
    int status = 0;
    QByteArray body;
};

// The real helper on a free loopback port, pinned to a copy of the core in
// a folder of the test, so the test may change that copy.
class HelperServiceTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, yet TearDown still runs; end() copes with that
    // because it does nothing for a process that is not running.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        corePath_ = dir_.filePath(QStringLiteral("bin/tessarinCore"));
        ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("bin"))));
        ASSERT_TRUE(QFile::copy(coreProgram(), corePath_));
        // Keeps a proxy configured on the machine from receiving the loopback requests.
        network_.setProxy(QNetworkProxy::NoProxy);
        port_ = launch(helper_, {});
        ASSERT_NE(port_, 0);
    }

    // Starts the helper with the given extra arguments; its port, 0 on failure.
    quint16 launch(QProcess& helper, const QStringList& extra) {
        // Port 0 lets the system choose a free port, so helpers can run side by side; the helper's
        // first output line tells which one it got. The extra arguments come after the common
        // ones, and each helper launched here is pinned to the same corePath_.
        helper.setProgram(helperProgram());
        helper.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--core"),
                                        corePath_} + extra);
        // Standard output must hold nothing but what the helper prints there, as its first line is
        // parsed below; standard error stays apart for the failure message.
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        helper.start();
        if (!helper.waitForStarted(10000)) return 0;
        // Output may arrive in pieces, so the loop waits for a whole line, for about ten seconds
        // at most. If none comes, readLine() returns whatever is there and the prefix check fails.
        QElapsedTimer timer;
        timer.start();
        while (!helper.canReadLine() && timer.elapsed() < 10000) helper.waitForReadyRead(100);
        const QByteArray line = helper.readLine().trimmed();
        EXPECT_TRUE(line.startsWith("listening ")) << line.constData() << helper.readAllStandardError().constData();
        // The prefix "listening " is 10 characters long, so "listening 40123" gives 40123. A rest
        // that is no valid 16-bit number becomes 0, which callers treat as failure.
        return line.startsWith("listening ") ? line.mid(10).toUShort() : 0;
    }

    // Asks the process to end first and kills it only if it is still there after five seconds. The
    // last wait lets QProcess collect the killed process, and returns at once when it has already
    // finished. Tests that launch a second helper must call this themselves, since TearDown only
    // knows helper_.
    static void end(QProcess& helper) {
        if (helper.state() != QProcess::NotRunning) {
            helper.terminate();
            if (!helper.waitForFinished(5000)) helper.kill();
            helper.waitForFinished(5000);
        }
    }

    void TearDown() override { end(helper_); }

    // Makes an asynchronous request look synchronous by running a local event loop until the reply
    // finishes. An error or the ten-second transfer timeout also emits finished, so the loop ends
    // even when the helper stays silent. The JSON content type is set for each verb, GET included.
    Reply send(const QByteArray& verb, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setTransferTimeout(10000);
        QNetworkReply* reply = network_.sendCustomRequest(request, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        // The caller has to release a reply; status and body have been copied into result by now,
        // so nothing refers to it afterwards.
        reply->deleteLater();
        return result;
    }

    // Sends the two fields /start takes: the program to run and the socket path it is to be given.
    Reply start(const QString& path, const QString& arg) {
        const QJsonObject body{{QStringLiteral("path"), path}, {QStringLiteral("arg"), arg}};
        return send("POST", QStringLiteral("/start"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // Declared first and therefore destroyed last, so the folder with the pinned core outlives the
    // helper process object.
    QTemporaryDir dir_;
    QString corePath_;
    QProcess helper_;
    quint16 port_ = 0;
    QNetworkAccessManager network_;
};

// Checks done() before it handles any events, so a condition that already holds returns true at
// once. Between checks it runs pending Qt events, without which sockets and servers in this thread
// would not change state. The limit is tested between rounds, so a slow event handler can stretch
// it a little.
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
    // A SHA-256 digest is 32 bytes, hence 64 hex digits. Checking the length first keeps a failed
    // file read from passing as a match between two empty strings.
    ASSERT_EQ(digest.size(), 64);
    EXPECT_EQ(ping.body, digest.toLatin1());
}

// The user id on the other end of a local socket.
uid_t peerUid(const QLocalSocket& socket) {
    // The kernel records these credentials when the connection is made, so the peer cannot simply
    // claim another user id in what it sends.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return static_cast<uid_t>(-1);
    return credentials.uid;
}

// Follows one core through its life: /start launches it, its connection to the test's own server
// proves that it runs and under which user, and /stop must make that connection close.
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
        // QTemporaryDir creates its folder for its owner alone. Unless others may enter it and
        // bin, the unprivileged user could reach neither the core nor the socket.
        ASSERT_TRUE(QFile::setPermissions(dir_.path(), open));
        ASSERT_TRUE(QFile::setPermissions(dir_.filePath(QStringLiteral("bin")), open));
        ASSERT_EQ(::chown(socketDir.toLocal8Bit().constData(), owner, 65534), 0);
    }
    QLocalServer pipe;
    // These options take effect only when set before listen(). On Linux a connecting process needs
    // write permission on the socket file, and the core may run as a user other than the one that
    // created it.
    pipe.setSocketOptions(QLocalServer::UserAccessOption | QLocalServer::OtherAccessOption);
    const QString socketPath = QDir(socketDir).filePath(QStringLiteral("core.sock"));
    ASSERT_TRUE(pipe.listen(socketPath));
    // The socket file was just created by root, so changing the folder's owner above did not cover
    // it.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(socketPath.toLocal8Bit().constData(), owner, 65534), 0);
    }

    const Reply started = start(corePath_, socketPath);
    EXPECT_EQ(started.status, 200);
    EXPECT_TRUE(started.body.isEmpty());
    // This has to be fatal: without a pending connection nextPendingConnection() returns null, and
    // the next lines use the pointer.
    ASSERT_TRUE(waitUntil([&] { return pipe.hasPendingConnections(); })) << "the core never connected";
    // The server stays the parent of this socket, so the test must not delete it, and pipe has to
    // outlive its use.
    QLocalSocket* core = pipe.nextPendingConnection();
    EXPECT_EQ(peerUid(*core), owner);

    const Reply stopped = send("POST", QStringLiteral("/stop"));
    EXPECT_EQ(stopped.status, 200);
    EXPECT_TRUE(stopped.body.isEmpty());
    // The 200 only says that the request was accepted. The closed connection shows that the core
    // has let go of its socket, which may happen a moment after the answer.
    EXPECT_TRUE(waitUntil([&] { return core->state() == QLocalSocket::UnconnectedState; })) << "the core still runs";

    // Stopping with nothing running is fine too.
    EXPECT_EQ(send("POST", QStringLiteral("/stop")).status, 200);
}

// A wrong or altered program is answered with 403, and a bad socket path or body with 400. Each
// case goes through the same running helper, so a refusal must not keep it from judging the next
// request.
TEST_F(HelperServiceTest, RefusesAnotherCoreAChangedCoreAndBadArguments) {
    // Nothing listens here during this test. The cases that expect 403 with this path therefore
    // also show that the program is judged before the socket: with the right core, an absent
    // socket would give 400.
    const QString socketPath = dir_.filePath(QStringLiteral("core.sock"));
    struct Case {
        const char* name;
        QString path;
        QString arg;
        int status;
    };
    // The first case names the very file corePath_ was copied from. Its bytes are the same and
    // only the path differs, so equal content alone is not enough to be started.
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
    // Appending 8 bytes leaves the path as it was, so only the file's content can give the change
    // away. It alters the test's own copy and not the built core, and comes last because no start
    // can succeed afterwards.
    ASSERT_TRUE(core.open(QIODevice::Append));
    core.write("tampered");
    // Closing flushes the buffered write, so the helper finds the longer file when the next
    // request arrives.
    core.close();
    const Reply changed = start(corePath_, socketPath);
    EXPECT_EQ(changed.status, 403);
    EXPECT_TRUE(changed.body.contains("changed")) << changed.body.constData();
}

// Bytes as they are, for requests the application would never make; the
// status of the answer, 0 when the helper closed without one.
int rawStatus(quint16 port, const QByteArray& bytes, int timeoutMs = 10000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A failed connection gives -1, which keeps it apart from 0, a connection that brought no HTTP
    // answer.
    if (!socket.waitForConnected(5000)) return -1;
    socket.write(bytes);
    QByteArray text;
    QElapsedTimer timer;
    timer.start();
    // Reads until the helper closes the connection, since the answer may come in several pieces.
    // If the helper kept it open, the loop would run for the full timeoutMs before the status is
    // looked at.
    while (socket.state() != QAbstractSocket::UnconnectedState && timer.elapsed() < timeoutMs) {
        socket.waitForReadyRead(50);
        text += socket.readAll();
    }
    text += socket.readAll();
    // "HTTP/1.1 " takes 9 characters, so "HTTP/1.1 403 Forbidden" yields 403 from the three that
    // follow.
    return text.startsWith("HTTP/1.1 ") ? text.mid(9, 3).toInt() : 0;
}

// What a web page, a rebinding name or a careless client could send never
// reaches the core: each is refused from its head alone.
TEST_F(HelperServiceTest, RefusesWhatAWebPageCouldSend) {
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";
    const QByteArray json = "Content-Type: application/json\r\n";
    // Works out Content-Length from the body, so "{}" is sent with 2. Each entry in headers must
    // bring its own line end, because the blank line that closes the head is added right after the
    // length.
    const auto post = [&](const QByteArray& path, const QByteArray& headers, const QByteArray& body) {
        return "POST " + path + " HTTP/1.1\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    };
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    // Most entries start from a valid request and spoil one thing, so the status points to the
    // rule that refused it. The last two are valid and must get 200, which shows that the shared
    // host and json parts are not what causes the refusals.
    const std::vector<Case> cases = {
        {"a rebound name", "GET /ping HTTP/1.1\r\nHost: attacker.example:" + QByteArray::number(port_) + "\r\n\r\n",
         421},
        {"no Host", QByteArray("GET /ping HTTP/1.1\r\n\r\n"), 421},
        {"a page's Origin", post("/stop", host + json + "Origin: http://attacker.example\r\n", "{}"), 403},
        {"even our own Origin", post("/stop", host + json + "Origin: http://127.0.0.1\r\n", "{}"), 403},
        {"plain text", post("/stop", host + "Content-Type: text/plain\r\n", "{}"), 415},
        {"a form", post("/start", host + "Content-Type: application/x-www-form-urlencoded\r\n", "a=1"), 415},
        {"no type", post("/stop", host, ""), 415},
        {"chunked", "POST /stop HTTP/1.1\r\n" + host + json + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         411},
        // Declared, never sent: answered from the head alone.
        {"1 MiB body", "POST /start HTTP/1.1\r\n" + host + json + "Content-Length: 1048576\r\n\r\n", 413},
        {"a GET of /stop", "GET /stop HTTP/1.1\r\n" + host + "\r\n", 405},
        {"headers past the cap", "GET /ping HTTP/1.1\r\n" + host + "X: " + QByteArray(64 * 1024, 'x') + "\r\n\r\n", 431},
        {"the owner's ping", "GET /ping HTTP/1.1\r\n" + host + "\r\n", 200},
        {"the owner's stop", post("/stop", host + json, "{}"), 200},
    };
    for (const Case& c : cases) EXPECT_EQ(rawStatus(port_, c.request), c.status) << c.name;
}

// The application's own client sends what the helper asks for.
TEST_F(HelperServiceTest, TheApplicationsClientIsAnswered) {
    HelperServiceClient client(corePath_, port_);
    auto ping = client.ping();
    // A wait that fails ends the test here, before result() is asked for an answer that has not
    // arrived.
    ASSERT_TRUE(waitUntil([&] { return ping.isFinished(); }));
    EXPECT_TRUE(ping.result());
    auto stop = client.stopCoreByHelper();
    ASSERT_TRUE(waitUntil([&] { return stop.isFinished(); }));
    EXPECT_TRUE(stop.result());
}

// Only programs of the user the helper was installed for may drive it; the
// peer's user is read from the system's socket table.
TEST_F(HelperServiceTest, APeerOfAnotherUserIsRefused) {
    QProcess other;
    // The test cannot change its own user, so it moves the owner instead: run as user 1000, it
    // tells the helper that the owner is 1001 and becomes the stranger itself.
    const quint16 port = launch(other, {QStringLiteral("--owner-uid"), QString::number(::geteuid() + 1)});
    ASSERT_NE(port, 0);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // Both requests have the same form as the ones the fixture's helper answers with 200, so the
    // 403 comes from the user and not from the request.
    EXPECT_EQ(rawStatus(port, "GET /ping HTTP/1.1\r\n" + host + "\r\n"), 403);
    EXPECT_EQ(rawStatus(port, "POST /stop HTTP/1.1\r\n" + host +
                                  "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"),
              403);
    HelperServiceClient client(corePath_, port);
    auto ping = client.ping();
    ASSERT_TRUE(waitUntil([&] { return ping.isFinished(); }));
    EXPECT_FALSE(ping.result());
    end(other);
}

// A connection that says nothing, or half a request, is dropped.
TEST_F(HelperServiceTest, IdleConnectionsAreDropped) {
    QProcess quick;
    // A short idle limit of 300 ms keeps the test quick; the wait of 8000 ms below leaves ample
    // room on a slow machine.
    const quint16 port = launch(quick, {QStringLiteral("--idle-ms"), QStringLiteral("300")});
    ASSERT_NE(port, 0);
    QTcpSocket silent;
    QTcpSocket half;
    silent.connectToHost(QHostAddress::LocalHost, port);
    half.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(silent.waitForConnected(5000));
    ASSERT_TRUE(half.waitForConnected(5000));
    // The blank line that ends a head is left out, so the helper keeps waiting for more.
    half.write("POST /stop HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n");
    EXPECT_TRUE(waitUntil([&] {
        return silent.state() == QAbstractSocket::UnconnectedState && half.state() == QAbstractSocket::UnconnectedState;
    }, 8000));
    // Dropped without an answer.
    EXPECT_TRUE(silent.readAll().isEmpty());
    EXPECT_TRUE(half.readAll().isEmpty());
    end(quick);
}

// A local program that fills every slot with heads it never finishes loses
// its own oldest one to a newcomer: the application's ping still gets in.
TEST_F(HelperServiceTest, HeldUnfinishedHeadsGiveWayToTheApplicationsPing) {
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";
    // Held by pointer because a QTcpSocket can be neither copied nor moved. The vector also keeps
    // the connections open until the test ends.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 16; ++i) {  // the helper's cap
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, port_);
        ASSERT_TRUE(held.back()->waitForConnected(5000));
        // No blank line follows, so each of these heads stays unfinished and keeps its slot.
        held.back()->write("GET /ping HTTP/1.1\r\n" + host);
        ASSERT_TRUE(held.back()->waitForBytesWritten(5000));
    }
    // Accepted in the order they came, so the ping arrives past the cap.
    HelperServiceClient client(corePath_, port_);
    // This is the 17th connection while 16 are held, so it can only be served if one of them gives
    // way.
    auto ping = client.ping();
    ASSERT_TRUE(waitUntil([&] { return ping.isFinished(); }));
    EXPECT_TRUE(ping.result()) << "the held slots kept the application out";
    // The front socket was connected first and is thus the oldest. The short read wait lets it
    // notice that the helper has closed it.
    EXPECT_TRUE(waitUntil([&] {
        held.front()->waitForReadyRead(10);
        return held.front()->state() == QAbstractSocket::UnconnectedState;
    }, 5000)) << "the oldest unfinished head made room";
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
        // Each call adds one line with its arguments joined by blanks. The file is appended to, so
        // both installs below end up in the same log in the order of their calls.
        script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString corePath = root.filePath(QStringLiteral("app dir/tessarinCore"));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("app dir"))));
    ASSERT_TRUE(QFile::copy(coreProgram(), corePath));

    // Both runs use the same arguments except for --replace. The owner id 1234 is just a
    // recognisable value that must turn up again in the unit file.
    const auto runInstall = [&](bool replace) {
        QStringList args{QStringLiteral("--install"), QStringLiteral("--core"), corePath,
                         QStringLiteral("--install-dir"), root.filePath(QStringLiteral("opt/tessarin-helper")),
                         QStringLiteral("--unit-dir"), root.filePath(QStringLiteral("etc/systemd/system")),
                         QStringLiteral("--systemctl"), systemctl, QStringLiteral("--owner-uid"),
                         QStringLiteral("1234")};
        if (replace) args << QStringLiteral("--replace");
        QProcess install;
        install.start(helperProgram(), args);
        EXPECT_TRUE(install.waitForFinished(30000));
        EXPECT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
    };
    runInstall(false);

    const QString copy = root.filePath(QStringLiteral("opt/tessarin-helper/tessarinHelperService"));
    // Equal digests show that the installed program is a complete copy of the helper that was run.
    EXPECT_EQ(sha256HexOfFile(copy), sha256HexOfFile(helperProgram()));
    EXPECT_TRUE(QFileInfo(copy).isExecutable());
    QFile unit(root.filePath(QStringLiteral("etc/systemd/system/tessarinHelperService.service")));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());
    // The unit runs the copy, pinned to the core's digest at install time;
    // the blank in the core's folder stays inside one quoted word.
    EXPECT_TRUE(text.contains(QStringLiteral("ExecStart=\"%1\" --core \"%2\" --core-sha256 %3 --owner-uid %4\n")
                                  .arg(copy, corePath, sha256HexOfFile(corePath))
                                  .arg(1234)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("WantedBy=multi-user.target")));

    // The second run finds the first one's files in place. Its four calls follow the first run's
    // three in the log, and the stop has to come before the others.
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
    // The core path points to nothing in an empty folder. With /bin/false as systemctl, a run that
    // got as far as the service manager would fail there and leave the real system alone.
    install.start(helperProgram(), {QStringLiteral("--install"), QStringLiteral("--core"),
                                    root.filePath(QStringLiteral("missing")), QStringLiteral("--install-dir"),
                                    root.filePath(QStringLiteral("opt")), QStringLiteral("--unit-dir"),
                                    root.filePath(QStringLiteral("etc")), QStringLiteral("--systemctl"),
                                    QStringLiteral("/bin/false")});
    ASSERT_TRUE(install.waitForFinished(30000));
    EXPECT_NE(install.exitCode(), 0);
    EXPECT_FALSE(install.readAllStandardError().isEmpty());
    // The absent folder shows that the core is checked before anything is created there, so a
    // failed install leaves no half-made copy.
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("opt"))));
}

}  // namespace
}  // namespace tessarin
