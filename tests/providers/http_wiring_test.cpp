/*
 * Checks how HTTP requests pick their route and when the public address is looked up, using real
 * sockets on the loopback interface. In the first half, provider changes reach a process-wide
 * proxy rule, which Qt's proxy lookup and the request client then obey. In the second half, a
 * counter, the init flag and the dashboard's widgets feed a trigger that asks for a debounced
 * check. Timers run on a manual clock, while network answers arrive in real time and have to be
 * waited for.
 */
#include "providers/runtime/http_wiring.h"

#include "providers/app_services.h"
#include "providers/runtime/network_detection.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "support/test_support.h"

#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Answers a request by its target (the path, or the whole address when it
// comes as a proxy request) with the body set for it, and holds the
// connection open for a target without one. Records each request line.
class LoopbackServer {
public:
    LoopbackServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    lines.push_back(head.left(head.indexOf("\r\n")));
                    // The target is the second word of the request line, as in "GET /3 HTTP/1.1".
                    // value(1) gives an empty array when there is none, where at(1) would be out
                    // of range.
                    const auto found = answers.find(head.split(' ').value(1));
                    if (found == answers.end()) return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  QByteArray::number(found->second.size()) + "\r\nConnection: close\r\n\r\n" +
                                  found->second);
                    // disconnectFromHost() closes only after the written bytes have gone out, so
                    // the answer is not cut short.
                    socket->disconnectFromHost();
                });
                // The sockets are children of the server. Deleting them on disconnect frees them
                // early; those held open go with the server.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port, so several servers can run side by side and
        // port() is known once the constructor returns.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    [[nodiscard]] int port() const { return server_.serverPort(); }
    [[nodiscard]] QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }
    std::map<QByteArray, QByteArray> answers;
    std::vector<QByteArray> lines;

private:
    // Declared last and so destroyed first, together with its sockets, while the `answers` and
    // `lines` their handlers use still exist.
    QTcpServer server_;
};

class HttpWiringTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The rule is process-wide: later tests start from a stopped run.
        ProxyRuleFactory::install().setSnapshot(ProxySnapshot{});
    }
    // Asks Qt's application-wide lookup, the way Qt's own network classes do. An empty list would
    // give a default-constructed proxy, whose type is DefaultProxy, so it could not pass for
    // either NoProxy or HttpProxy.
    static QNetworkProxy proxyFor(const char* url) {
        return QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(QUrl(QString::fromUtf8(url)))).value(0);
    }
    void setMixedPort(std::int64_t port) {
        container.holder(patchClashConfigProvider).update([port](PatchClashConfig p) {
            p.mixedPort = port;
            return p;
        });
    }

    StateContainer container;
};

