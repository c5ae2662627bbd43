/*
 * Runs the IPC layer against real local sockets in a temporary folder, with the test playing both
 * sides. The owner's side restarts a server and records what its stream emits; the peer's side is
 * a plain socket that frames its messages by hand. Most checks wait in a loop that runs events,
 * because frames, connects and disconnects are delivered through the event loop, and then compare
 * the recorded frames by kind and order. Two tests push messages of many megabytes, to show that
 * reading goes on without the owner's event loop and that a shutdown may cut a message in half.
 * The last test covers the folder the socket lives in.
 */
#include "platform/native_ipc.h"

#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace tessarin {
namespace {

using test::waitUntil;

// One stream event in a common shape, so that control frames and messages can be compared in a
// single ordered list. The payload excludes the type byte.
struct Frame {
    IpcFrameType type;
    QByteArray payload;
};

// Records the frames of one stream.
struct Recorder {
    // The lambdas hold a bare pointer to this recorder, so it has to stay in place, neither copied
    // nor moved, while the stream can still emit.
    explicit Recorder(const std::shared_ptr<IpcFrameStream>& stream) {
        // A control frame carries its type in the first byte and its text in the rest, so it must
        // hold at least one byte.
        QObject::connect(stream.get(), &IpcFrameStream::frame, stream.get(), [this](const QByteArray& frame) {
            frames.push_back({IpcFrameType(quint8(frame.at(0))), frame.mid(1)});
        });
        // Messages come through a signal of their own without a type byte, so the data tag is
        // added here.
        QObject::connect(stream.get(), &IpcFrameStream::message, stream.get(),
                         [this](const QByteArray& payload) { frames.push_back({IpcFrameType::data, payload}); });
    }
    // Counts over the whole history, as nothing is removed from the list. A test that reconnects
    // therefore waits for the second connected frame with a count of 2, not 1.
    std::size_t count(IpcFrameType type) const {
        return std::count_if(frames.begin(), frames.end(), [type](const Frame& f) { return f.type == type; });
    }
    std::vector<Frame> frames;
};

// A peer that speaks the wire framing.
struct Peer {
    explicit Peer(const QString& name) {
        socket.connectToServer(name);
        // One read may bring part of a message or several at once. The decoder lives as long as
        // the peer, so a piece left over from one read can be completed by the next.
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [this] {
            for (auto& m : decoder.feed(socket.readAll())) received.push_back(m);
        });
    }
    // The write is only queued here; the caller has to run the event loop afterwards for the bytes
    // to go out.
    void send(const QByteArray& message) { socket.write(encodeFrame(message)); }
    QLocalSocket socket;
    FrameDecoder decoder;
    std::vector<QByteArray> received;
};

class NativeIpcTest : public ::testing::Test {
protected:
    // A server can't be started before init, so the fixture does it here. If the temporary folder
    // is missing, the failed assertion skips the test body.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        lib.init();
    }
    QString pipe() const { return dir.filePath(QStringLiteral("pipe")); }

    // Declared before the library, so it is destroyed after it: the folder still exists while the
    // library shuts down.
    QTemporaryDir dir;
    NativeIpcLib lib;
};

TEST(NativeIpcInit, RefusesMisuse) {
    NativeIpcLib lib;
    EXPECT_THROW(lib.restartIpcServer(QStringLiteral("x")), IpcStateError);
    EXPECT_THROW((void)lib.sendIpcMessage("{}"), IpcStateError);
    EXPECT_THROW((void)lib.stopIpcServer(), IpcStateError);

    try {
        // The hash passed in must equal the built-in one, so one more than that is the nearest
        // value that has to be refused. The message must name both numbers.
        lib.init(NativeIpcLib::kContentHash + 1);
        FAIL() << "a different content hash must be refused";
    } catch (const IpcStateError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(std::to_string(NativeIpcLib::kContentHash)), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(NativeIpcLib::kContentHash + 1)), std::string::npos) << text;
    }
    // A refused init leaves the object uninitialised, so the correct call after it still works.
    // The second correct call then fails because init is accepted once.
    EXPECT_FALSE(lib.isInitialised());
    lib.init();
    EXPECT_THROW(lib.init(), IpcStateError);
}

