/*
 * Tests the local web server that shows the captcha page and takes the token back from it. The
 * page is fetched with a nonce in its address, the browser posts the token to /callback with the
 * same nonce, and the server passes it on through the tokenReceived signal. The fixture sends
 * requests in two ways: send() uses a real HTTP client, and raw() writes exact bytes for requests
 * such a client would not make. The tests under CaptchaServerBounds start their own servers with
 * tighter limits, to see which connections are dropped and when. Client and server depend on
 * events being processed, so each wait goes through waitUntil().
 */
#include "accel/captcha/captcha_page.h"
#include "accel/captcha/captcha_server.h"
#include "accel/captcha/recaptcha_result.h"

#include "support/test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessarin {
namespace {

using test::waitUntil;

// A site key that would end the script element if it went in unescaped.
const std::string kHostileKey = "k</script><b>&\"\\\xE2\x80\xA8\xE2\x80\xA9";

struct Answer {
    int status = 0;  // 0: no HTTP answer
    // Filled by send() only; raw() leaves it empty.
    QByteArray contentType;
    QByteArray body;
};

// Starts a server on its own port for each test, always with the hostile key, so the tests that
// fetch the page also meet the escaping.
class CaptchaServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second argument is the address the page loads its script from. The tests read the
        // page but do not run it, so nothing has to answer there.
        server = std::make_unique<CaptchaServer>(kHostileKey, "http://127.0.0.1:9");
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
        ASSERT_NE(server->port(), 0);
        // A proxy set on the machine must not get these loopback requests.
        net.setProxy(QNetworkProxy::NoProxy);
        // Connected before any request is sent, so the spy sees every token of the test.
        spy = std::make_unique<QSignalSpy>(server.get(), &CaptchaServer::tokenReceived);
    }

    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(server->port()); }
    // The page address is base(), a slash and the query. With a five-digit port base() has 22
    // characters, so the cut at 23 skips the slash and starts at "?".
    QByteArray nonceQuery() const { return server->pageUrl().toLatin1().mid(base().size() + 1); }  // "?s=..."

    // Through a real HTTP client.
    Answer send(const QByteArray& method, const QByteArray& target, const QByteArray& contentType = {},
                const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(QString::fromLatin1(base() + target)));
        if (!contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        // The caller owns the reply that the access manager returns, hence the unique_ptr.
        std::unique_ptr<QNetworkReply> reply(net.sendCustomRequest(request, method, body));
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); })) << method.data() << ' ' << target.data();
        // Without an HTTP answer the attribute is an invalid variant, which toInt() turns into 0,
        // the value Answer uses for that case.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    }

    // Bytes as they are, for requests a browser would not make; reads until
    // the server closes.
    Answer raw(const QByteArray& bytes) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write(bytes);
        QByteArray text;
        // The closing of the connection marks the end of the answer, not its Content-Length. A
        // server that kept the connection open would fail this wait.
        EXPECT_TRUE(waitUntil([&] {
            text += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }));
        text += socket.readAll();
        Answer answer;
        const qsizetype end = text.indexOf("\r\n\r\n");
        // "HTTP/1.1 " has 9 characters, so the three after it are the status: "HTTP/1.1 413 ..."
        // gives 413. An answer without a complete head keeps status 0.
        if (!text.startsWith("HTTP/1.1 ") || end < 0) return answer;
        answer.status = text.mid(9, 3).toInt();
        answer.body = text.mid(end + 4);
        return answer;
    }

    // The extra headers must be empty or end with a line end. The last "\r\n" here is the blank
    // line that closes the head, and it would otherwise only end the last header.
    QByteArray head(const QByteArray& method, const QByteArray& target, const QByteArray& extra) {
        return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server->port()) + "\r\n" +
               extra + "\r\n";
    }

    QNetworkAccessManager net;
    std::unique_ptr<CaptchaServer> server;
    // Declared after the server, so it is destroyed before the object it watches.
    std::unique_ptr<QSignalSpy> spy;
};

TEST(CaptchaPage, SiteKeyStaysInert) {
    EXPECT_EQ(inertScriptString(kHostileKey), R"("k\u003c/script\u003e\u003cb\u003e\u0026\"\\\u2028\u2029")");
    EXPECT_EQ(inertScriptString("plain-key_1"), "\"plain-key_1\"");
    EXPECT_EQ(inertScriptString("中文"), "\"中文\"");
    // Broken UTF-8 is replaced rather than thrown mid-request.
    EXPECT_EQ(inertScriptString("a\xFF"), "\"a\xEF\xBF\xBD\"");
}

