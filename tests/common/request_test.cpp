/*
 * Runs the HTTP client against small servers on the loopback address, so no test needs the outside
 * network. A request goes through the subscription or the default client, and its future ends with
 * an answer or with a RequestError, which errorOf fetches for the checks on kind and text. The
 * quiet limit runs on a counting scheduler that the test moves by hand, so a minute of silence
 * costs no real time. Further tests cover the proxy rule, the size cap, refused addresses and
 * headers, and the masking of tokens in logs.
 */
#include "common/net/request.h"

#include "l10n/l10n.h"
#include "support/bulk_server.h"
#include "support/test_support.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin {
namespace {

// Put into addresses and then searched for in error texts and logs, where it must not turn up
// whole.
constexpr const char* kToken20 = "abcdEFGH1234ijklMNOP";

// Records the user agent of every request to "/file".
class RecordingServer {
public:
    // Port 0 lets the system pick a free one, which url() then uses. The handler holds this, so
    // the object must stay where it is while the server runs.
    RecordingServer() {
        server_.route("/file", [this](const QHttpServerRequest& request) {
            agents.push_back(request.value("User-Agent").toStdString());
            return QHttpServerResponse("text/plain", QByteArray("body"));
        });
        server_.route("/missing", [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound); });
        port_ = server_.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    // Declared before server_ and so destroyed after it; the route handler writes here.
    std::vector<std::string> agents;

private:
    QHttpServer server_;
    quint16 port_ = 0;
};

// Sends the head of an answer and then nothing, or trickles on demand.
class StallingServer {
public:
    // Whatever a client sends is answered with a head that promises 100000 bytes and a body of 5,
    // so a download stays open until the client gives up or the connection closes. Tests write
    // further bytes through sockets.
    StallingServer() {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                sockets.push_back(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    (void)socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nstart");
                });
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/stall").arg(server_.serverPort()); }
    std::vector<QTcpSocket*> sockets;

private:
    QTcpServer server_;
};

using test::CountingScheduler;

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The error texts are compared in English, so that language has to be loaded before a
        // request fails.
        EXPECT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
    }
    void TearDown() override { resetLocalizationForTesting(); }

    // Waits for the future and returns the RequestError it ended with, or null, with a test
    // failure recorded, for another exception or none. The pointer leads into caught_, which the
    // next caught error overwrites, so finish with one error before asking for another.
    template <typename T>
    const RequestError* errorOf(QFuture<T> future) {
        EXPECT_TRUE(test::waitFor(future));
        try {
            (void)future.result();
        } catch (const RequestError& e) {
            caught_ = e;
            return &*caught_;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "other error: " << e.what();
            return nullptr;
        }
        ADD_FAILURE() << "no error";
        return nullptr;
    }

    // userAgent and clock stand before request because request refers to both: its lambda reads
    // userAgent when called, and members declared later are destroyed first.
    std::string userAgent = "first/1";
    CountingScheduler clock;
    Request request{{[this] { return userAgent; }, &clock}};
    RecordingServer server;

private:
    std::optional<RequestError> caught_;
};

