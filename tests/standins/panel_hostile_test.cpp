#include "panel_fixture.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace tessarin::test {
namespace {

using namespace std::chrono_literals;

// A client in a process of its own that sends a request and then waits for
// ever, until the test kills it. Only system calls after the fork: the test
// process has threads.
pid_t clientThatWaits(quint16 port, const QByteArray& request) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
    const char* data = request.constData();
    for (qsizetype left = request.size(); left > 0;) {
        const ssize_t sent = ::write(fd, data, static_cast<size_t>(left));
        if (sent <= 0) ::_exit(1);
        data += sent;
        left -= sent;
    }
    for (;;) ::pause();
}

void killClient(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Reads until the server closes; false when it keeps the connection past the limit.
bool readUntilClosed(QTcpSocket& socket, QByteArray& text, std::chrono::milliseconds limit) {
    return waitUntil([&] {
        text += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, limit);
}

class PanelHostileTest : public PanelFixture {
protected:
    void SetUp() override {
        panel::PanelOptions options;
        options.idle = 500ms;
        options.maxRequestBytes = 1 << 20;
        start(options);
    }
    quint16 port() const { return static_cast<quint16>(QUrl(server->url()).port()); }
    QByteArray get(const QByteArray& path) const {
        return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port()) + "\r\n\r\n";
    }
};

// A client killed while its answer waits (a delay, a hold) must not take the
// panel down when the answer is due.
TEST_F(PanelHostileTest, SurvivesClientsKilledWhileTheirAnswersWait) {
    panel::RouteScript delayed;
    delayed.delayMs = 200;
    server->script("/guest/comm/config", delayed);
    panel::RouteScript held;
    held.hold = true;
    server->script("/user/info", held);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = server->requests().size();
        const pid_t waiting = clientThatWaits(port(), get("/guest/comm/config"));
        const pid_t holding = clientThatWaits(port(), get("/user/info"));
        ASSERT_GT(waiting, 0);
        ASSERT_GT(holding, 0);
        ASSERT_TRUE(waitUntil([&] { return server->requests().size() == before + 2; }));
        ASSERT_EQ(server->heldCount("/user/info"), 1);
        killClient(waiting);
        killClient(holding);
        // The delayed answer falls due, the held one is let go, now or after
        // the server has noticed the clients are gone.
        if (round % 2 == 0) QCoreApplication::processEvents();
        else waitUntil([] { return false; }, 300ms);
        server->releaseHeld("/user/info");
        waitUntil([] { return false; }, 400ms);
    }
    // Still answering, and the quiet connections of the killed clients are gone.
    EXPECT_TRUE(client->get("/guest/comm/config").ok());
}

// Nothing a peer sends holds the panel's memory or a connection for long: a
// body past the cap is refused as it arrives, a body it cannot parse and a
// silent connection are dropped at the idle limit.
TEST_F(PanelHostileTest, OversizedMalformedAndIdleRequestsEndTheirConnections) {
    QTcpSocket big;
    big.connectToHost(QHostAddress::LocalHost, port());
    ASSERT_TRUE(big.waitForConnected(5000));
    big.write("POST /passport/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: 1073741824\r\n\r\n");
    const QByteArray piece(64 * 1024, 'x');
    qint64 sent = 0;
    QByteArray answer;
    ASSERT_TRUE(waitUntil([&] {
        if (big.state() == QAbstractSocket::ConnectedState && big.bytesToWrite() < 4 * piece.size() &&
            sent < (qint64(64) << 20)) {
            big.write(piece);
            sent += piece.size();
        }
        answer += big.readAll();
        return big.state() == QAbstractSocket::UnconnectedState;
    }, 30s));
    answer += big.readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 ")) << answer.left(200).constData();
    EXPECT_LT(sent, qint64(16) << 20);  // refused near the cap, not after the whole body

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"a malformed chunked body", "POST /passport/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "ZZ-not-a-size\r\n{}\r\n"},
        {"half a head", "GET /guest/comm/config HTTP/1.1\r\nHost: 127"},
        {"nothing at all", ""},
    };
    for (const Case& c : cases) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(socket.waitForConnected(5000)) << c.name;
        socket.write(c.bytes);
        QByteArray text;
        EXPECT_TRUE(readUntilClosed(socket, text, 10s)) << c.name;
    }
    EXPECT_TRUE(client->get("/guest/comm/config").ok());
}

// The database holds subscription tokens: only its owner may read it.
TEST_F(PanelHostileTest, TheDatabaseIsOwnerOnly) {
    struct stat file {};
    ASSERT_EQ(::stat(QDir(dir.path()).filePath(QStringLiteral("panel.sqlite")).toLocal8Bit().constData(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(dir.path().toLocal8Bit().constData(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace tessarin::test
