/*
 * Runs AppConfigService against a local HTTP server, from fetching and deciphering the
 * configuration document to choosing a panel domain. A fetch tries the configured URLs in order,
 * parses the first good answer, stores it and then probes the listed domains at
 * /guest/comm/config. The service and the deployment settings are process-wide, so the fixture
 * sets them before each test and restores them afterwards. Much of the behaviour is observed
 * through captured log records, whose counts also show how often work was done. Routes and URLs
 * must be in place before a fetch starts.
 */
#include "accel/config/app_config_service.h"
#include "accel/security/ecc_cipher.h"
#include "common/deployment.h"

#include "ecc_sender.h"
#include "support/test_support.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QNetworkProxyFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using JsonMap = nlohmann::json;

// Encodes the raw bytes of the text, so UTF-8 content goes through unchanged.
std::string base64(const std::string& text) {
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

// A proxy rule of the application that breaks every request it applies to.
class BrokenProxyFactory final : public QNetworkProxyFactory {
public:
    // Offers a single proxy on a loopback port and no direct entry to fall back on, so a request
    // that obeyed the rule could not get through.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override {
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
    }
};

// Gives each test a fresh key pair, its own server and a clean service. The keys and the log
// capture are members, so they exist before SetUp runs: the private key is installed there, and
// messages are captured from then on.
class AppConfigServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before any change, because TearDown puts this copy back for the tests that follow.
        saved = deployment();
        Deployment d = saved;
        // Matches keys.publicPoint, so whatever a test encrypts for that point can be opened by
        // the service.
        d.appConfigPrivateKey = keys.privateBase64;
        d.crispHost = "https://crisp.example";
        d.chatwootHost = "https://chat.example";
        setDeployment(d);
        AppConfigService::resetForTest();
        // Port 0 lets the system pick a free port, which keeps parallel runs from colliding; a
        // returned 0 means listening failed.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
    }
    void TearDown() override {
        AppConfigService::resetForTest();
        setDeployment(saved);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    void serve(const QString& path, int status, const QByteArray& body) {
        // Status and body are captured by value, since the handler runs after serve() has returned
        // and its arguments are gone.
        server.route(path, [status, body] {
            return QHttpServerResponse("application/json", body, static_cast<QHttpServerResponse::StatusCode>(status));
        });
    }
    // Runs one fetch to its end. An empty result means no URL gave a usable document, which is not
    // the same as the service holding none.
    std::optional<AppConfig> fetch() {
        auto future = AppConfigService::fetchConfig();
        EXPECT_TRUE(test::waitFor(future, std::chrono::seconds(20)));
        return future.result();
    }
    // Counts records whose category is equal and whose message contains the fragment; each
    // comparison adds 0 or 1.
    int linesWith(const std::string& category, const std::string& fragment) const {
        int n = 0;
        for (const auto& r : logs.records()) n += r.category == category && r.message.find(fragment) != std::string::npos;
        return n;
    }

    Deployment saved;
    ecc_sender::KeyPair keys = ecc_sender::generateKeyPair();
    QHttpServer server;
    quint16 port = 0;
    test::LogCapture logs;
};

// The form of the body decides how it is read: as JSON, as Base64 of JSON, or else as ciphertext.
// Only the Base64 form has its "encrypted" field opened, which is why the same document gives
// "outer" in one call and "inner" in the next.
TEST_F(AppConfigServiceTest, BodyEncodings) {
    const std::string inner = ecc_sender::encrypt(R"({"notes":"inner"})", keys.publicPoint);
    const std::string outer = R"({"notes":"outer","encrypted":")" + inner + R"("})";

    // Plain JSON: "encrypted" is left as it is.
    EXPECT_EQ(AppConfigService::parseConfig(outer), JsonMap::parse(outer));
    // The same as Base64: the field replaces the whole map.
    EXPECT_EQ(AppConfigService::parseConfig(base64(outer)), JsonMap::parse(R"({"notes":"inner"})"));
    // Enciphered whole.
    EXPECT_EQ(AppConfigService::parseConfig(ecc_sender::encrypt(R"({"notes":"whole"})", keys.publicPoint)),
              JsonMap::parse(R"({"notes":"whole"})"));
    // Base64 of something that is not JSON, and text that is not Base64, are
    // taken as enciphered whole and fail there.
    EXPECT_THROW((void)AppConfigService::parseConfig(base64("just some words")), EccCipherError);
    EXPECT_THROW((void)AppConfigService::parseConfig("not base64 at all!"), EccCipherError);
    // A body that fails as a whole throws and leaves no field warning; the warning belongs to a
    // field inside a readable map.
    EXPECT_EQ(linesWith("OSS", "encrypted field decrypt failed"), 0);

    // A field that does not open: one warning, the outer map stays.
    const std::string broken = R"({"notes":"outer","encrypted":"AAAA"})";
    // "AAAA" is valid Base64 but decodes to just three bytes, so the cipher rejects it as too
    // short and the outer map is returned with the field still in it.
    EXPECT_EQ(AppConfigService::parseConfig(base64(broken)), JsonMap::parse(broken));
    EXPECT_EQ(linesWith("OSS", "encrypted field decrypt failed error=密文长度不足"), 1);
    // A field that is a number cannot be ciphertext; the map comes back as it was, without an
    // exception.
    const std::string notText = R"({"notes":"outer","encrypted":5})";
    EXPECT_EQ(AppConfigService::parseConfig(base64(notText)), JsonMap::parse(notText));
}