TEST(ProxyRuleTest, AnswersFromTheSnapshot) {
    struct Case {
        const char* url;
        ProxySnapshot snapshot;
        const char* expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:47890/ping", {true, false, 7890}, "DIRECT"},
        {"http://localhost:47890/ping", {true, false, 7890}, "PROXY localhost:7890"},
        {"https://example.com/sub", {true, false, 7893}, "PROXY localhost:7893"},
        {"https://example.com/sub", {true, true, 7893}, "DIRECT"},
        {"https://example.com/sub", {false, false, 7893}, "DIRECT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(proxyDirective(QUrl(c.url), c.snapshot).toStdString(), c.expected);
    }

    // The factory turns the same answer into Qt's proxies, after each new snapshot.
    ProxyRuleFactory factory;
    factory.setSnapshot({true, false, 7893});
    auto proxies = factory.queryProxy(QNetworkProxyQuery(QUrl("https://example.com/")));
    ASSERT_EQ(proxies.size(), 1);
    EXPECT_EQ(proxies[0].type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(proxies[0].hostName(), "127.0.0.1");
    EXPECT_EQ(proxies[0].port(), 7893);
    factory.setSnapshot({true, true, 7893});
    EXPECT_EQ(factory.queryProxy(QNetworkProxyQuery(QUrl("https://example.com/")))[0].type(),
              QNetworkProxy::NoProxy);
}

TEST_F(RequestTest, EachSubscriptionDownloadCarriesTheUserAgentOfItsMoment) {
    auto first = request.getFileResponseForUrl(server.url("/file"));
    ASSERT_TRUE(test::waitFor(first));
    // Changed between two downloads on the same client: the agent is read for each download and
    // not fixed when the client is made.
    userAgent = "second/2";
    auto second = request.getFileResponseForUrl(server.url("/file"));
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(second.result().body, "body");
    EXPECT_EQ(server.agents, (std::vector<std::string>{"first/1", "second/2"}));

    // The default client presents itself as a browser.
    auto plain = request.get(request.defaultClient(), server.url("/file"), {});
    ASSERT_TRUE(test::waitFor(plain));
    EXPECT_EQ(server.agents.back(), Request::kBrowserUserAgent);
}

TEST_F(RequestTest, FailuresGetTheirOwnKindAndText) {
    const RequestError* missing = errorOf(request.getFileResponseForUrl(server.url("/missing")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), RequestError::Kind::badStatus);
    EXPECT_EQ(missing->status(), 404);
    EXPECT_STREQ(missing->what(), "Network exception, please check your connection and try again");

    QString closed;
    {
        // The probe takes a free port and releases it at the end of the block, so the address
        // built here points to a port where nobody listens and the connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = QStringLiteral("http://127.0.0.1:%1/sub?token=%2").arg(probe.serverPort()).arg(kToken20);
    }
    const RequestError* refused = errorOf(request.getFileResponseForUrl(closed));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), RequestError::Kind::network);
    EXPECT_NE(std::string(refused->what()).find("refused"), std::string::npos) << refused->what();
    EXPECT_EQ(std::string(refused->what()).find(kToken20), std::string::npos) << refused->what();
}

TEST_F(RequestTest, OnlyHttpAndHttpsLeaveTheMachine) {
    test::LogCapture logs;
    // The list includes an address with no scheme at all, which is refused and not completed to
    // http.
    for (const char* url : {"file:///etc/passwd", "data:text/plain,hello", "ftp://127.0.0.1/x", "qrc:/deployment.json",
                            "javascript:alert(1)", "sub.example.net/api", ""}) {
        SCOPED_TRACE(url);
        const RequestError* file = errorOf(request.getFileResponseForUrl(QString::fromUtf8(url)));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->kind(), RequestError::Kind::unsafeAddress);
        EXPECT_NE(std::string(file->what()).find("only http and https"), std::string::npos) << file->what();
        // From here on file would show the new error, as both pointers lead into caught_; its
        // checks have to come first.
        const RequestError* text = errorOf(request.getTextResponseForUrl(QString::fromUtf8(url)));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->kind(), RequestError::Kind::unsafeAddress);
    }
    // The refusal comes before the request starts, so not even a start event may have been logged.
    for (const auto& record : logs.records()) EXPECT_NE(record.event, "http_request") << record.line;
}

