/*
 * Runs an IPC server on a named pipe and turns its frames into signals, state changes and log
 * lines. init() starts the server and subscribes to the stream; handleFrame() then sorts frames by
 * their first byte. ready_ and connected_ are one-shot signals, so a lost connection calls for a
 * new connected_ object rather than a reset. close() detaches the stream, stops the server,
 * abandons both signals and blocks later frames.
 */
#include "core/ipc_core_transport.h"

#include "common/error_sink.h"
#include "common/print.h"

#include <exception>

namespace tessarin {

IPCCoreTransport::IPCCoreTransport(QString pipeName, IpcLib& lib, QObject* parent)
    : QObject(parent),
      pipeName_(std::move(pipeName)),
      lib_(lib),
      connected_(std::make_shared<OneShotSignal>()),
      ready_(std::make_shared<OneShotSignal>()) {}

IPCCoreTransport::~IPCCoreTransport() {
    if (stream_) stream_->disconnect(this);
}

void IPCCoreTransport::init() {
    try {
        stream_ = lib_.restartIpcServer(pipeName_);
        connect(stream_.get(), &IpcFrameStream::frame, this, &IPCCoreTransport::handleFrame);
        connect(stream_.get(), &IpcFrameStream::message, this, [this](const QByteArray& payload) {
            if (!closed_) emit dataReceived(payload);
        });
        connect(stream_.get(), &IpcFrameStream::failed, this, [](const QString& error) {
            CommonPrint::log("IPC error: " + error.toStdString(), LogLevel::error);
        });
    } catch (const std::exception& e) {
        CommonPrint::log(std::string("Failed to start IPC server: ") + e.what(), LogLevel::error);
        // Logged here and passed on, so the caller learns that the start failed.
        throw;
    }
}

void IPCCoreTransport::handleFrame(const QByteArray& frame) {
    if (frame.isEmpty() || closed_) return;
    // A plain char may be signed: without the cast a byte of 200 could read as -56 and be logged
    // so.
    const auto type = static_cast<unsigned char>(frame.at(0));
    guarded("IPCCoreTransport::handleFrame", [&] {
        switch (type) {
        case std::uint8_t(IpcFrameType::ready):
            CommonPrint::log("IPC Ready");
            ready_->complete();
            break;
        case std::uint8_t(IpcFrameType::connected):
            CommonPrint::log("IPC Connected");
            connected_->complete();
            break;
        case std::uint8_t(IpcFrameType::disconnected):
            CommonPrint::log("IPC Disconnected");
            // Renewed first, so connected_ is pending again by the time the callback runs.
            renewConnected();
            if (onDisconnect_) onDisconnect_();
            break;
        case std::uint8_t(IpcFrameType::data):
            // The type byte is dropped: a frame of 5 bytes passes on 4.
            emit dataReceived(frame.sliced(1));
            break;
        case std::uint8_t(IpcFrameType::error):
            CommonPrint::log("IPC error: " + frame.sliced(1).toStdString(), LogLevel::error);
            break;
        default:
            CommonPrint::log("IPC unknown frame type: " + std::to_string(type), LogLevel::warning);
            break;
        }
    });
}

void IPCCoreTransport::renewConnected() {
    // A pending signal already means "not connected"; keeping it keeps its
    // waiters, who would otherwise wait on a signal nobody completes.
    if (!connected_->isPending()) connected_ = std::make_shared<OneShotSignal>();
}

// The bytes are copied, so the view needn't outlive the call.
void IPCCoreTransport::send(std::string_view text) {
    send(QByteArray(text.data(), qsizetype(text.size())));
}

void IPCCoreTransport::send(const QByteArray& utf8) {
    try {
        // Not waited for: a lost message shows as the call's time-out.
        (void)lib_.sendIpcMessage(utf8);
    } catch (const std::exception& e) {
        CommonPrint::log(std::string("IPC error: ") + e.what(), LogLevel::error);
    }
}

void IPCCoreTransport::disconnected() {
    renewConnected();
}

void IPCCoreTransport::close() {
    if (closed_) return;
    // Detached before the server stops, so nothing the stream emits meanwhile reaches this object.
    if (stream_) {
        stream_->disconnect(this);
        stream_.reset();
    }
    try {
        (void)lib_.stopIpcServer();
    } catch (const std::exception& e) {
        CommonPrint::log(std::string("IPC error: ") + e.what(), LogLevel::error);
    }
    // Both signals are swapped before the old ones are abandoned, so a waiter woken by abandon()
    // finds new signals here, not the abandoned ones.
    auto oldReady = std::exchange(ready_, std::make_shared<OneShotSignal>());
    auto oldConnected = std::exchange(connected_, std::make_shared<OneShotSignal>());
    oldReady->abandon();
    oldConnected->abandon();
    closed_ = true;
    emit dataClosed();
}

}  // namespace tessarin