TEST_F(AppConfigServiceTest, TheNextUrlWhenOneFailsThenTheRace) {
    serve("/missing", 404, "no");
    serve("/doc", 200,
          QByteArray::fromStdString(R"( {"domain":[")" + url("/d1") + R"("],"version":{"windows":"2.0.0"},
              "userAgents":[{"label":"Tessarin","value":"tessarin/1"}]} )"));
    // The path the service probes below each domain; the domain "/d1" itself needs no route.
    serve("/d1/guest/comm/config", 200, "{}");
    AppConfigService::setConfigUrls({url("/missing"), url("/doc")});

    const auto config = fetch();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->version.windows, "2.0.0");
    EXPECT_EQ(AppConfigService::config(), config);
    EXPECT_EQ(AppConfigService::selectedDomain(), url("/d1"));
    EXPECT_EQ(AppConfigService::apiBaseUrl(), url("/d1"));
    EXPECT_EQ(linesWith("OSS", "fetch config start count=2"), 1);
    // Logged indexes start at 1, and the address is cut after the port so the path does not reach
    // the log.
    EXPECT_EQ(linesWith("OSS", "fetch failed index=1/2 url=" + url("/***")), 1);
    EXPECT_EQ(linesWith("OSS", "fetch success index=2/2 status=200 cost="), 1);
    EXPECT_EQ(linesWith("OSS", "[AppConfigService] UA配置: list=[Tessarin:tessarin/1], defaultLabel=Tessarin, "
                               "defaultValue=tessarin/1"),
              1);
    EXPECT_EQ(linesWith("Domain", "selected domain=" + url("/d1")), 1);
    // The held document offers 2.0.0 for Windows, which is newer than 1.9.0.
    EXPECT_EQ(AppConfigService::checkForUpdate("1.9.0")->hasUpdate, true);
}

// Covers three ways to fail: an error status, a success status without a document, and a refused
// connection. The fetch reports nothing, yet the configuration held before must survive, so a
// network outage does not wipe working settings.
TEST_F(AppConfigServiceTest, AllUrlsFailingKeepsTheHeldConfiguration) {
    AppConfig held;
    held.notes = "held";
    AppConfigService::resetForTest(held);
    serve("/missing", 404, "no");
    serve("/empty", 204, "");
    AppConfigService::setConfigUrls({url("/missing"), url("/empty"), "http://127.0.0.1:9/closed"});
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(AppConfigService::config(), held);
    EXPECT_EQ(linesWith("OSS", "fetch invalid response index=2/3 status=204"), 1);
    EXPECT_EQ(linesWith("OSS", "all config urls failed"), 1);
}

TEST_F(AppConfigServiceTest, TheApplicationProxyRuleNeverApplies) {
    serve("/doc", 200, R"({"notes":"direct"})");
    AppConfigService::setConfigUrls({url("/doc")});
    // Qt takes ownership of the factory and deletes it when it is replaced.
    QNetworkProxyFactory::setApplicationProxyFactory(new BrokenProxyFactory);
    const auto config = fetch();
    // Removed before the first assertion, because a failing ASSERT would return early and leave
    // the rule in force for later tests.
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->notes, "direct");
}

TEST_F(AppConfigServiceTest, TheFirstDomainToAnswerWins) {
    // The first domain accepts the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const std::string slow = "http://127.0.0.1:" + std::to_string(silent.serverPort());
    serve("/d2/guest/comm/config", 200, "{}");
    // The second domain ends in a slash. The probe still has to reach /d2/guest/comm/config, while
    // the selected domain keeps the slash as written.
    serve("/doc", 200, QByteArray::fromStdString(R"({"domain":[")" + slow + R"(",")" + url("/d2/") + R"("]})"));
    AppConfigService::setConfigUrls({url("/doc")});
    // Completes although the first domain is still silent, so the probes run side by side; one
    // after another, the first would hold up the second.
    ASSERT_TRUE(fetch());
    EXPECT_EQ(AppConfigService::selectedDomain(), url("/d2/"));
    EXPECT_EQ(linesWith("Domain", "check success index=2/2 domain=" + url("/d2/") + " status=200"), 1);
}