TEST_F(NativeIpcTest, ReadyConnectedDataBothWaysAndDisconnect) {
    auto stream = lib.restartIpcServer(pipe());
    Recorder rec(stream);
    // The recorder is attached after restartIpcServer has returned and must still see the ready
    // frame, so that frame has to be delivered later from the event loop and not during the call.
    ASSERT_TRUE(waitUntil([&] { return rec.frames.size() == 1; }));
    EXPECT_EQ(rec.frames[0].type, IpcFrameType::ready);

    // Held by pointer so that the test can later replace this peer with a new connection.
    auto peer = std::make_unique<Peer>(pipe());
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::connected) == 1; }));

    // Messages split at odd places arrive whole, one data frame each.
    const QByteArray a = R"({"id":"a"})";
    const QByteArray b(100000, 'b');
    // The three frames take 14, 100004 and 4 bytes, each with a 4-byte length in front. Cutting
    // after 3 bytes leaves even the first length incomplete, so the reader has to keep a partial
    // header between reads.
    const QByteArray wire = encodeFrame(a) + encodeFrame(b) + encodeFrame({});
    peer->socket.write(wire.left(3));
    peer->socket.flush();
    ASSERT_TRUE(waitUntil([&] { return lib.hasPeer(); }));
    peer->socket.write(wire.mid(3));
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::data) == 3; }));
    std::vector<QByteArray> data;
    for (auto& f : rec.frames)
        if (f.type == IpcFrameType::data) data.push_back(f.payload);
    // The third message is empty and must still arrive as a data frame of its own instead of being
    // dropped.
    EXPECT_EQ(data, (std::vector<QByteArray>{a, b, {}}));

    // Outgoing messages get the length prefix and nothing else.
    auto sent = lib.sendIpcMessage(R"({"method":"getProxies"})");
    // The future is complete as soon as the call returns. That says nothing about the peer having
    // read the message, which is why the next step waits for it separately.
    EXPECT_TRUE(sent.isFinished());
    ASSERT_TRUE(waitUntil([&] { return peer->received.size() == 1; }));
    EXPECT_EQ(peer->received[0], QByteArray(R"({"method":"getProxies"})"));

    peer->socket.disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::disconnected) == 1; }));
    EXPECT_FALSE(lib.hasPeer());

    // A fresh connection after a disconnect is accepted again.
    peer = std::make_unique<Peer>(pipe());
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::connected) == 2; }));
    (void)lib.stopIpcServer();
}

TEST_F(NativeIpcTest, SendWithoutPeerFails) {
    auto stream = lib.restartIpcServer(pipe());
    auto sent = lib.sendIpcMessage("{}");
    // The missing peer is reported through an already finished future, not by a throw from
    // sendIpcMessage itself. Waiting on the future rethrows the stored error.
    ASSERT_TRUE(sent.isFinished());
    EXPECT_THROW(sent.waitForFinished(), IpcError);
    (void)lib.stopIpcServer();
}

TEST_F(NativeIpcTest, SecondPeerIsRefusedFirstStays) {
    auto stream = lib.restartIpcServer(pipe());
    Recorder rec(stream);
    Peer first(pipe());
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::connected) == 1; }));
    Peer second(pipe());
    // The refusal appears on the first peer's stream as an error frame, while the second socket is
    // simply closed.
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::error) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return second.socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(rec.count(IpcFrameType::connected), 1u);
    // No disconnected frame may appear, since a listener would take it to mean that the accepted
    // peer had gone.
    EXPECT_EQ(rec.count(IpcFrameType::disconnected), 0u);

    first.send("{}");
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::data) == 1; }));
    (void)lib.stopIpcServer();
}

TEST_F(NativeIpcTest, OverLongFrameClosesWithErrorFrame) {
    auto stream = lib.restartIpcServer(pipe());
    Recorder rec(stream);
    Peer peer(pipe());
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::connected) == 1; }));
    char header[4];
    // Only the header is sent, announcing one byte more than the limit. The layer must therefore
    // refuse on the length alone, without waiting for a body.
    qToBigEndian<quint32>(kMaxFrameSize + 1, header);
    peer.socket.write(header, 4);
    // Waits for the later of the two expected frames, so the error frame must already be in the
    // list when it is counted.
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::disconnected) == 1; }));
    ASSERT_EQ(rec.count(IpcFrameType::error), 1u);
    const auto error = std::find_if(rec.frames.begin(), rec.frames.end(),
                                    [](const Frame& f) { return f.type == IpcFrameType::error; });
    EXPECT_TRUE(error->payload.contains("exceeds the limit")) << error->payload.toStdString();
    // The error frame comes before the disconnect.
    EXPECT_EQ(rec.frames.back().type, IpcFrameType::disconnected);
    EXPECT_TRUE(waitUntil([&] { return peer.socket.state() == QLocalSocket::UnconnectedState; }));
    (void)lib.stopIpcServer();
}