TEST_F(RequestTest, AStalledServerEndsByTheQuietLimitAndProgressRearmsIt) {
    StallingServer stalled;
    auto pending = request.get(request.subscriptionClient(), stalled.url(), {});
    ASSERT_TRUE(test::waitUntil([&] { return !stalled.sockets.empty(); }));
    ASSERT_TRUE(test::waitUntil([&] { return clock.armed >= 2; }));  // the head arrived
    clock.advance(std::chrono::milliseconds(50'000));
    ASSERT_FALSE(pending.isFinished()) << (errorOf(pending) ? errorOf(pending)->what() : "");
    // Some bytes arrive: the quiet time starts over.
    const int armed = clock.armed;
    stalled.sockets[0]->write("more");
    ASSERT_TRUE(test::waitUntil([&] { return clock.armed > armed; }));
    clock.advance(std::chrono::milliseconds(50'000));
    EXPECT_FALSE(pending.isFinished());
    clock.advance(std::chrono::milliseconds(10'000));
    const RequestError* error = errorOf(pending);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), RequestError::Kind::stalled);
    EXPECT_STREQ(error->what(), "the server sent nothing for 60 s");
}

TEST_F(RequestTest, AClientDestroyedMidDownloadFailsItsDownloadsAsCancelled) {
    StallingServer fileServer;
    StallingServer textServer;
    auto owned = std::make_unique<Request>(Request::Options{[] { return std::string("ua"); }, &clock});
    auto file = owned->getFileResponseForUrl(fileServer.url(), {});
    auto text = owned->getTextResponseForUrl(textServer.url());
    // Both servers must have accepted a connection first; otherwise the client might go before the
    // transfers are under way.
    ASSERT_TRUE(test::waitUntil([&] { return !fileServer.sockets.empty() && !textServer.sockets.empty(); }));
    owned.reset();
    // Checked without running the event loop: the futures must have ended by the time the
    // destructor returns, not at some later turn of the loop.
    ASSERT_TRUE(file.isFinished());
    ASSERT_TRUE(text.isFinished());
    const RequestError* fileError = errorOf(file);
    ASSERT_TRUE(fileError);
    EXPECT_EQ(fileError->kind(), RequestError::Kind::cancelled);
    const RequestError* textError = errorOf(text);
    ASSERT_TRUE(textError);
    EXPECT_EQ(textError->kind(), RequestError::Kind::cancelled);
}

// A chunked body says nothing of its size up front: the cap must hold as the
// bytes arrive, with the memory they take bounded by it, not by the body.
TEST_F(RequestTest, TheSizeCapHoldsWhileAChunkedBodyArrives) {
    constexpr qint64 kCap = 5 << 20;
    struct Case {
        const char* name;
        qint64 bytes;  // negative: endless
        bool sink;
    };
    for (const Case& c : {Case{"200 MiB held in the response", qint64(200) << 20, false},
                          Case{"endless, taken by a sink", -1, true}}) {
        SCOPED_TRACE(c.name);
        test::ChunkedServer bulk(c.bytes);
        test::MemoryPeak peak;
        qint64 sunk = 0;
        Request::BodySink sink;
        // Returning true asks for more, so only the cap can end the endless body.
        if (c.sink) sink = [&sunk](const QByteArray& piece) {
            sunk += piece.size();
            return true;
        };
        Request::Limits limits;
        limits.maxBytes = kCap;
        auto pending = request.get(request.defaultClient(), bulk.url(), limits, {}, sink);
        EXPECT_TRUE(test::waitUntil([&] {
            // Sampled at each poll, because the peak may be gone by the time the request has
            // ended.
            peak.sample();
            return pending.isFinished();
        }, std::chrono::seconds(60)));
        const RequestError* error = errorOf(pending);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RequestError::Kind::tooLarge);
        EXPECT_STREQ(error->what(), "the answer is larger than 5 MiB");
        // 20 MiB leaves room for buffers above the 5 MiB cap, yet is far below the 200 MiB that
        // keeping the whole body would take.
        EXPECT_LT(peak.growth(), (qint64(20) << 20) + test::kSanitizerMemorySlack);
        // Bytes beyond the cap must not reach the sink, even when they arrive in the piece that
        // crosses it.
        EXPECT_LE(sunk, kCap);
        // The transfer ended near the cap; what else went out sits in socket buffers.
        EXPECT_LT(bulk.sent, qint64(64) << 20);
    }

    // At the cap exactly is still whole.
    test::ChunkedServer exact(kCap);
    Request::Limits limits;
    limits.maxBytes = kCap;
    auto whole = request.get(request.defaultClient(), exact.url(), limits);
    ASSERT_TRUE(test::waitFor(whole, std::chrono::seconds(30)));
    EXPECT_EQ(whole.result().body.size(), kCap);
}

TEST_F(RequestTest, LinesAndTraceEventsMaskTheToken) {
    test::LogCapture logs;
    const QString url = server.url(QStringLiteral("/file?token=%1").arg(kToken20));
    ProxyRuleFactory factory;
    (void)factory.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("https://example.com/?token=%1").arg(kToken20))));
    // Subscription addresses carry the token as a path segment.
    (void)factory.queryProxy(QNetworkProxyQuery(QUrl(QStringLiteral("https://example.com/sub/%1").arg(kToken20))));
    // The server has no route for this path, so it answers 404, which gives the first "failed"
    // stage below.
    auto inPath = request.getFileResponseForUrl(server.url(QStringLiteral("/sub/%1").arg(kToken20)));
    ASSERT_TRUE(test::waitFor(inPath));
    auto done = request.getFileResponseForUrl(url);
    ASSERT_TRUE(test::waitFor(done));
    auto failed = request.getFileResponseForUrl(server.url(QStringLiteral("/missing?token=%1").arg(kToken20)));
    ASSERT_TRUE(test::waitFor(failed));

    // These lines must be present, or the search for the token below would pass on empty logs.
    EXPECT_TRUE(logs.containsLine("[UA] request "));
    EXPECT_TRUE(logs.containsLine("find "));
    EXPECT_TRUE(logs.containsLine("getFileResponseForUrl error "));
    std::vector<std::string> stages;
    for (const auto& record : logs.records())
        if (record.event == "http_request") {
            stages.push_back(record.stage);
            EXPECT_EQ(record.fields.value("client", ""), "clash");
        }
    // One pair for each download, in order, because each was waited for before the next began; the
    // proxy queries add none.
    EXPECT_EQ(stages, (std::vector<std::string>{"start", "failed", "start", "success", "start", "failed"}));
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find(kToken20), std::string::npos) << line;
    for (const auto& line : logs.console()) EXPECT_EQ(line.find(kToken20), std::string::npos) << line;
    for (const auto& record : logs.records()) EXPECT_EQ(record.line.find(kToken20), std::string::npos) << record.line;
}