// Two domains answer 500 and the third 201, which the probe does not count as a success. With no
// winner the first in the list is used, so the service still has an address to try.
TEST_F(AppConfigServiceTest, AllProbesFailingSelectsTheFirst) {
    for (const char* path : {"/a/guest/comm/config", "/b/guest/comm/config"}) serve(path, 500, "down");
    serve("/c/guest/comm/config", 201, "{}");  // accepted, but not 200
    serve("/doc", 200, QByteArray::fromStdString(R"({"domain":[")" + url("/a") + R"(",")" + url("/b") + R"(",")" +
                                                 url("/c") + R"("]})"));
    AppConfigService::setConfigUrls({url("/doc")});
    ASSERT_TRUE(fetch());
    EXPECT_EQ(AppConfigService::selectedDomain(), url("/a"));
    EXPECT_EQ(linesWith("Domain", "check invalid index=3/3 domain=" + url("/c") + " status=201"), 1);
    EXPECT_EQ(linesWith("Domain", "all failed fallback=" + url("/a")), 1);
}

TEST_F(AppConfigServiceTest, LinksFromTheDocumentAreCheckedAndQueriesEncoded) {
    serve("/d1/guest/comm/config", 200, "{}");
    // The longer raw string delimiter is needed because the download value contains a parenthesis
    // followed by a quote, which would end a plain raw string. The first domain is plain http on a
    // remote host and is dropped; the loopback one stays.
    serve("/doc", 200, QByteArray::fromStdString(R"({"domain":["http://panel.example.com",")" + url("/d1") +
                                                 R"x("],"download":"javascript:alert(1)",
        "customerServiceType":"Crisp","customerServiceToken":"a&b=c d"})x"));
    AppConfigService::setConfigUrls({url("/doc")});
    const auto config = fetch();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->domain, std::vector<std::string>{url("/d1")});
    // A link with a scheme that is not allowed becomes empty, and the rest of the document is
    // still accepted.
    EXPECT_EQ(config->download, "");
    EXPECT_EQ(linesWith("OSS", "domain dropped"), 1);

    const auto chat = AppConfigService::customerServiceUrl();
    ASSERT_TRUE(chat);
    const QUrl parsed(QString::fromStdString(*chat));
    EXPECT_EQ(parsed.host(), "crisp.example");
    EXPECT_EQ(parsed.path(), "/chat/embed/");
    const QUrlQuery query(parsed);
    // An unencoded "&" in the token would split the query into two items, so the count of one
    // shows that it was escaped.
    EXPECT_EQ(query.queryItems().size(), 1);
    EXPECT_EQ(query.queryItemValue("website_id", QUrl::FullyDecoded), "a&b=c d");
}