TEST_F(NativeIpcTest, StopEndsTheServerAndRestartServesAgain) {
    auto stream = lib.restartIpcServer(pipe());
    (void)lib.stopIpcServer();
    // Stopping has to remove the socket file as well, so a client that comes later finds nothing
    // to connect to.
    EXPECT_FALSE(QFileInfo::exists(pipe()));
    QLocalSocket probe;
    probe.connectToServer(pipe());
    EXPECT_FALSE(probe.waitForConnected(200));

    // A stale socket file does not block a restart.
    auto again = lib.restartIpcServer(pipe());
    Recorder rec(again);
    Peer peer(pipe());
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::connected) == 1; }));
    (void)lib.stopIpcServer();
}

TEST_F(NativeIpcTest, AHandlersNestedLoopKeepsTheOrder) {
    auto stream = lib.restartIpcServer(pipe());
    Peer peer(pipe());
    ASSERT_TRUE(waitUntil([&] { return lib.hasPeer(); }));
    std::vector<QByteArray> order;
    bool nestedSawSecond = false;
    // The handler for the first message runs an event loop of its own, which gives the stream a
    // chance to deliver the second message too early.
    QObject::connect(stream.get(), &IpcFrameStream::message, stream.get(), [&](const QByteArray& payload) {
        order.push_back(payload);
        // The second message returns here, so it starts no nested loop and sends nothing further.
        if (payload != "1") return;
        // The second message is read meanwhile; it waits for this handler.
        peer.send("2");
        (void)waitUntil([&] { return order.size() > 1; }, std::chrono::milliseconds(300));
        // Must be read before "1 done" is added, because that entry alone would bring the size to
        // 2 and look like an early delivery.
        nestedSawSecond = order.size() > 1;
        order.push_back("1 done");
    });
    peer.send("1");
    // Three entries are expected: both messages and the marker between them. The second message is
    // delivered once the first handler has returned.
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; }));
    EXPECT_FALSE(nestedSawSecond);
    EXPECT_EQ(order, (std::vector<QByteArray>{"1", "1 done", "2"}));
    (void)lib.stopIpcServer();
}

// A message far larger than the kernel's socket buffer: the peer can only
// finish writing it while the layer reads.
QByteArray largeMessage(qsizetype bytes) {
    QByteArray message(bytes, 'x');
    // Puts a changing letter at every 4093rd byte: 'a' at 0, 'l' at 4093 (remainder 11), 'w' at
    // 8186 (remainder 22). A lost or shifted block would then show up when the payloads are
    // compared, which a run of equal bytes would hide.
    for (qsizetype i = 0; i < bytes; i += 4093) message[i] = char('a' + i % 26);
    return message;
}

TEST_F(NativeIpcTest, PipeIsDrainedWhileTheOwnersThreadIsBusy) {
    auto stream = lib.restartIpcServer(pipe());
    Recorder rec(stream);
    const QByteArray message = largeMessage(24 << 20);
    // The two flags carry the whole exchange between the threads: the peer reports through this
    // one, and the test tells the peer to leave through the other.
    std::atomic<bool> written{false};
    std::atomic<bool> quit{false};
    // A peer of its own thread, with blocking calls: this thread runs no
    // event loop until the whole message is out.
    std::thread peer([&] {
        // Created inside the thread, since a Qt socket belongs to the thread that makes it.
        QLocalSocket socket;
        socket.connectToServer(pipe());
        // An early return leaves the written flag false, so the test thread runs into its deadline
        // and reports the failure there.
        if (!socket.waitForConnected(10'000)) return;
        socket.write(encodeFrame(message));
        while (socket.bytesToWrite() > 0 && !quit) socket.waitForBytesWritten(100);
        written = socket.bytesToWrite() == 0;
        while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The connection is held open until told to quit, because the test still checks that the
        // layer has its peer after the message is out.
        socket.disconnectFromServer();
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Sleeps instead of using waitUntil, which would run the event loop and so defeat the purpose
    // of the test.
    while (!written && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool drained = written;
    EXPECT_TRUE(drained) << "the message was not read while this thread was busy";
    EXPECT_TRUE(lib.hasPeer());
    if (drained) {
        // The event loop runs again from here, so this is where the recorder gets to see the
        // frames gathered in the meantime.
        ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::data) == 1; }));
        EXPECT_EQ(rec.frames.back().payload, message);
        EXPECT_EQ(rec.count(IpcFrameType::connected), 1u);
    }
    // Has to be set before the join, as the peer's thread loops until it sees the flag.
    quit = true;
    peer.join();
    EXPECT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::disconnected) == 1; }));
    (void)lib.stopIpcServer();
}

