// The service against a real peer on a local socket that speaks the wire
// framing, as the core does.
#include "core/core_service.h"
#include "core/core_event_manager.h"

#include "core/core_test_support.h"
#include "support/test_support.h"

#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using test::EventRecorder;
using test::LevelLog;
using test::waitFor;
using test::waitUntil;

// Plays the core's end of the socket: incoming bytes pass through the frame decoder and end up as
// parsed requests, which a test answers by hand. Nothing moves unless the event loop runs, so
// tests wait with waitUntil before they look at requests.
class TestPeer {
public:
    explicit TestPeer(const QString& name) {
        QObject::connect(&socket_, &QLocalSocket::readyRead, &socket_, [this] {
            // One read can carry several frames, so every decoded message gets its own entry, in
            // order of arrival.
            for (auto& message : decoder_.feed(socket_.readAll())) requests.push_back(Json::parse(message));
        });
        socket_.connectToServer(name);
    }
    // Adds the frame but does not look at the payload, so a test can send text that is not valid
    // JSON or not valid UTF-8.
    void sendRaw(const QByteArray& payload) { socket_.write(encodeFrame(payload)); }
    void reply(const Json& request, const Json& data) {
        // The id is copied from the request because it ties a reply to its call; without it,
        // replies could not be sent in a different order.
        Json j = {{"method", request["method"]}, {"data", data}, {"id", request["id"]}};
        sendRaw(QByteArray::fromStdString(j.dump()));
    }
    // Skips the framing, for tests that need to write a header of their own.
    void writeBytes(const QByteArray& bytes) { socket_.write(bytes); }
    QLocalSocket& socket() { return socket_; }

    std::vector<Json> requests;

private:
    QLocalSocket socket_;
    FrameDecoder decoder_;
};

class CoreServicePeerTest : public ::testing::Test {
protected:
    CoreServicePeerTest() {
        lib.init();
        CoreServiceLimits limits;
        // These limits run in real time on a QtScheduler, so a test that waits for one to expire
        // really waits that long. 150 ms keeps the case without a peer short.
        limits.connectWait = 150ms;
        limits.readyWait = 2000ms;
        limits.callLimit = 30'000ms;  // generous: a loaded machine must not time out
        limits.cleanupDelay = 50ms;
        service = std::make_unique<CoreService>(lib, dir.filePath(QStringLiteral("core.sock")), events, scheduler,
                                                limits);
    }
    ~CoreServicePeerTest() override { service.reset(); }

    std::unique_ptr<TestPeer> connectPeer() {
        // The server must be listening first: the peer tries to connect once, in its constructor,
        // and does not retry.
        EXPECT_TRUE(waitUntil([&] { return service->transport().readySignal()->isCompleted(); }));
        auto peer = std::make_unique<TestPeer>(service->transport().pipeName());
        // Waits for the service's side of the connection too, so that calls made next do not
        // depend on the connect limit. The checks are EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return service->transport().isConnected(); }));
        return peer;
    }

    // Declared before the service, so lines logged while the service starts and goes are captured
    // as well.
    LevelLog log;
    QTemporaryDir dir;
    NativeIpcLib lib;
    QtScheduler scheduler;
    EventRecorder events;
    std::unique_ptr<CoreService> service;
};

TEST_F(CoreServicePeerTest, RepliesPairOutOfOrder) {
    auto peer = connectPeer();
    auto proxies = service->call(ActionMethod::getProxies);
    auto traffic = service->call(ActionMethod::getTraffic, Json(false));
    ASSERT_TRUE(waitUntil([&] { return peer->requests.size() == 2; }));
    EXPECT_EQ(peer->requests[0]["method"], "getProxies");
    // A call made without data shows up here as null.
    EXPECT_EQ(peer->requests[0]["data"], nullptr);
    EXPECT_EQ(peer->requests[1]["data"], false);
    // Answered in reverse. If replies were paired by order of arrival, the two futures would
    // receive each other's data.
    peer->reply(peer->requests[1], Json{{"up", 1}, {"down", 2}});
    peer->reply(peer->requests[0], Json{{"proxies", Json::object()}});
    ASSERT_TRUE(waitFor(proxies));
    ASSERT_TRUE(waitFor(traffic));
    EXPECT_EQ(proxies.result(), std::optional<Json>(Json{{"proxies", Json::object()}}));
    EXPECT_EQ(traffic.result(), std::optional<Json>(Json{{"up", 1}, {"down", 2}}));
}

