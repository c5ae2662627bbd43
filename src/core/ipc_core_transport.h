#pragma once

#include "core/one_shot.h"
#include "platform/native_ipc.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string_view>

namespace tessarin {

// Turns the IPC layer's frames into the ready and connected signals, a
// disconnect callback and a stream of message payloads; hands outgoing
// messages to the layer. Lives on the UI thread.
class IPCCoreTransport final : public QObject {
    Q_OBJECT
public:
    IPCCoreTransport(QString pipeName, IpcLib& lib, QObject* parent = nullptr);
    ~IPCCoreTransport() override;
    IPCCoreTransport(const IPCCoreTransport&) = delete;
    IPCCoreTransport& operator=(const IPCCoreTransport&) = delete;

    [[nodiscard]] const QString& pipeName() const { return pipeName_; }

    // Starts the pipe server and subscribes to its frames; the ready signal
    // completes at the first ready frame. Throws when the server cannot start.
    void init();
    // Encodes the text as UTF-8 and hands it over without waiting; the
    // caller has waited for the connected signal.
    void send(std::string_view text);
    void send(const QByteArray& utf8);
    // Makes the connected signal pending again.
    void disconnected();
    // Unsubscribes, stops the server, abandons both signals and closes the
    // message stream. Not started again afterwards.
    void close();

    // Held by the waiters; replaced when it has completed and the core goes away.
    [[nodiscard]] std::shared_ptr<OneShotSignal> connectedSignal() const { return connected_; }
    [[nodiscard]] std::shared_ptr<OneShotSignal> readySignal() const { return ready_; }
    [[nodiscard]] bool isConnected() const { return connected_->isCompleted(); }
    [[nodiscard]] bool isClosed() const { return closed_; }

    void setDisconnectCallback(std::function<void()> callback) { onDisconnect_ = std::move(callback); }

    // One inbound frame, as the layer delivers it.
    void handleFrame(const QByteArray& frame);

signals:
    // The message stream: the payload of each data frame, in order.
    void dataReceived(const QByteArray& payload);
    void dataClosed();

private:
    void renewConnected();

    QString pipeName_;
    IpcLib& lib_;
    std::shared_ptr<IpcFrameStream> stream_;
    std::shared_ptr<OneShotSignal> connected_;
    std::shared_ptr<OneShotSignal> ready_;
    std::function<void()> onDisconnect_;
    bool closed_ = false;
};

}  // namespace tessarin
