/*
 * Drives IPCCoreTransport through FakeIpc, which stands in for the pipe, and checks what each
 * incoming frame does. A pushed frame may complete the ready or connected signal, come out as
 * dataReceived or run the disconnect callback, and LevelLog records the lines written on the way.
 * init has to come before the first frame, and effects are checked right after each push, without
 * running an event loop. Closing and a failed start are covered at the end.
 */
#include "core/ipc_core_transport.h"

#include "core/core_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using test::FakeIpc;
using test::LevelLog;

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before init, so the callback is in place before a frame can arrive.
        transport.setDisconnectCallback([this] { ++disconnects; });
        transport.init();
    }
    FakeIpc ipc;
    // Built from a reference to ipc, so it must stay declared after it: members are destroyed in
    // reverse order, and the transport goes first.
    IPCCoreTransport transport{QStringLiteral("pipe"), ipc};
    LevelLog log;
    int disconnects = 0;
};

TEST_F(TransportTest, ReadyAndConnectedCompleteOnceAndLog) {
    EXPECT_TRUE(transport.readySignal()->isPending());
    ipc.push(IpcFrameType::ready);
    EXPECT_TRUE(transport.readySignal()->isCompleted());

    const auto connected = transport.connectedSignal();
    int wakeups = 0;
    // Success adds 1 and abandonment adds 100, so a total of exactly 1 means one successful
    // wake-up and nothing else, even after two connected frames.
    connected->whenDone([&](bool ok) { wakeups += ok ? 1 : 100; });
    ipc.push(IpcFrameType::connected);
    ipc.push(IpcFrameType::connected);  // harmless: logged, nothing else
    EXPECT_EQ(wakeups, 1);
    EXPECT_EQ(transport.connectedSignal(), connected);
    EXPECT_TRUE(transport.isConnected());

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "[APP] IPC Ready");
    EXPECT_EQ(lines[1].text, "[APP] IPC Connected");
    EXPECT_EQ(lines[2].text, "[APP] IPC Connected");
    for (auto& line : lines) EXPECT_EQ(line.level, LogLevel::info);
}

TEST_F(TransportTest, FrameTable) {
    QSignalSpy data(&transport, &IPCCoreTransport::dataReceived);

    ipc.pushRaw(QByteArray());  // zero bytes: nothing at all
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(data.count(), 0);

    // The first byte is the frame type and the rest is the payload. A lone type byte still emits
    // dataReceived, with an empty array, unlike the frame of zero bytes above.
    ipc.pushRaw(QByteArray(1, char(3)));  // data without payload
    ipc.data(R"({"a":1})");
    ASSERT_EQ(data.count(), 2);
    EXPECT_EQ(data.at(0).at(0).toByteArray(), QByteArray());
    EXPECT_EQ(data.at(1).at(0).toByteArray(), QByteArray(R"({"a":1})"));

    ipc.push(IpcFrameType::error, "pipe broke");
    ipc.pushRaw(QByteArray(1, char(7)));
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the escape. The type byte must be read as unsigned: the log expects 255, not -1.
    ipc.pushRaw(QByteArray("\xff" "abc", 4));
    emit ipc.stream->failed(QStringLiteral("stream broke"));  // the subscription stays
    ipc.data("{}");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].text, "[APP] IPC error: stream broke");
    EXPECT_EQ(lines[3].level, LogLevel::error);
    EXPECT_EQ(lines[0].text, "[APP] IPC error: pipe broke");
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[1].text, "[APP] IPC unknown frame type: 7");
    EXPECT_EQ(lines[1].level, LogLevel::warning);
    EXPECT_EQ(lines[2].text, "[APP] IPC unknown frame type: 255");
    // Two frames from before the errors and the "{}" sent after the stream failure.
    EXPECT_EQ(data.count(), 3);
    EXPECT_TRUE(transport.connectedSignal()->isPending());
    EXPECT_TRUE(transport.readySignal()->isPending());
}

TEST_F(TransportTest, DisconnectWithoutCoreStillLogsAndCallsBack) {
    ipc.push(IpcFrameType::disconnected);
    EXPECT_EQ(disconnects, 1);
    EXPECT_TRUE(transport.connectedSignal()->isPending());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "[APP] IPC Disconnected");
}

TEST_F(TransportTest, SenderWaitsForTheNextConnectionAfterADisconnect) {
    ipc.push(IpcFrameType::connected);
    // Called directly, this resets the connection without running the callback, which is why the
    // count at the end is 1: only the disconnected frame adds to it.
    transport.disconnected();
    EXPECT_FALSE(transport.isConnected());
    bool sent = false;
    transport.connectedSignal()->whenDone([&](bool ok) { sent = ok; });
    EXPECT_FALSE(sent);
    ipc.push(IpcFrameType::disconnected);  // still not connected
    EXPECT_FALSE(sent);
    ipc.push(IpcFrameType::connected);
    EXPECT_TRUE(sent);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(TransportTest, WaiterOnAPendingSignalSurvivesADisconnect) {
    bool woke = false;
    // Registered while the signal is still pending. A disconnect must neither replace nor abandon
    // such a signal, or this waiter would miss the connection that follows.
    transport.connectedSignal()->whenDone([&](bool ok) { woke = ok; });
    ipc.push(IpcFrameType::disconnected);
    ipc.push(IpcFrameType::connected);
    EXPECT_TRUE(woke);
}

TEST_F(TransportTest, SendHandsOverTheUtf8TextUnframed) {
    transport.send(std::string_view(R"({"method":"getProxies","data":null,"id":"x"})"));
    ASSERT_EQ(ipc.sent.size(), 1u);
    EXPECT_EQ(ipc.sent[0], QByteArray(R"({"method":"getProxies","data":null,"id":"x"})"));
}

TEST_F(TransportTest, CloseStopsAbandonsWaitersAndIgnoresLaterFrames) {
    QSignalSpy closed(&transport, &IPCCoreTransport::dataClosed);
    // Three outcomes are kept apart: -1 means the waiter was not called, 0 that it was abandoned
    // and 1 that it saw a connection.
    int result = -1;
    transport.connectedSignal()->whenDone([&](bool ok) { result = ok ? 1 : 0; });
    // Keeps a handle on the stream, so that a frame can still be emitted on it after the transport
    // has closed.
    auto stream = ipc.stream;
    transport.close();
    EXPECT_EQ(ipc.stops, 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(transport.readySignal()->isPending());
    // Drops whatever was logged up to here, so the emptiness check covers only the late frame.
    log.clear();
    emit stream->frame(makeIpcFrame(IpcFrameType::connected));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(transport.isConnected());
}

// Does not use the fixture, whose SetUp would call init before failStart could be set. The error
// must be both logged and thrown on to the caller.
TEST(TransportStart, FailureIsLoggedAndPassedOn) {
    FakeIpc ipc;
    ipc.failStart = true;
    LevelLog log;
    IPCCoreTransport transport(QStringLiteral("pipe"), ipc);
    EXPECT_THROW(transport.init(), IpcError);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "[APP] Failed to start IPC server: cannot listen on pipe");
    EXPECT_EQ(log.lines()[0].level, LogLevel::error);
}

}  // namespace
}  // namespace tessarin