TEST_F(CoreServicePeerTest, NoPeerGivesNothingAfterTheConnectLimit) {
    auto call = service->call(ActionMethod::getIsInit);
    ASSERT_TRUE(waitFor(call));
    EXPECT_FALSE(call.result().has_value());
    EXPECT_EQ(log.starting("Invoke pre getIsInit timeout ").size(), 1u);

    // A core that connects afterwards receives nothing of it.
    auto peer = connectPeer();
    // A second call serves as a marker: had the expired getIsInit been kept and sent on
    // connecting, it would have arrived ahead of getProxies.
    auto probe = service->call(ActionMethod::getProxies);
    ASSERT_TRUE(waitUntil([&] { return !peer->requests.empty(); }));
    EXPECT_EQ(peer->requests[0]["method"], "getProxies");
    peer->reply(peer->requests[0], 1);
    ASSERT_TRUE(waitFor(probe));
    EXPECT_EQ(peer->requests.size(), 1u);
}

TEST_F(CoreServicePeerTest, LateReplyIsIgnored) {
    auto peer = connectPeer();
    // The limit is 30 ms and the peer holds its answer back until the call has ended empty, so the
    // reply is certain to be late.
    auto call = service->invoke(ActionMethod::asyncTestDelay, Json("{}"), 30ms);
    ASSERT_TRUE(waitUntil([&] { return peer->requests.size() == 1; }));
    ASSERT_TRUE(waitFor(call));
    EXPECT_FALSE(call.result().has_value());
    peer->reply(peer->requests[0], Json{{"name", "a"}, {"url", "u"}, {"value", 10}});
    // The service must also forget the call; a finished future alone would not show that its entry
    // is gone.
    ASSERT_TRUE(waitUntil([&] { return service->pendingCount() == 0; }));
    EXPECT_FALSE(call.result().has_value());

    // The connection has to stay usable after the late reply, and that reply must not have been
    // logged as a failure.
    auto next = service->call(ActionMethod::getProxies);
    ASSERT_TRUE(waitUntil([&] { return peer->requests.size() == 2; }));
    peer->reply(peer->requests[1], "ok");
    ASSERT_TRUE(waitFor(next));
    EXPECT_EQ(next.result(), std::optional<Json>(Json("ok")));
    EXPECT_TRUE(log.starting("Failed").empty());
}

TEST_F(CoreServicePeerTest, EventsGoToTheEventSink) {
    auto peer = connectPeer();
    // An event has the method "message" and an empty id. Its own type and value sit one level
    // further down, inside data.
    peer->sendRaw(R"({"method":"message","id":"","data":{"type":"loaded","data":"provider-a"}})");
    ASSERT_TRUE(waitUntil([&] { return events.events.size() == 1; }));
    EXPECT_EQ(events.events[0], (CoreEvent{CoreEventType::loaded, Json("provider-a")}));
}

TEST_F(CoreServicePeerTest, DeeplyNestedEventIsRefusedAndTheServiceGoesOn) {
    auto peer = connectPeer();
    // 60,000 levels in 120 KB: copies of the parsed value used to overflow the stack.
    const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
    peer->sendRaw(QByteArray::fromStdString(R"({"method":"message","id":"","data":{"type":"loaded","data":)" + deep +
                                            "}}"));
    // A small one the same way, on the UI thread.
    peer->sendRaw(QByteArray::fromStdString(R"({"method":"message","id":"","data":)" + std::string(600, '[') +
                                            std::string(600, ']') + "}"));
    // One line for each refused payload. The smaller one, with 600 levels, is only 88 over the
    // limit of 512, so depth decides here and not size.
    ASSERT_TRUE(waitUntil([&] { return log.starting("Failed to parse transport data").size() == 2; }));
    for (const auto& line : log.starting("Failed to parse transport data"))
        EXPECT_NE(line.text.find("nested deeper than 512 levels"), std::string::npos) << line.text;

    peer->sendRaw(R"({"method":"message","id":"","data":{"type":"loaded","data":"provider-a"}})");
    auto call = service->call(ActionMethod::getProxies);
    ASSERT_TRUE(waitUntil([&] { return peer->requests.size() == 1; }));
    peer->reply(peer->requests[0], Json{{"proxies", Json::object()}});
    ASSERT_TRUE(waitFor(call));
    EXPECT_EQ(call.result(), std::optional<Json>(Json{{"proxies", Json::object()}}));
    // Exactly one event: neither refused payload reached the sink, not even in part.
    ASSERT_EQ(events.events.size(), 1u);
    EXPECT_EQ(events.events[0], (CoreEvent{CoreEventType::loaded, Json("provider-a")}));
}

TEST_F(CoreServicePeerTest, LargeReplyIsDecodedOnAWorker) {
    auto peer = connectPeer();
    auto call = service->call(ActionMethod::getConnections);
    ASSERT_TRUE(waitUntil([&] { return peer->requests.size() == 1; }));
    Json big = Json::array();
    // Comes to roughly 730,000 bytes of JSON, far more than the replies in the other tests.
    for (int i = 0; i < 20000; ++i) big.push_back({{"id", std::to_string(i)}, {"host", "example.test"}});
    peer->reply(peer->requests[0], big);
    ASSERT_TRUE(waitFor(call));
    ASSERT_TRUE(call.result().has_value());
    EXPECT_EQ(*call.result(), big);
    // Counts exactly one decode on a worker, so the reply was neither handled on the calling
    // thread nor decoded twice.
    EXPECT_EQ(service->workerDecodeCount(), 1u);
}

