#include "common/net/loopback_http.h"

#include "support/test_support.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// A blocking loopback connection; -1 when it could not be made. Connecting
// waits through dropped handshakes (a full backlog) up to `patience`.
int connectTo(quint16 port, std::chrono::milliseconds patience) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(patience.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((patience.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// One whole request on a fresh connection, read until the server closes;
// what came back, or why nothing did.
std::string fetch(quint16 port, const std::string& request) {
    const int fd = connectTo(port, 60s);
    if (fd < 0) return std::string("connect: ") + std::strerror(errno);
    std::string answer;
    if (!sendAll(fd, request)) {
        answer = std::string("send: ") + std::strerror(errno);
    } else {
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, static_cast<std::size_t>(n));
        if (n < 0) answer += std::string("recv: ") + std::strerror(errno);
        else if (answer.empty()) answer = "closed without an answer";
    }
    ::close(fd);
    return answer;
}

// Opens a connection, sends the start of a head and never its end, and
// opens the next once this one is gone: by the server's hand (one holder in
// four), or by its own after a short while.
void holdPartialHeads(quint16 port, unsigned seed, const std::atomic<bool>& stop) {
    std::mt19937 random(seed);
    const bool waitsForTheServer = seed % 4 == 0;
    while (!stop) {
        const int fd = connectTo(port, 1s);
        if (fd < 0) continue;
        sendAll(fd, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        const int holdMs = waitsForTheServer ? 60'000 : std::uniform_int_distribution<int>(0, 50)(random);
        for (int held = 0; held < holdMs && !stop; held += 20) {
            pollfd watch{fd, POLLIN, 0};
            if (::poll(&watch, 1, 20) > 0) break;  // closed by the server
        }
        ::close(fd);
    }
}

// Answers "pong" at "/ping".
std::unique_ptr<LoopbackHttpServer> pingServer(LoopbackHttpServer::Limits limits) {
    return std::make_unique<LoopbackHttpServer>(
        limits, [](const HttpRequestHead&) { return std::optional<HttpAnswer>(); },
        [](const HttpRequestHead& head, const QByteArray&) {
            return head.target == "/ping" ? HttpAnswer{200, "text/plain", "pong", {}} : HttpAnswer{404, {}, {}, {}};
        });
}

// However many programs keep opening connections that never finish their
// heads, and however fast they come and go, a client that sends its request
// at once is answered every time; a full slot table only slows it.
TEST(LoopbackHttpServer, AWholeRequestIsAnsweredWhileManyMorePartialHeadsComeAndGo) {
    const struct {
        int cap;
        int holders;
    } cases[] = {{4, 16}, {16, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "cap " << c.cap << ", " << c.holders << " holders");
        LoopbackHttpServer::Limits limits;
        limits.maxConnections = c.cap;
        const auto server = pingServer(limits);
        ASSERT_TRUE(server->listen(0)) << server->errorString().toStdString();
        const quint16 port = server->port();

        std::atomic<bool> stop{false};
        std::vector<std::thread> holders;
        for (int i = 0; i < c.holders; ++i)
            holders.emplace_back(holdPartialHeads, port, static_cast<unsigned>(i), std::cref(stop));
        // The slots fill before the first request goes out.
        ASSERT_TRUE(test::waitUntil([&] { return server->openConnections() == c.cap; }));

        constexpr int kRequests = 5;
        std::vector<std::string> answers;
        std::atomic<bool> done{false};
        std::thread client([&] {
            for (int i = 0; i < kRequests; ++i)
                answers.push_back(fetch(port, "GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            done = true;
        });
        const bool finished = test::waitUntil([&] { return done.load(); }, 5min);
        stop = true;
        // The holders waiting for the server are let go by closing it.
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        client.join();
        server->close();
        for (auto& holder : holders) holder.join();

        EXPECT_TRUE(finished);
        ASSERT_EQ(answers.size(), std::size_t(kRequests));
        for (std::size_t i = 0; i < answers.size(); ++i) {
            EXPECT_TRUE(answers[i].starts_with("HTTP/1.1 200 OK\r\n") && answers[i].ends_with("\r\n\r\npong"))
                << "request " << i << ": \"" << answers[i] << '"';
        }
    }
}

// A peer that leaves just before the server goes: what its leaving left for
// the server to do later goes with the server.
TEST(LoopbackHttpServer, APeerLeavingAsTheServerGoesLeavesNothingBehind) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto server = pingServer({});
        ASSERT_TRUE(server->listen(0));
        QTcpSocket peer;
        peer.connectToHost(QHostAddress::LocalHost, server->port());
        ASSERT_TRUE(test::waitUntil(
            [&] { return peer.state() == QAbstractSocket::ConnectedState && server->openConnections() == 1; }));
        peer.abort();
        std::this_thread::sleep_for(20ms);
        QCoreApplication::processEvents();  // one pass: the server sees the peer gone
        server.reset();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
}

}  // namespace
}  // namespace tessarin