// A header is one line: a value (or name) with CR, LF or NUL would let its
// source write headers of its own, so such a request never leaves, whether
// the value came from the settings' user agent or from a caller.
TEST_F(RequestTest, AHeaderWithALineBreakOrNulIsNeverSent) {
    // One entry gives its length, 24, because it holds a NUL: 10 bytes before it, the NUL and 13
    // after it. Without the length the array would end at "Bearer abc" and test a plain value.
    const QByteArray hostile[] = {
        QByteArray("Bearer abc\r\nX-Injected: 1"),
        QByteArray("Bearer abc\nX-Injected: 1"),
        QByteArray("Bearer abc\rX-Injected: 1"),
        QByteArray("Bearer abc\0X-Injected: 1", 24),
        QByteArray("\r\n"),
        QByteArray("trailing\n"),
    };
    for (const QByteArray& value : hostile) {
        SCOPED_TRACE(value.toPercentEncoding().toStdString());
        const std::size_t before = server.agents.size();

        // The subscription client's user agent, read from the settings.
        userAgent = value.toStdString();
        const RequestError* download = errorOf(request.getFileResponseForUrl(server.url("/file")));
        ASSERT_TRUE(download);
        EXPECT_EQ(download->kind(), RequestError::Kind::network);
        EXPECT_NE(std::string(download->what()).find("\"User-Agent\" header holds a line break"), std::string::npos)
            << download->what();

        // A caller's own header, as value and as name, on the default client.
        for (const bool asName : {false, true}) {
            // Sent straight through the client's own get, past the download methods of Request, so
            // the check has to sit in the client itself.
            QNetworkRequest raw(QUrl(server.url("/file")));
            if (asName) raw.setRawHeader(value, "1");
            else raw.setRawHeader("Authorization", value);
            QNetworkReply* reply = request.defaultClient().get(raw);
            QSignalSpy finished(reply, &QNetworkReply::finished);
            // The spy is attached after get() has returned, so the refusal must be reported later,
            // from the event loop; wait() runs that loop for up to 5 s.
            ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
            EXPECT_EQ(reply->error(), QNetworkReply::ProtocolInvalidOperationError);
            EXPECT_TRUE(reply->errorString().contains(QStringLiteral("was not sent"))) << reply->errorString().toStdString();
            EXPECT_TRUE(reply->readAll().isEmpty());
            delete reply;
        }
        EXPECT_EQ(server.agents.size(), before) << "nothing reached the server";
    }

    // A plain value still goes.
    userAgent = "plain/1.0";
    auto plain = request.getFileResponseForUrl(server.url("/file"));
    ASSERT_TRUE(test::waitFor(plain));
    EXPECT_EQ(plain.result().body, "body");
    EXPECT_EQ(server.agents.back(), "plain/1.0");
}

}  // namespace
}  // namespace tessarin