TEST_F(HttpWiringTest, TheProxyRuleFollowsTheRunStateUntilItsOwnerGoes) {
    auto owner = std::make_unique<QObject>();
    ProxyRuleFactory& factory = installHttpOverrides(container, owner.get());
    EXPECT_EQ(&factory, &ProxyRuleFactory::install()) << "one rule for the process";
    EXPECT_EQ(proxyFor("https://example.com/").type(), QNetworkProxy::NoProxy) << "stopped: direct";

    setMixedPort(7893);
    // A run time that is set counts as started. The port alone, set one line earlier, is not
    // enough to proxy.
    container.holder(runTimeProvider).setState(1000);
    const QNetworkProxy started = proxyFor("https://example.com/sub");
    EXPECT_EQ(started.type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(started.hostName(), "127.0.0.1") << "the loopback address, never a name lookup";
    EXPECT_EQ(started.port(), 7893);
    EXPECT_EQ(proxyFor("http://127.0.0.1:47890/ping").type(), QNetworkProxy::NoProxy);

    container.holder(excludeSSIDsProvider).setState({"cafe"});
    // Being on an excluded network suspends the proxy without stopping the run; leaving it brings
    // the proxy back with no other change.
    container.holder(currentSSIDProvider).setState(std::string("cafe"));
    EXPECT_EQ(proxyFor("https://example.com/").type(), QNetworkProxy::NoProxy) << "suspended: direct";
    container.holder(currentSSIDProvider).setState(std::nullopt);
    EXPECT_EQ(proxyFor("https://example.com/").type(), QNetworkProxy::HttpProxy);

    // The listeners end with the owner, but the rule keeps its last snapshot. That is why port
    // 7893 still answers after the setting moved to 7894, and why TearDown resets the rule.
    owner.reset();
    setMixedPort(7894);
    EXPECT_EQ(proxyFor("https://example.com/").port(), 7893) << "no listener after its owner";
}

// "localhost" is proxied while started (only the literal 127.0.0.1 is not),
// which Qt's own application-wide lookup would never do.
TEST_F(HttpWiringTest, RequestsGoThroughTheMixedPortWhileStartedAndLoopbackStaysDirect) {
    LoopbackServer proxy;
    LoopbackServer direct;
    // A proxied request names the whole address in its first line, so that is the key here.
    // Nothing has to listen on port 9, because the proxy server answers by itself.
    proxy.answers["http://localhost:9/through"] = "proxied";
    direct.answers["/direct"] = "direct";

    QObject owner;
    installHttpOverrides(container, &owner);
    setMixedPort(proxy.port());
    container.holder(runTimeProvider).setState(1000);

    ManualScheduler clock;
    Request request{{{}, &clock}};
    auto through = request.get(request.defaultClient(), QStringLiteral("http://localhost:9/through"), {});
    ASSERT_TRUE(test::waitFor(through));
    EXPECT_EQ(through.result().body, "proxied");
    EXPECT_EQ(proxy.lines, std::vector<QByteArray>{"GET http://localhost:9/through HTTP/1.1"});

    auto loopback = request.get(request.defaultClient(), direct.url("/direct"), {});
    ASSERT_TRUE(test::waitFor(loopback));
    EXPECT_EQ(loopback.result().body, "direct");
    // Still the one line from the first request, so the loopback request never touched the proxy.
    EXPECT_EQ(proxy.lines.size(), 1u);
}

// The network detection card's checks, asked for by the trigger and run
// with the real lookup race against a loopback server.
class IpCheckWiringTest : public ::testing::Test {
protected:
    IpCheckWiringTest() {
        // Seven lookup addresses, /1 to /7, all on the one local server, so a test decides by its
        // `answers` entries which of them reply.
        std::vector<std::string> urls;
        for (int i = 1; i <= 7; ++i) urls.push_back(server.url(QStringLiteral("/%1").arg(i)).toStdString());
        AppServices services;
        services.scheduler = &clock;
        services.debouncer = &debouncer;
        services.checkIp = ipCheckPort(request, {10s, urls});
        container = std::make_unique<StateContainer>(
            std::vector<Override>{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(services))});
    }
    [[nodiscard]] bool checkAsked() const { return debouncer.isPending(FunctionTag::checkIp); }
    void showCard(bool shown) {
        container->holder(appSettingProvider).update([shown](AppSettingProps a) {
            a.dashboardWidgets = shown ? defaultDashboardWidgets() : std::vector<DashboardWidget>{};
            return a;
        });
    }

    // The order matters: the debouncer and the request client take the clock, and the services
    // given to the container point at the clock and the debouncer. The container is declared last
    // so that it is destroyed before them.
    LoopbackServer server;
    ManualScheduler clock;
    Debouncer debouncer{clock};
    Request request{{{}, &clock}};
    std::unique_ptr<StateContainer> container;
};

TEST_F(IpCheckWiringTest, ChecksAreAskedOnlyForChangesWithInitAndTheCard) {
    // Only /3 replies and the other six connections stay open, so the lookup must settle on the
    // first good answer without waiting for the rest.
    server.answers["/3"] = R"({"ip":"203.0.113.3","country_code":"DE"})";
    Subscription trigger = followIpCheckRequests(*container);
    EXPECT_FALSE(checkAsked()) << "not for the value it starts with";

    container->holder(checkIpNumProvider).add();
    EXPECT_FALSE(checkAsked()) << "before init";

    // Setting init asks by itself; the earlier add() was dropped, not kept for later. The card
    // counts as shown here because the default settings include it.
    container->holder(initProvider).setState(true);
    ASSERT_TRUE(checkAsked());
    // Moving the clock by the debounce time releases the waiting check. The answer then comes over
    // a real socket, hence the wait that follows.
    clock.advance(NetworkDetection::kDebounce);
    ASSERT_TRUE(test::waitUntil([&] { return container->read(networkDetectionProvider).ipInfo.has_value(); }));
    EXPECT_EQ(container->read(networkDetectionProvider), (NetworkDetectionState{false, IpInfo{"203.0.113.3", "DE"}}));

    showCard(false);
    container->holder(checkIpNumProvider).add();
    EXPECT_FALSE(checkAsked()) << "the card is not on the dashboard";
    showCard(true);
    EXPECT_TRUE(checkAsked());
    // Lets the waiting check start, so that checkAsked() is false again before the second trigger
    // is made.
    clock.advance(NetworkDetection::kDebounce);

    // A trigger made while init is set and the card shown asks nothing yet.
    trigger.close();
    Subscription later = followIpCheckRequests(*container);
    EXPECT_FALSE(checkAsked());
    container->holder(checkIpNumProvider).add();
    EXPECT_TRUE(checkAsked());
    // Leaves no check waiting when the fixture is taken down.
    debouncer.cancel(FunctionTag::checkIp);
}

}  // namespace
}  // namespace tessarin