// Stopping or ending the layer while a large message is half read: the old
// stream hears nothing of it, nothing leaks, and a restart serves afresh.
TEST_F(NativeIpcTest, ShutdownWhileALargeMessageArrives) {
    enum class End { stop, restart, destroy };
    for (const End end : {End::stop, End::restart, End::destroy}) {
        SCOPED_TRACE(int(end));
        // Uses a layer of its own and not the fixture's, because one of the cases destroys it.
        auto layer = std::make_unique<NativeIpcLib>();
        layer->init();
        auto stream = layer->restartIpcServer(pipe());
        Recorder rec(stream);
        Peer peer(pipe());
        ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::connected) == 1; }));
        // Only the first 8 MiB of a 32 MiB message are ever sent, so the
        // message stays half read however fast the layer reads.
        peer.socket.write(encodeFrame(largeMessage(32 << 20)).left(8 << 20));
        // All of that is through (the pipe holds far less than 8 MiB): the
        // layer has started the message's buffer.
        ASSERT_TRUE(waitUntil([&] { return peer.socket.bytesToWrite() == 0; }, std::chrono::seconds(30)));
        switch (end) {
        case End::stop:
            (void)layer->stopIpcServer();
            EXPECT_FALSE(layer->hasPeer());
            break;
        case End::restart: {
            // Restarts without a stop first, so the call has to end the old server itself and hand
            // out a new stream.
            auto again = layer->restartIpcServer(pipe());
            Recorder fresh(again);
            Peer second(pipe());
            ASSERT_TRUE(waitUntil([&] { return fresh.count(IpcFrameType::connected) == 1; }));
            second.send("{}");
            ASSERT_TRUE(waitUntil([&] { return fresh.count(IpcFrameType::data) == 1; }));
            // The new peer's message must arrive clean, with nothing left over from the half-read
            // one on the old connection.
            EXPECT_EQ(fresh.frames.back().payload, QByteArray("{}"));
            (void)layer->stopIpcServer();
            break;
        }
        case End::destroy:
            // The test still holds the stream, so the recorder's connection outlives the layer and
            // would notice a late frame.
            layer.reset();
            break;
        }
        EXPECT_TRUE(waitUntil([&] { return peer.socket.state() == QLocalSocket::UnconnectedState; }));
        // The old stream got no part of the message; a stop tells its
        // listeners that the peer went, exactly once.
        EXPECT_EQ(rec.count(IpcFrameType::data), 0u);
        EXPECT_EQ(rec.count(IpcFrameType::disconnected), end == End::destroy ? 0u : 1u);
    }
}

TEST(IpcSocketDir, OwnerOnlyFolderUnderRuntimeDirOrHome) {
    test::TempHome home;
    QTemporaryDir runtime;
    // The variable belongs to the whole process, so it is put back at the end for the tests that
    // follow.
    const auto saved = qgetenv("XDG_RUNTIME_DIR");

    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    // The folder is made beforehand with mode 0755, so the 0700 expected below shows that an
    // existing folder is tightened too, not just a new one.
    QDir().mkpath(runtime.filePath("tessarin"));
    ::chmod(QFile::encodeName(runtime.filePath("tessarin")).constData(), 0755);
    EXPECT_EQ(ipcSocketDir(), runtime.filePath("tessarin"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(runtime.filePath("tessarin")).constData(), &st), 0);
    // The mask drops the file type bits that stat returns in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without a runtime folder the socket goes under the application's home, where the folder
    // doesn't exist yet and has to be created with the same mode.
    qunsetenv("XDG_RUNTIME_DIR");
    const auto dir = ipcSocketDir();
    EXPECT_EQ(dir, AppPath::join(home.appPath().homeDirPath(), "run"));
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A file where the folder belongs is refused, not used.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    QFile blocker(dir);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(ipcSocketDir(), IpcError);

    // An unset and an empty variable both read as empty, so either one ends up unset.
    if (saved.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace
}  // namespace tessarin
