#include "platform/native_ipc.h"

#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessarin {
namespace {

using test::waitUntil;

struct Frame {
    IpcFrameType type;
    QByteArray payload;
};

// Records the frames of one stream.
struct Recorder {
    explicit Recorder(const std::shared_ptr<IpcFrameStream>& stream) {
        QObject::connect(stream.get(), &IpcFrameStream::frame, stream.get(), [this](const QByteArray& frame) {
            frames.push_back({IpcFrameType(quint8(frame.at(0))), frame.mid(1)});
        });
        QObject::connect(stream.get(), &IpcFrameStream::message, stream.get(),
                         [this](const QByteArray& payload) { frames.push_back({IpcFrameType::data, payload}); });
    }
    std::size_t count(IpcFrameType type) const {
        return std::count_if(frames.begin(), frames.end(), [type](const Frame& f) { return f.type == type; });
    }
    std::vector<Frame> frames;
};

// A peer that speaks the wire framing.
struct Peer {
    explicit Peer(const QString& name) {
        socket.connectToServer(name);
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [this] {
            for (auto& m : decoder.feed(socket.readAll())) received.push_back(m);
        });
    }
    void send(const QByteArray& message) { socket.write(encodeFrame(message)); }
    QLocalSocket socket;
    FrameDecoder decoder;
    std::vector<QByteArray> received;
};

class NativeIpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        lib.init();
    }
    QString pipe() const { return dir.filePath(QStringLiteral("pipe")); }

    QTemporaryDir dir;
    NativeIpcLib lib;
};

TEST(NativeIpcInit, RefusesMisuse) {
    NativeIpcLib lib;
    EXPECT_THROW(lib.restartIpcServer(QStringLiteral("x")), IpcStateError);
    EXPECT_THROW((void)lib.sendIpcMessage("{}"), IpcStateError);
    EXPECT_THROW((void)lib.stopIpcServer(), IpcStateError);

    try {
        lib.init(NativeIpcLib::kContentHash + 1);
        FAIL() << "a different content hash must be refused";
    } catch (const IpcStateError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(std::to_string(NativeIpcLib::kContentHash)), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(NativeIpcLib::kContentHash + 1)), std::string::npos) << text;
    }
    EXPECT_FALSE(lib.isInitialised());
    lib.init();
    EXPECT_THROW(lib.init(), IpcStateError);
}

TEST_F(NativeIpcTest, ReadyConnectedDataBothWaysAndDisconnect) {
    auto stream = lib.restartIpcServer(pipe());
    Recorder rec(stream);
    ASSERT_TRUE(waitUntil([&] { return rec.frames.size() == 1; }));
    EXPECT_EQ(rec.frames[0].type, IpcFrameType::ready);

    auto peer = std::make_unique<Peer>(pipe());
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::connected) == 1; }));

    // Messages split at odd places arrive whole, one data frame each.
    const QByteArray a = R"({"id":"a"})";
    const QByteArray b(100000, 'b');
    const QByteArray wire = encodeFrame(a) + encodeFrame(b) + encodeFrame({});
    peer->socket.write(wire.left(3));
    peer->socket.flush();
    ASSERT_TRUE(waitUntil([&] { return lib.hasPeer(); }));
    peer->socket.write(wire.mid(3));
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::data) == 3; }));
    std::vector<QByteArray> data;
    for (auto& f : rec.frames)
        if (f.type == IpcFrameType::data) data.push_back(f.payload);
    EXPECT_EQ(data, (std::vector<QByteArray>{a, b, {}}));

    // Outgoing messages get the length prefix and nothing else.
    auto sent = lib.sendIpcMessage(R"({"method":"getProxies"})");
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
    ASSERT_TRUE(waitUntil([&] { return rec.count(IpcFrameType::error) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return second.socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(rec.count(IpcFrameType::connected), 1u);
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
    qToBigEndian<quint32>(kMaxFrameSize + 1, header);
    peer.socket.write(header, 4);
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

TEST(IpcSocketDir, OwnerOnlyFolderUnderRuntimeDirOrHome) {
    test::TempHome home;
    QTemporaryDir runtime;
    const auto saved = qgetenv("XDG_RUNTIME_DIR");

    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    QDir().mkpath(runtime.filePath("tessarin"));
    ::chmod(QFile::encodeName(runtime.filePath("tessarin")).constData(), 0755);
    EXPECT_EQ(ipcSocketDir(), runtime.filePath("tessarin"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(runtime.filePath("tessarin")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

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

    if (saved.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace
}  // namespace tessarin