TEST(CaptchaResult, CancelIsRecognisedByItsText) {
    EXPECT_TRUE(RecaptchaResult::cancelled().isCancelled());
    EXPECT_EQ(RecaptchaResult::cancelled().error, "用户取消验证");
    // A failure with any other text than the cancel text is not taken for a cancel.
    EXPECT_FALSE(RecaptchaResult::failure("无法打开浏览器").isCancelled());
    const RecaptchaResult ok = RecaptchaResult::fromToken("t");
    EXPECT_TRUE(ok.success);
    EXPECT_EQ(ok.token, "t");
    EXPECT_FALSE(ok.isCancelled());
}

// The page is served only at the address handed to the browser, with this
// server's port in its callback and the key escaped.
TEST_F(CaptchaServerTest, PageNeedsTheNonce) {
    const QString url = server->pageUrl();
    ASSERT_TRUE(url.startsWith(QString::fromLatin1(base() + "/?s=")));
    // "/?s=" adds 4 characters to the base, and what remains is the nonce: 32 hex digits of 4 bits
    // each.
    EXPECT_EQ(url.size() - (base().size() + 4), 32);  // 128 bits in hex

    const Answer page = send("GET", "/" + nonceQuery());
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(page.body.contains(base() + "/callback" + nonceQuery()));
    EXPECT_TRUE(page.body.contains(QByteArray::fromStdString(inertScriptString(kHostileKey))));
    // The key holds exactly this text, so finding it would mean that the key also went in
    // unescaped somewhere.
    EXPECT_FALSE(page.body.contains("</script><b>"));
    EXPECT_TRUE(page.body.contains("http://127.0.0.1:9/recaptcha/api.js?render=explicit"));
    EXPECT_TRUE(page.body.contains("<title>人机验证</title>"));
    EXPECT_TRUE(page.body.contains("id=\"recaptcha-container\""));

    QByteArray wrong = nonceQuery();
    // Only the last digit changes, to 'b' if it was 'a' and to 'a' otherwise. Length and form stay
    // right, so the refusal must come from comparing the value.
    wrong[wrong.size() - 1] = wrong.back() == 'a' ? 'b' : 'a';
    struct Case {
        QByteArray method;
        QByteArray target;
        QByteArray type;
    };
    // The rows get the path, the nonce or the method wrong. The right nonce does not help a GET of
    // the callback or a POST to the page, as each path answers to its own method.
    const std::vector<Case> notFound = {
        {"GET", "/", {}},
        {"GET", "/" + wrong, {}},
        {"GET", "/?s=", {}},
        {"GET", "/favicon.ico" + nonceQuery(), {}},
        {"GET", "/callback" + nonceQuery(), {}},
        {"POST", "/" + nonceQuery(), "application/x-www-form-urlencoded"},
        {"POST", "/callback", "application/x-www-form-urlencoded"},
        {"POST", "/callback" + wrong, "application/x-www-form-urlencoded"},
        {"PUT", "/callback" + nonceQuery(), "application/x-www-form-urlencoded"},
    };
    for (const Case& c : notFound) {
        // The requests other than GET carry a token, so the count of 0 below shows that none of
        // them was passed on.
        const Answer a = send(c.method, c.target, c.type, c.method == "GET" ? QByteArray() : "token=x");
        EXPECT_EQ(a.status, 404) << c.method.data() << ' ' << c.target.data();
        EXPECT_TRUE(a.body.isEmpty()) << c.target.data();
    }
    EXPECT_EQ(spy->count(), 0);
}

// Percent escapes and "+" decode; only the first non-empty token is passed
// on, every callback gets the success page.
TEST_F(CaptchaServerTest, CallbackDecodesAndPassesTheFirstTokenOnly) {
    const QByteArray form = "application/x-www-form-urlencoded";
    // An empty token is answered like any other but does not use up the one signal, as the next
    // callback shows.
    const Answer empty = send("POST", "/callback" + nonceQuery(), form, "token=");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(send("POST", "/callback" + nonceQuery(), form, "other=1").status, 200);
    EXPECT_EQ(spy->count(), 0);

    // The type may carry a charset, and the token may stand between other fields. "+" must become
    // a blank before the percent escapes are decoded: "%2Fb+c" gives "/b c", while the "%2B" at
    // the end stays a plus. In the other order that plus would turn into a blank too.
    const Answer first =
        send("POST", "/callback" + nonceQuery(), form + "; charset=UTF-8", "x=1&token=a%2Fb+c%E4%B8%AD%2B&y=2");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(first.body.contains("验证成功"));
    EXPECT_TRUE(first.body.contains("✔"));
    ASSERT_EQ(spy->count(), 1);
    EXPECT_EQ(spy->at(0).at(0).toString(), QStringLiteral("a/b c中+"));

    // A second token gets the success status as well, but the receiver does not hear of it.
    EXPECT_EQ(send("POST", "/callback" + nonceQuery(), form, "token=second").status, 200);
    EXPECT_EQ(spy->count(), 1);
}