TEST_F(AppConfigServiceTest, OverlappingFetchesTheLastToFinishWins) {
    // The first fetch's document is answered by hand, after the second's.
    QTcpServer manual;
    ASSERT_TRUE(manual.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* held = nullptr;
    // The socket belongs to the server that accepted it, so the test does not delete it.
    QObject::connect(&manual, &QTcpServer::newConnection, [&] { held = manual.nextPendingConnection(); });
    serve("/second", 200, R"({"notes":"second"})");

    AppConfigService::setConfigUrls({"http://127.0.0.1:" + std::to_string(manual.serverPort()) + "/first"});
    auto first = AppConfigService::fetchConfig();
    // Changing the list does not redirect the fetch already under way, which keeps the URL it
    // started with.
    AppConfigService::setConfigUrls({url("/second")});
    auto second = AppConfigService::fetchConfig();
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(AppConfigService::config()->notes, "second");

    // Replies only once the request has arrived, so the answer is not written before there is a
    // connection or a question.
    ASSERT_TRUE(test::waitUntil([&] { return held && held->bytesAvailable() > 0; }));
    const QByteArray body = R"({"notes":"first"})";
    // The length is taken from the body so the client knows where the answer ends without waiting
    // for the connection to close.
    held->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    ASSERT_TRUE(test::waitFor(first));
    EXPECT_EQ(first.result()->notes, "first");
    // The order of finishing counts, not the order of starting: the older fetch replaces the newer
    // one's document.
    EXPECT_EQ(AppConfigService::config()->notes, "first");
}

// The start fetches the document twice: the same answer is deciphered once,
// while another answer or another key is deciphered anew. A field that does
// not decipher is logged each time it is worked out, which counts the work.
TEST_F(AppConfigServiceTest, TheSameAnswerIsDecipheredOnce) {
    // As Base64, the field is to be opened.
    const QByteArray broken = QByteArray::fromStdString(base64(R"({"notes":"outer","encrypted":"AAAA"})"));
    const QByteArray inner =
        QByteArray::fromStdString(ecc_sender::encrypt(R"({"notes":"inner"})", keys.publicPoint));
    serve("/doc", 200, broken);
    serve("/other", 200, QByteArray::fromStdString(base64(R"({"notes":"other","encrypted":"AAAB"})")));
    serve("/sealed", 200, inner);
    // Each attempt to open a broken field logs one warning, so this number stands for the
    // decipherings done.
    const auto decipherings = [&] { return linesWith("OSS", "encrypted field decrypt failed"); };

    AppConfigService::setConfigUrls({url("/doc")});
    EXPECT_EQ(fetch()->notes, "outer");
    EXPECT_EQ(fetch()->notes, "outer");
    // Still 1 after two fetches: the second reused the parsed result although it returned the same
    // document.
    EXPECT_EQ(decipherings(), 1);

    AppConfigService::setConfigUrls({url("/other")});
    EXPECT_EQ(fetch()->notes, "other");
    EXPECT_EQ(decipherings(), 2);

    // Two fetches under way at once, as at the start, share one.
    serve("/both", 200, QByteArray::fromStdString(base64(R"({"notes":"both","encrypted":"AAAC"})")));
    AppConfigService::setConfigUrls({url("/both")});
    auto first = AppConfigService::fetchConfig();
    auto second = AppConfigService::fetchConfig();
    ASSERT_TRUE(test::waitFor(first));
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(first.result()->notes, "both");
    EXPECT_EQ(second.result()->notes, "both");
    // One more than before, not two, so the overlapping fetches shared a single deciphering.
    EXPECT_EQ(decipherings(), 3);

    // Another key deciphers the same answer again.
    AppConfigService::setConfigUrls({url("/sealed")});
    EXPECT_EQ(fetch()->notes, "inner");
    const auto other = ecc_sender::generateKeyPair();
    Deployment d = deployment();
    d.appConfigPrivateKey = other.privateBase64;
    setDeployment(d);
    // The answer has not changed since the last fetch, so a result remembered by body alone would
    // wrongly return "inner" here. The key has to be part of the comparison.
    EXPECT_EQ(fetch(), std::nullopt);  // this key opens nothing
    d.appConfigPrivateKey = keys.privateBase64;
    setDeployment(d);
    EXPECT_EQ(fetch()->notes, "inner");
}

TEST_F(AppConfigServiceTest, GettersOnTheHeldState) {
    // SetUp has cleared the service, so these are the answers before any document is loaded: empty
    // or absent values, not errors.
    EXPECT_EQ(AppConfigService::apiBaseUrl(), "");
    EXPECT_TRUE(AppConfigService::userAgents().empty());
    EXPECT_EQ(AppConfigService::defaultUserAgent(), std::nullopt);
    EXPECT_EQ(AppConfigService::checkForUpdate("1.0.0"), std::nullopt);
    EXPECT_FALSE(AppConfigService::hasCustomerService());

    AppConfig c;
    c.domain = {"https://one.example", "https://two.example"};
    c.userAgents = {{"A", "ua-a"}, {"B", "ua-b"}};
    c.latencyReductionPct = "100";
    c.minLatencyThresholdMs = "0";
    c.customerServiceType = "chatwoot";
    c.customerServiceToken = "tok";
    AppConfigService::resetForTest(c);
    // No probe has run after this reset, so the first listed domain serves as the base address.
    EXPECT_EQ(AppConfigService::apiBaseUrl(), "https://one.example");
    EXPECT_EQ(AppConfigService::defaultUserAgent(), "ua-a");
    EXPECT_EQ(AppConfigService::defaultUserAgentLabel(), "A");
    // Without a value the default label is used, a known value gives its label, and an unknown
    // value is returned as it stands.
    EXPECT_EQ(AppConfigService::getUserAgentLabel(std::nullopt), "A");
    EXPECT_EQ(AppConfigService::getUserAgentLabel("ua-b"), "B");
    EXPECT_EQ(AppConfigService::getUserAgentLabel("custom"), "custom");
    EXPECT_EQ(AppConfigService::latencyReductionPct(), "100");
    // Zero is a real setting and must not be taken for a missing one.
    EXPECT_EQ(AppConfigService::minLatencyThresholdMs(), "0");
    EXPECT_EQ(AppConfigService::customerServiceUrl(), "https://chat.example/widget?website_token=tok");
}

}  // namespace
}  // namespace tessarin
