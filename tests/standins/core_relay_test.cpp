// The core stand-in's mixed port: CONNECT and absolute-form requests to
// loopback destinations are relayed and tracked; anything else is refused.
#include "core_harness.h"
#include "support/test_support.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessarin::test {
namespace {

// Echoes what it is sent and keeps each connection until the peer ends it.
class RelayEchoServer {
public:
    RelayEchoServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++open_;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->write(socket->readAll()); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    --open_;
                    socket->deleteLater();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    int open() const { return open_; }

private:
    QTcpServer server_;
    int open_ = 0;
};

quint16 relayFreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

Json relayDecoded(const Json& reply) {
    if (!reply.contains("data") || !reply["data"].is_string()) return Json();
    return Json::parse(reply["data"].get<std::string>(), nullptr, false);
}

class CoreRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(core.connected());
        core.initialise();
        mixedPort = relayFreePort();
        core.writeConfig("mixed-port: " + std::to_string(mixedPort) +
                         "\n"
                         "proxies: []\n"
                         "proxy-groups:\n"
                         "  - {name: Out, type: select, proxies: [DIRECT]}\n"
                         "rules:\n"
                         "  - DOMAIN,localhost,Out\n"
                         "  - IP-CIDR,127.0.0.0/8,DIRECT\n"
                         "  - MATCH,DIRECT\n");
        ASSERT_EQ(core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}})["data"], "");
        ASSERT_EQ(core.call("startListener")["data"], true);
    }
    void TearDown() override { clients.clear(); }

    // A client of the mixed port that sent `request`; waits for the answer's head.
    QTcpSocket* send(const QByteArray& request) {
        clients.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket* client = clients.back().get();
        client->connectToHost(QHostAddress::LocalHost, mixedPort);
        if (!waitUntil([&] { return client->state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(5))) return client;
        client->write(request);
        received[client].clear();
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client] { received[client] += client->readAll(); });
        waitUntil([&] { return received[client].contains("\r\n\r\n"); }, std::chrono::seconds(5));
        return client;
    }
    QByteArray status(QTcpSocket* client) { return received[client].split('\r').value(0); }
    Json connections() { return relayDecoded(core.call("getConnections"))["connections"]; }
    bool ended(QTcpSocket* client) {
        return waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; }, std::chrono::seconds(5));
    }

    CoreHarness core;
    quint16 mixedPort = 0;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::map<QTcpSocket*, QByteArray> received;
};

TEST_F(CoreRelayTest, AConnectAndAGetAreRelayedListedAndCounted) {
    RelayEchoServer echo;
    const QByteArray target = "localhost:" + QByteArray::number(echo.port());
    QTcpSocket* tunnel = send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    EXPECT_EQ(status(tunnel), "HTTP/1.1 200 Connection established");
    received[tunnel].clear();
    tunnel->write("hello relay");
    ASSERT_TRUE(waitUntil([&] { return received[tunnel] == "hello relay"; }, std::chrono::seconds(5)));

    const Json list = connections();
    ASSERT_EQ(list.size(), 1u) << list;
    const Json& c = list[0];
    EXPECT_EQ(c["metadata"]["host"], "localhost");
    EXPECT_EQ(c["metadata"]["destinationIP"], "127.0.0.1");
    EXPECT_EQ(c["metadata"]["destinationPort"], std::to_string(echo.port()));
    EXPECT_EQ(c["metadata"]["network"], "tcp");
    EXPECT_EQ(c["rule"], "Domain");
    EXPECT_EQ(c["rulePayload"], "localhost");
    EXPECT_EQ(c["chains"], Json::array({"DIRECT", "Out"}));  // the group's choice, last hop first
    EXPECT_EQ(c["upload"], 11);
    EXPECT_EQ(c["download"], 11);
    ASSERT_TRUE(core.waitForEvent("request"));
    EXPECT_EQ(core.eventsOf("request")[0]["id"], c["id"]);

    // An absolute-form GET goes out in origin form and its answer comes back.
    TinyHttpServer web;
    web.serve("/page", "served body");
    const QByteArray url = web.url("/page").toLatin1();
    const QByteArray host = url.mid(7, url.indexOf('/', 7) - 7);
    const QByteArray get = "GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    // What goes on to the server, and is counted: the request in origin form.
    const QByteArray sent = "GET /page HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    QTcpSocket* plain = send(get);
    EXPECT_EQ(status(plain), "HTTP/1.1 200 X");
    ASSERT_TRUE(waitUntil([&] { return received[plain].endsWith("served body"); }, std::chrono::seconds(5)));
    ASSERT_TRUE(core.waitForEvent("request", 2));
    const Json second = core.eventsOf("request")[1];
    EXPECT_EQ(second["rule"], "IPCIDR");
    EXPECT_EQ(second["rulePayload"], "127.0.0.0/8");
    EXPECT_EQ(second["chains"], Json::array({"DIRECT"}));
    EXPECT_TRUE(ended(plain));  // the relay ends with its server

    const Json total = relayDecoded(core.call("getTotalTraffic", false));
    EXPECT_EQ(total["up"], 11 + sent.size());
    EXPECT_EQ(total["down"], 11 + received[plain].size());
    EXPECT_EQ(relayDecoded(core.call("getTraffic", false)), total);  // the first sample holds everything so far
    EXPECT_EQ(relayDecoded(core.call("getTraffic", false)), (Json{{"up", 0}, {"down", 0}}));
}

