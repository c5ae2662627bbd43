/*
 * Checks that checkIp asks seven addresses at once, takes the first usable answer and ends cleanly
 * when none is usable or the caller cancels. The addresses lead to one local server that answers a
 * path only if a body is set for it and counts requests, answers and closed connections. Time
 * limits run on a manual clock, so a test first waits for the real sockets to reach a known state
 * and only then advances the time.
 */
#include "core/ip_check.h"

#include "support/test_support.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>

namespace tessarin {
namespace {

// Answers "/1" … "/7" with the body set for that path, or holds the
// connection open when none is set; counts connections closed by the client.
class RouteServer {
public:
    RouteServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    const QByteArray path = head.split(' ').value(1);
                    ++requests;
                    const auto found = answers.find(path);
                    // A path without an entry stays open and silent, while an entry with an empty
                    // body still gets a complete 200 answer with length 0.
                    if (found == answers.end()) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(found->second.size()) + "\r\nConnection: close\r\n\r\n" +
                                  found->second);
                    // Qt sends what is still buffered before it closes, so the answer is not cut
                    // short.
                    socket->disconnectFromHost();
                    ++answered;
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // The signal also fires after the server's own disconnectFromHost, so answered
                    // connections are counted too. Deletion is deferred because the socket is
                    // still emitting.
                    ++closed;
                    socket->deleteLater();
                });
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (int i = 1; i <= 7; ++i)
            out.push_back(QStringLiteral("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(i).toStdString());
        return out;
    }
    std::map<QByteArray, QByteArray> answers;
    int requests = 0;
    int answered = 0;
    int closed = 0;

private:
    QTcpServer server_;
};

class IpCheckTest : public ::testing::Test {
protected:
    ManualScheduler clock;
    Request request{{{}, &clock}};
    RouteServer server;
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();

    // The callback runs once the check has started and before the wait, which is the place to move
    // the clock or cancel.
    Result<IpInfo> run(std::function<void()> meanwhile = {}) {
        auto future = checkIp(request, token, {std::chrono::milliseconds(10'000), server.urls()});
        if (meanwhile) meanwhile();
        EXPECT_TRUE(test::waitFor(future));
        return future.isFinished() ? future.result() : Result<IpInfo>{};
    }
};

TEST_F(IpCheckTest, TheFirstUsableAnswerWinsAndTheRestAreAborted) {
    server.answers["/3"] = R"({"ip":"203.0.113.3","country_code":"DE"})";
    const auto result = run();
    EXPECT_EQ(result, Result<IpInfo>::success({"203.0.113.3", "DE"}));
    // The check cancels the caller's token itself when it has a winner, so a token serves for one
    // check.
    EXPECT_TRUE(token->isCancelled());
    // The six held connections are closed by the client, not left hanging.
    EXPECT_TRUE(test::waitUntil([&] { return server.closed == 7; })) << server.closed;
    EXPECT_EQ(server.answered, 1);
}

TEST_F(IpCheckTest, AllFailingGivesSuccessWithoutData) {
    for (int i = 1; i <= 7; ++i) server.answers["/" + QByteArray::number(i)] = "";
    EXPECT_EQ(run(), Result<IpInfo>{});

    // One body its reader rejects, six that never answer until their limit.
    server.answers.clear();
    server.answers["/5"] = R"({"ip":"203.0.113.5"})";
    token = std::make_shared<CancelToken>();
    test::LogCapture logs;
    const auto result = run([&] {
        // The counters run on from the first half: 7 requests and 7 answers there, then 7 requests
        // and 1 answer here. All requests must be under way before the clock moves, so that each
        // limit is measured from a started request.
        ASSERT_TRUE(test::waitUntil([&] { return server.requests == 7 + 7 && server.answered == 7 + 1; }));
        QCoreApplication::processEvents();
        // 9,999 ms is one short of the 10,000 ms limit; the last millisecond below ends the six
        // silent requests.
        clock.advance(std::chrono::milliseconds(9'999));
        QCoreApplication::processEvents();
        clock.advance(std::chrono::milliseconds(1));
    });
    EXPECT_EQ(result, Result<IpInfo>{});
    EXPECT_TRUE(logs.containsLine("checkIp error "));
}

TEST_F(IpCheckTest, ACancelledTokenGivesCancelled) {
    // Cancelled before the check begins; the second half cancels with requests already on the
    // wire.
    token->cancel();
    EXPECT_EQ(run(), Result<IpInfo>::error("cancelled"));

    token = std::make_shared<CancelToken>();
    EXPECT_EQ(run([&] {
                  ASSERT_TRUE(test::waitUntil([&] { return server.requests >= 6; }));  // Qt opens six at a time per host
                  token->cancel();
              }),
              Result<IpInfo>::error("cancelled"));
}

}  // namespace
}  // namespace tessarin