// Requests from another name or another page, of another type, or larger
// than the limit are turned away; the limit is judged before any body is read.
TEST_F(CaptchaServerTest, RefusesForeignOrOversizedRequests) {
    const QByteArray port = QByteArray::number(server->port());
    const QByteArray callback = "/callback" + nonceQuery();
    const QByteArray form = "Content-Type: application/x-www-form-urlencoded\r\n";
    // The length is taken from the body, so these requests differ only in the headers under test.
    const auto post = [&](const QByteArray& headers, const QByteArray& body) {
        return "POST " + callback + " HTTP/1.1\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    };
    const QByteArray host = "Host: 127.0.0.1:" + port + "\r\n";
    struct Case {
        const char* name;
        QByteArray request;
        int status;
    };
    // Each row with a callback or page address has the right nonce, so its status is decided by
    // the other headers. The same-page row sends an empty token, which leaves the signal to the
    // last row. That row is "token=", 6 bytes, plus the limit less 6, so the body is exactly as
    // large as allowed.
    const std::vector<Case> cases = {
        {"page from another name", "GET /" + nonceQuery() + " HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n", 403},
        {"page without Host", "GET /" + nonceQuery() + " HTTP/1.1\r\n\r\n", 403},
        {"callback to a rebound name", post("Host: evil.test:" + port + "\r\n" + form, "token=x"), 403},
        {"callback from another page", post(host + form + "Origin: http://evil.test\r\n", "token=x"), 403},
        {"callback of another type", post(host + "Content-Type: text/plain\r\n", "token=x"), 415},
        {"callback without a type", post(host, "token=x"), 415},
        {"callback chunked", "POST " + callback + " HTTP/1.1\r\n" + host + form +
                                 "Transfer-Encoding: chunked\r\n\r\n7\r\ntoken=x\r\n0\r\n\r\n", 411},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"same-page origin", post(host + form + "Origin: http://127.0.0.1:" + port + "\r\n", "token="), 200},
        {"8 KiB body", post(host + form, "token=" + QByteArray(CaptchaServer::kMaxBodyBytes - 6, 'a')), 200},
    };
    for (const Case& c : cases) EXPECT_EQ(raw(c.request).status, c.status) << c.name;
    EXPECT_EQ(spy->count(), 1);  // the 8 KiB token only

    // 9 KiB declared: answered from the headers alone, the body never sent.
    const Answer large = raw("POST " + callback + " HTTP/1.1\r\n" + host + form + "Content-Length: 9216\r\n\r\n");
    EXPECT_EQ(large.status, 413);
    // One byte past the limit; together with the 8 KiB row above this fixes the boundary from both
    // sides.
    const Answer oneOver =
        raw("POST " + callback + " HTTP/1.1\r\n" + host + form + "Content-Length: 8193\r\n\r\n");
    EXPECT_EQ(oneOver.status, 413);
    // Endless headers end at their own limit.
    EXPECT_EQ(raw("GET / HTTP/1.1\r\nX: " + QByteArray(CaptchaServer::kMaxHeaderBytes + 10, 'x')).status, 431);
    // Still the one token from the table: none of the refused requests added another.
    EXPECT_EQ(spy->count(), 1);
}