TEST_F(CoreRelayTest, EachRelayedConnectionIsLoggedWithItsRuleAndWayOutWhileLogsAreOn) {
    RelayEchoServer echo;
    const QByteArray target = "localhost:" + QByteArray::number(echo.port());
    // Logs off: the connection is reported, nothing is logged.
    QTcpSocket* quiet = send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    EXPECT_EQ(status(quiet), "HTTP/1.1 200 Connection established");
    ASSERT_TRUE(core.waitForEvent("request"));
    EXPECT_TRUE(core.eventsOf("log").empty());

    core.call("startLog");
    QTcpSocket* tunnel = send("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    EXPECT_EQ(status(tunnel), "HTTP/1.1 200 Connection established");
    ASSERT_TRUE(core.waitForEvent("log"));
    const Json line = core.eventsOf("log").back();
    EXPECT_EQ(line["LogLevel"], "info");
    const std::string payload = line["Payload"].get<std::string>();
    const std::string source = "[TCP] 127.0.0.1:" + std::to_string(tunnel->localPort()) + " --> ";
    EXPECT_EQ(payload, source + target.toStdString() + " match Domain(localhost) using Out[DIRECT]");

    // A rule straight to DIRECT names no group.
    TinyHttpServer web;
    web.serve("/page", "served body");
    const QByteArray url = web.url("/page").toLatin1();
    const QByteArray host = url.mid(7, url.indexOf('/', 7) - 7);
    (void)send("GET " + url + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    ASSERT_TRUE(core.waitForEvent("log", 2));
    const std::string second = core.eventsOf("log").back()["Payload"].get<std::string>();
    EXPECT_NE(second.find(" match IPCIDR(127.0.0.0/8) using DIRECT"), std::string::npos) << second;
}

// A rule whose target is DIRECT in another letter case runs as DIRECT.
TEST_F(CoreRelayTest, ATargetInAnotherCaseRunsAsTheBuiltInOne) {
    core.writeConfig("mixed-port: " + std::to_string(mixedPort) + "\nproxies: []\nrules:\n  - IP-CIDR,127.0.0.0/8,direct\n");
    ASSERT_EQ(core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}})["data"], "");
    RelayEchoServer echo;
    QTcpSocket* tunnel = send("CONNECT 127.0.0.1:" + QByteArray::number(echo.port()) + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(status(tunnel), "HTTP/1.1 200 Connection established");
    const Json list = connections();
    ASSERT_EQ(list.size(), 1u) << list;
    EXPECT_EQ(list[0]["rule"], "IPCIDR");
    EXPECT_EQ(list[0]["chains"], Json::array({"DIRECT"}));
}