TEST_F(CoreServicePeerTest, MalformedUtf8IsLoggedAndDropped) {
    auto peer = connectPeer();
    auto call = service->call(ActionMethod::getProxies);
    ASSERT_TRUE(waitUntil([&] { return peer->requests.size() == 1; }));
    const std::string id = peer->requests[0]["id"];
    // Built by hand because the JSON library refuses to dump a string that is not UTF-8; the bytes
    // FF and FE never occur in it. The payload carries the id of the waiting call, so accepting it
    // would finish that call with the wrong data.
    peer->sendRaw(QByteArray::fromStdString(R"({"method":"getProxies","data":"bad )" + std::string("\xff\xfe") +
                                            R"(","id":")" + id + "\"}"));
    // The same id again: the call must still be waiting after the bad message, and this reply
    // completes it.
    peer->reply(peer->requests[0], "good");
    ASSERT_TRUE(waitFor(call));
    EXPECT_EQ(call.result(), std::optional<Json>(Json("good")));
    const auto lines = log.starting("Transport data stream error: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
}

TEST_F(CoreServicePeerTest, OverLongFrameClosesTheConnectionWithAnErrorFrame) {
    auto peer = connectPeer();
    char header[4];
    // The header is a four-byte big-endian length, here one more than the largest allowed. No body
    // follows, so the service has to refuse on the length alone, without waiting for the data.
    qToBigEndian<quint32>(kMaxFrameSize + 1, header);
    peer->writeBytes(QByteArray(header, 4));
    ASSERT_TRUE(waitUntil([&] { return !events.events.empty(); }));
    // Closing for a bad frame is reported just like a core that went away.
    EXPECT_EQ(events.events[0], (CoreEvent{CoreEventType::crash, Json("core done")}));
    EXPECT_FALSE(service->transport().isConnected());
    const auto errors = log.starting("IPC error: frame of ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, LogLevel::error);
    EXPECT_EQ(log.starting("IPC Disconnected").size(), 1u);
    // The peer learns of the close only through its own socket events, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return peer->socket().state() == QLocalSocket::UnconnectedState; }));
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// Records the three kinds of event the test below checks and ignores the other two, which the
// interface still requires.
struct Listener final : CoreEventListener {
    void onLog(const Log& log) override { logs.push_back(log); }
    void onDelay(const Delay& delay) override { delays.push_back(delay); }
    void onRequest(const TrackerInfo&) override {}
    void onLoaded(const std::string&) override {}
    void onCrash(const std::string& message) override { crashes.push_back(message); }
    std::vector<Log> logs;
    std::vector<Delay> delays;
    std::vector<std::string> crashes;
};

TEST(CoreServicePeerEvents, EventsReachTheirListener) {
    QTemporaryDir dir;
    NativeIpcLib lib;
    lib.init();
    QtScheduler scheduler;
    CoreEventManager manager;
    Listener listener;
    manager.addListener(&listener);
    // Uses the real event manager in place of the recorder, so events travel the whole way from
    // socket to listener. Declared after the manager, the service is destroyed before it.
    CoreService service(lib, dir.filePath(QStringLiteral("core.sock")), manager, scheduler);
    ASSERT_TRUE(waitUntil([&] { return service.transport().readySignal()->isCompleted(); }));
    auto peer = std::make_unique<TestPeer>(service.transport().pipeName());
    ASSERT_TRUE(waitUntil([&] { return service.transport().isConnected(); }));

    peer->sendRaw(R"({"method":"message","id":"","data":{"type":"log","data":{"LogLevel":"warning","Payload":"w"}}})");
    peer->sendRaw(R"({"method":"message","id":"","data":{"type":"delay","data":{"name":"p","url":"u","value":120.7}}})");
    // Waiting for the delay is enough: the log was sent first on the same connection, so it must
    // have been delivered by then.
    ASSERT_TRUE(waitUntil([&] { return listener.delays.size() == 1; }));
    ASSERT_EQ(listener.logs.size(), 1u);
    EXPECT_EQ(listener.logs[0].logLevel, LogLevel::warning);
    EXPECT_EQ(listener.logs[0].payload, "w");
    // The fraction is cut off, not rounded: 120.7 gives 120, where rounding would give 121.
    EXPECT_EQ(listener.delays[0].value, std::optional<std::int64_t>(120));

    // The core going away is a crash with the application's own message.
    peer.reset();
    ASSERT_TRUE(waitUntil([&] { return !listener.crashes.empty(); }));
    EXPECT_EQ(listener.crashes[0], "core done");
}

}  // namespace
}  // namespace tessarin