// A body that arrives in pieces is put together before the token is read.
TEST_F(CaptchaServerTest, BodyInPieces) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // The declared 11 bytes are "token=piece", and this write ends after the third of them.
    socket.write(head("POST", "/callback" + nonceQuery(),
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n") + "tok");
    // The first part has left the socket's buffer before the second is written, so the two are not
    // joined there.
    ASSERT_TRUE(waitUntil([&] { return socket.bytesToWrite() == 0; }));
    socket.write("en=piece");
    ASSERT_TRUE(waitUntil([&] { return spy->count() == 1; }));
    EXPECT_EQ(spy->at(0).at(0).toString(), QStringLiteral("piece"));
}

// Closing drops open connections and the port; the next server has its own
// port and nonce.
TEST_F(CaptchaServerTest, CloseFreesThePort) {
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, server->port());
    ASSERT_TRUE(waitUntil([&] { return idle.state() == QAbstractSocket::ConnectedState; }));
    // A client can count as connected before the server has accepted it, so the server's own count
    // is awaited. Otherwise close() might not yet know of this connection.
    ASSERT_TRUE(waitUntil([&] { return server->openConnections() == 1; }));

    const quint16 port = server->port();
    const QString url = server->pageUrl();
    // Started while the first server still listens, so the two cannot share a port.
    CaptchaServer next("key", "http://127.0.0.1:9");
    ASSERT_TRUE(next.start());
    EXPECT_NE(next.port(), port);
    // Compared from the "?" on, because the ports differ and would make the whole addresses
    // unequal anyway.
    EXPECT_NE(next.pageUrl().mid(next.pageUrl().indexOf('?')), url.mid(url.indexOf('?')));

    server->close();
    EXPECT_TRUE(waitUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }));

    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    // Refused means that nothing listens on the old port any more.
    ASSERT_TRUE(waitUntil([&] { return late.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(late.error(), QAbstractSocket::ConnectionRefusedError);
}

// Nothing a peer does holds a connection past its deadlines: half a request
// then silence, a drip of one byte at a time, a head ending in bare line
// feeds, and more connections than the cap.
TEST(CaptchaServerBounds, IdleSlowAndSurplusConnectionsAreDropped) {
    using namespace std::chrono_literals;
    // Starts from the usual limits and shortens only those under test. The gap between 1000 ms
    // idle and the 2500 ms deadline is what lets the drip below tell the two apart.
    LoopbackHttpServer::Limits limits = CaptchaServer::defaultLimits();
    limits.idle = 1000ms;
    limits.requestDeadline = 2500ms;
    limits.maxConnections = 4;
    CaptchaServer server("key", "http://127.0.0.1:9", nullptr, limits);
    ASSERT_TRUE(server.start());
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port());
    const auto connectTo = [&](QTcpSocket& socket) {
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    };

    // A head ending in bare line feeds is read, not waited on.
    QTcpSocket bareLf;
    ASSERT_TRUE(connectTo(bareLf));
    // The wrong nonce makes 404 the expected answer. Getting it shows that the head was recognised
    // as complete; a head still waited on would get no such answer.
    bareLf.write("GET /?s=wrong HTTP/1.1\n" + host + "\n\n");
    QByteArray answered;
    ASSERT_TRUE(waitUntil([&] {
        answered += bareLf.readAll();
        return bareLf.state() == QAbstractSocket::UnconnectedState;
    }, 2000ms));
    EXPECT_TRUE(answered.startsWith("HTTP/1.1 404 ")) << answered.constData();

    QTcpSocket halfOpen;
    QTcpSocket drip;
    ASSERT_TRUE(connectTo(halfOpen));
    ASSERT_TRUE(connectTo(drip));
    // No blank line follows, so the head stays unfinished and the connection then falls silent.
    halfOpen.write("GET / HTTP/1.1\r\n" + host);
    QElapsedTimer clock;
    clock.start();
    // Far enough in the past that the first poll writes at once: 0 - (-1000) is more than 100.
    qint64 lastDrip = -1000;
    bool dripAlivePastIdle = false;
    const bool bothDropped = waitUntil([&] {
        // One byte about every 100 ms keeps the drip from ever being idle for 1000 ms, so only the
        // deadline for the whole request can end it.
        if (clock.elapsed() - lastDrip >= 100 && drip.state() == QAbstractSocket::ConnectedState) {
            drip.write("X", 1);
            lastDrip = clock.elapsed();
        }
        // 1600 ms lies after the idle limit and before the request deadline, so a drip still
        // connected here was not dropped as idle.
        if (clock.elapsed() > 1600 && drip.state() == QAbstractSocket::ConnectedState) dripAlivePastIdle = true;
        return halfOpen.state() == QAbstractSocket::UnconnectedState &&
               drip.state() == QAbstractSocket::UnconnectedState;
    }, 8000ms);
    EXPECT_TRUE(bothDropped);
    EXPECT_TRUE(dripAlivePastIdle) << "the drip was dropped as idle, not at the request deadline";
    // The next part counts connections from one, so the server must have let go of all earlier
    // ones.
    EXPECT_TRUE(waitUntil([&] { return server.openConnections() == 0; }));

    // Past the cap the oldest connection without a whole head makes room:
    // whoever holds the slots open loses its own, and the next page loads.
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < limits.maxConnections; ++i) {
        open.push_back(std::make_unique<QTcpSocket>());
        ASSERT_TRUE(connectTo(*open.back()));
        open.back()->write("GET / HTTP/1.1\r\n");
        // Waiting for each connection to be counted fixes their order, which makes open.front()
        // the oldest.
        ASSERT_TRUE(waitUntil([&] { return server.openConnections() == i + 1; }));
    }
    // The fifth connection where four are allowed.
    QTcpSocket browser;
    ASSERT_TRUE(connectTo(browser));
    browser.write("GET /?s=wrong HTTP/1.1\r\n" + host + "\r\n\r\n");
    QByteArray page;
    ASSERT_TRUE(waitUntil([&] {
        page += browser.readAll();
        return browser.state() == QAbstractSocket::UnconnectedState;
    }, 2000ms));
    EXPECT_TRUE(page.startsWith("HTTP/1.1 404 ")) << "the newcomer was answered: " << page.constData();
    EXPECT_TRUE(waitUntil([&] { return open.front()->state() == QAbstractSocket::UnconnectedState; }, 2000ms))
        << "the oldest partial head made room";
    // Only one slot was needed, so the other three partial heads must still be connected.
    for (std::size_t i = 1; i < open.size(); ++i)
        EXPECT_EQ(open[i]->state(), QAbstractSocket::ConnectedState) << i;

    // With every slot holding a whole head that waits for its body, a
    // newcomer is closed at once (a server patient enough to keep them).
    for (auto& socket : open) socket->abort();
    open.clear();
    // The waits below last up to 2 seconds, so with 10 and 15 seconds no slot comes free by a
    // timeout while the test looks.
    LoopbackHttpServer::Limits patient = limits;
    patient.idle = 10s;
    patient.requestDeadline = 15s;
    CaptchaServer waiting("key", "http://127.0.0.1:9", nullptr, patient);
    ASSERT_TRUE(waiting.start());
    const QByteArray waitingHost = "Host: 127.0.0.1:" + QByteArray::number(waiting.port());
    // The nonce is right and the head is whole, but none of the 100 declared bytes follow, so the
    // server keeps waiting for the body.
    const QByteArray callback = "POST /callback?" + QUrl(waiting.pageUrl()).query(QUrl::FullyEncoded).toUtf8() +
                                " HTTP/1.1\r\n" + waitingHost +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 100\r\n\r\n";
    for (int i = 0; i < patient.maxConnections; ++i) {
        open.push_back(std::make_unique<QTcpSocket>());
        open.back()->connectToHost(QHostAddress::LocalHost, waiting.port());
        ASSERT_TRUE(waitUntil([&] { return open.back()->state() == QAbstractSocket::ConnectedState; }));
        open.back()->write(callback);
        ASSERT_TRUE(waitUntil([&] { return waiting.openConnections() == i + 1; }));
    }
    // The count above shows that a connection was accepted, not that its head was read. These
    // rounds give the server time to read the heads; a connection still without one could be
    // dropped in favour of the newcomer.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTcpSocket surplus;
    surplus.connectToHost(QHostAddress::LocalHost, waiting.port());
    EXPECT_TRUE(waitUntil([&] { return surplus.state() == QAbstractSocket::UnconnectedState; }, 2000ms));
    EXPECT_EQ(waiting.openConnections(), patient.maxConnections);
    // The newcomer was the one closed; nobody who was waiting lost a place.
    for (auto& socket : open) EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState) << socket->readAll().constData();
}

// A receiver may close the server from the token signal itself.
TEST_F(CaptchaServerTest, ClosingFromTheTokenSignal) {
    // Both ends of this connection are the server itself, so close() runs directly inside the
    // emission, while the callback is still being handled.
    QObject::connect(server.get(), &CaptchaServer::tokenReceived, server.get(), [this] { server->close(); });
    const Answer a = raw(head("POST", "/callback" + nonceQuery(),
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n") +
                         "token=z");
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(a.status, 200);  // the answer given still goes out
}

}  // namespace
}  // namespace tessarin
