#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/frame_codec.h"

class QThread;

namespace tessarin {

// Frames handed to the application: one type byte, then the payload.
enum class IpcFrameType : std::uint8_t {
    ready = 0,         // the pipe server listens
    connected = 1,     // the core connected
    disconnected = 2,  // the core went away
    data = 3,          // one whole message from the core (the layer sends these as `message`)
    error = 4,         // UTF-8 text of a failure
};

QByteArray makeIpcFrame(IpcFrameType type, const QByteArray& payload = {});

// Misuse of the layer (not initialised, initialised twice, wrong build).
class IpcStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A failure of the pipe itself (cannot listen, unsafe folder, no peer).
class IpcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The inbound frames of one pipe server, in the order they happened.
class IpcFrameStream final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void frame(const QByteArray& frame);
    // A data frame's payload alone: a large message is handed on as the
    // decoder gathered it, without being copied behind a type byte.
    void message(const QByteArray& payload);
    void failed(const QString& error);
};

// What the transport needs of the IPC layer; tests hand in a fake.
class IpcLib {
public:
    virtual ~IpcLib() = default;
    // Stops any running server and listens on pipeName; the stream is
    // returned at once and its first frame is "ready". Throws on failure.
    virtual std::shared_ptr<IpcFrameStream> restartIpcServer(const QString& pipeName) = 0;
    // Completes when the message is queued for the peer; fails without one.
    virtual QFuture<void> sendIpcMessage(const QByteArray& message) = 0;
    virtual QFuture<void> stopIpcServer() = 0;
};

// Our own IPC layer over a local socket (a named pipe on Windows): accepts
// one peer at a time, of the same user where the platform tells, and frames
// messages with encodeFrame/FrameDecoder. The server, the socket and the
// decoder live on a thread of the layer's own, so that reading a large
// answer never stops the owner's thread; whole messages are handed over
// without a copy and emitted on the owner's thread, where every call to the
// layer is made.
class NativeIpcLib final : public QObject, public IpcLib {
    Q_OBJECT
public:
    // Identifies the frame and wire protocol this build speaks.
    static constexpr std::uint32_t kContentHash = 0x54C0'0001u;

    explicit NativeIpcLib(QObject* parent = nullptr);
    ~NativeIpcLib() override;
    NativeIpcLib(const NativeIpcLib&) = delete;
    NativeIpcLib& operator=(const NativeIpcLib&) = delete;

    // Must run once before anything else; refuses a second run and a layer
    // whose content hash differs from what the caller was built for.
    void init(std::uint32_t expectedHash = kContentHash);
    [[nodiscard]] bool isInitialised() const { return initialised_; }
    [[nodiscard]] std::uint32_t contentHash() const { return kContentHash; }

    std::shared_ptr<IpcFrameStream> restartIpcServer(const QString& pipeName) override;
    QFuture<void> sendIpcMessage(const QByteArray& message) override;
    QFuture<void> stopIpcServer() override;

    [[nodiscard]] bool hasPeer() const;

private:
    class SocketSide;
    // One event of the socket thread: a message (type data) or a frame.
    struct Inbound {
        IpcFrameType type;
        QByteArray payload;
    };

    void requireInit() const;
    void startThread();
    // On the owner's thread: emits what the socket thread read for
    // `session`, unless the server was stopped or restarted since. A handler
    // that runs a nested event loop gets later batches only after it returns,
    // so everything is emitted in the order it was read.
    void deliver(std::uint64_t session, std::vector<Inbound>& batch);

    bool initialised_ = false;
    QThread* thread_ = nullptr;
    SocketSide* side_ = nullptr;  // lives on thread_
    // Counts starts and stops: events of an earlier server are dropped.
    std::uint64_t session_ = 0;
    std::shared_ptr<IpcFrameStream> stream_;
    std::deque<Inbound> inbox_;
    bool delivering_ = false;
};

// The user id of a connected local socket's peer, where the platform tells.
std::optional<std::uint32_t> localPeerUid(qintptr socketDescriptor);

// The process-wide layer, made on first use (on the UI thread).
NativeIpcLib& nativeIpcLib();

// The folder of the pipe's socket on POSIX: $XDG_RUNTIME_DIR/tessarin, else
// the home's "run" folder; created owner-only, refused when another user
// owns it. Throws IpcError when it cannot be made safe.
QString ipcSocketDir();

// The pipe name of this run, drawn once: "\\.\pipe\MoravelCore_<n>" on
// Windows, the socket's full path elsewhere; n is uniform in 0..9999.
QString windowsPipeName();

}  // namespace tessarin