// A mixed port that cannot be opened is a failed start, not a success.
TEST(CoreListener, APortThatCannotBeOpenedIsReportedAsAFailure) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const quint16 port = taken.serverPort();
    CoreHarness core;
    ASSERT_TRUE(core.connected());
    core.initialise();
    core.writeConfig("mixed-port: " + std::to_string(port) + "\nproxies: []\nrules:\n  - MATCH,DIRECT\n");
    ASSERT_EQ(core.callWith("setupConfig", {{"selected-map", Json::object()}, {"test-url", ""}})["data"], "");
    const Json refused = core.call("startListener");
    EXPECT_EQ(refused["data"], false);
    EXPECT_EQ(refused["code"], -1);
    // Once the port is free the same call opens it.
    taken.close();
    const Json opened = core.call("startListener");
    EXPECT_EQ(opened["data"], true);
    EXPECT_EQ(opened["code"], 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(client.waitForConnected(5000));
}

TEST_F(CoreRelayTest, DestinationsOffLoopbackAreRefusedAndNothingIsTracked) {
    for (const QByteArray& request : {
             QByteArray("CONNECT 10.1.2.3:443 HTTP/1.1\r\n\r\n"),
             QByteArray("CONNECT example.com:443 HTTP/1.1\r\n\r\n"),
             QByteArray("GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n\r\n"),
             QByteArray("GET http://192.168.1.1:8080/x HTTP/1.1\r\n\r\n"),
             QByteArray("CONNECT [::1]:80 HTTP/1.1\r\n\r\n"),
         }) {
        SCOPED_TRACE(request.toStdString());
        QTcpSocket* client = send(request);
        EXPECT_EQ(status(client), "HTTP/1.1 403 Forbidden");
        EXPECT_TRUE(ended(client));
    }
    EXPECT_TRUE(connections().empty());
    EXPECT_TRUE(core.eventsOf("request").empty());
    EXPECT_EQ(relayDecoded(core.call("getTotalTraffic", false)), (Json{{"up", 0}, {"down", 0}}));
}

TEST_F(CoreRelayTest, ClosingOneOrAllEndsTheRelaysAndTheLimitRefusesOneMore) {
    RelayEchoServer echo;
    const QByteArray connect = "CONNECT 127.0.0.1:" + QByteArray::number(echo.port()) + " HTTP/1.1\r\n\r\n";
    std::vector<QTcpSocket*> tunnels;
    for (int i = 0; i < 256; ++i) tunnels.push_back(send(connect));
    for (auto* t : tunnels) ASSERT_EQ(status(t), "HTTP/1.1 200 Connection established");
    ASSERT_TRUE(waitUntil([&] { return echo.open() == 256; }, std::chrono::seconds(5)));
    // The 257th is refused while 256 are open.
    QTcpSocket* extra = send(connect);
    EXPECT_EQ(status(extra), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(ended(extra));

    Json list = connections();
    ASSERT_EQ(list.size(), 256u);
    EXPECT_EQ(core.call("closeConnection", Json("no such id"))["data"], false);
    EXPECT_EQ(core.call("closeConnection", list[0]["id"])["data"], true);
    ASSERT_TRUE(waitUntil([&] { return echo.open() == 255; }, std::chrono::seconds(5)));
    EXPECT_EQ(connections().size(), 255u);
    EXPECT_EQ(status(send(connect)), "HTTP/1.1 200 Connection established");  // room for one again

    EXPECT_EQ(core.call("closeConnections")["data"], true);
    ASSERT_TRUE(waitUntil([&] { return echo.open() == 0; }, std::chrono::seconds(5)));
    for (auto* t : tunnels) EXPECT_TRUE(ended(t));
    EXPECT_TRUE(connections().empty());
}

}  // namespace
}  // namespace tessarin::test
