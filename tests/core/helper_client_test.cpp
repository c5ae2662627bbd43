/*
 * Checks which HTTP answers HelperServiceClient counts as success, over real loopback connections.
 * A case sets the fake server's fields, starts calls and waits on their futures with waitFor
 * before it reads result(). That order matters: the server runs on the test's own thread, so a
 * blocking read would keep it from answering. A silent TCP server and a missing core file cover
 * the cases where there is no useful answer or no digest to compare.
 */
#include "core/helper_client.h"
#include "platform/file_digest.h"
#include "support/test_support.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using test::waitFor;
using Status = QHttpServerResponder::StatusCode;

// A loopback server answering the three helper paths with what the case says.
struct FakeHelper {
    QHttpServer server;
    QByteArray pingBody;
    Status pingStatus = Status::Ok;
    QByteArray startBody;
    Status stopStatus = Status::Ok;
    quint16 port = 0;

    // The handlers read the fields when a request arrives, so a case can change them after
    // construction but must leave them alone until its futures finish. Port 0 asks the system for
    // a free port; listen returns the one chosen, or 0 on failure.
    FakeHelper() {
        server.route(QStringLiteral("/ping"), [this] {
            return QHttpServerResponse(QByteArrayLiteral("text/plain"), pingBody, pingStatus);
        });
        server.route(QStringLiteral("/start"), [this] {
            return QHttpServerResponse(QByteArrayLiteral("text/plain"), startBody, Status::Ok);
        });
        server.route(QStringLiteral("/stop"), [this] { return QHttpServerResponse(stopStatus); });
        port = server.listen(QHostAddress::LocalHost, 0);
    }
};

class HelperClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        corePath_ = dir_.filePath(QStringLiteral("tessarinCore"));
        QFile core(corePath_);
        ASSERT_TRUE(core.open(QIODevice::WriteOnly));
        // The bytes are flushed and the file closed when core goes out of scope, so a test that
        // computes the digest reads the full content.
        core.write("the core's bytes");
    }
    QTemporaryDir dir_;
    QString corePath_;
};

TEST_F(HelperClientTest, PingIsTrueOnlyForStatus200AndExactlyTheCoresDigest) {
    FakeHelper helper;
    ASSERT_NE(helper.port, 0);
    HelperServiceClient client(corePath_, helper.port);
    const QByteArray digest = sha256HexOfFile(corePath_).toLatin1();
    ASSERT_EQ(client.coreDigest().toLatin1(), digest);

    struct Case {
        const char* name;
        QByteArray body;
        Status status;
        bool expected;
    };
    // A SHA-256 in hex has 64 characters, so 64 times 'a' has the right length and fails on
    // content alone. Accepted is 202, a success status that is still not 200.
    const Case cases[] = {
        {"the digest", digest, Status::Ok, true},
        {"digest and a line break", digest + "\n", Status::Ok, false},
        {"upper-case digest", digest.toUpper(), Status::Ok, false},
        {"another core's digest", QByteArray(64, 'a'), Status::Ok, false},
        {"empty", {}, Status::Ok, false},
        {"the digest with another status", digest, Status::Accepted, false},
    };
    for (const auto& c : cases) {
        helper.pingBody = c.body;
        helper.pingStatus = c.status;
        auto ping = client.ping();
        ASSERT_TRUE(waitFor(ping, 10s)) << c.name;
        EXPECT_EQ(ping.result(), c.expected) << c.name;
    }
}

TEST_F(HelperClientTest, StartAndStopNeedStatus200WithAnEmptyBody) {
    FakeHelper helper;
    HelperServiceClient client(corePath_, helper.port);
    helper.startBody = "ok";
    auto start = client.startCoreByHelper(QStringLiteral("/run/pipe"));
    // A 204 has no body by definition, so only the status can make this stop fail.
    helper.stopStatus = Status::NoContent;
    auto stop = client.stopCoreByHelper();
    ASSERT_TRUE(waitFor(start, 10s));
    ASSERT_TRUE(waitFor(stop, 10s));
    EXPECT_FALSE(start.result()) << "200 \"ok\"";
    EXPECT_FALSE(stop.result()) << "204";

    // Both earlier futures have finished by now, so no request still under way can see the new
    // values.
    helper.startBody.clear();
    helper.stopStatus = Status::Ok;
    auto started = client.startCoreByHelper(QStringLiteral("/run/pipe"));
    auto stopped = client.stopCoreByHelper();
    ASSERT_TRUE(waitFor(started, 10s));
    ASSERT_TRUE(waitFor(stopped, 10s));
    EXPECT_TRUE(started.result());
    EXPECT_TRUE(stopped.result());
}

TEST_F(HelperClientTest, AHelperThatNeverAnswersGivesFalseAtTheLimit) {
    // Accepts connections and says nothing: the limit ends every call.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // The 300 ms limit is far below the 10 s that waitFor allows, so futures that finish in time
    // were ended by the client.
    HelperServiceClient client(corePath_, silent.serverPort(), 300ms);
    auto ping = client.ping();
    auto start = client.startCoreByHelper(QStringLiteral("/run/pipe"));
    auto stop = client.stopCoreByHelper();
    ASSERT_TRUE(waitFor(ping, 10s));
    ASSERT_TRUE(waitFor(start, 10s));
    ASSERT_TRUE(waitFor(stop, 10s));
    EXPECT_FALSE(ping.result());
    EXPECT_FALSE(start.result());
    EXPECT_FALSE(stop.result());
}

TEST(HelperClient, AnUnreadableCoreMatchesNoHelper) {
    FakeHelper helper;
    // An empty body equals the empty digest of an unreadable core, so a plain comparison of the
    // two would report a match. The expected false shows that an empty digest is refused by
    // itself.
    helper.pingBody = "";
    HelperServiceClient client(QStringLiteral("/nonexistent/tessarinCore"), helper.port);
    EXPECT_TRUE(client.coreDigest().isEmpty());
    auto ping = client.ping();
    ASSERT_TRUE(waitFor(ping, 10s));
    EXPECT_FALSE(ping.result());
}

}  // namespace
}  // namespace tessarin
