#pragma once

// A loopback server that answers every request with a large chunked body
// (no length), written only as fast as the client takes it, and a reader of
// this process's own memory peak: together they show whether a client holds
// a body whole before its size cap fires.

#include "common/sanitizer.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <memory>
#include <optional>

namespace tessarin::test {

class ChunkedServer {
public:
    // `bytes` of body in 64 KiB chunks; endless when negative.
    explicit ChunkedServer(qint64 bytes) : bytes_(bytes) {
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto started = std::make_shared<bool>(false);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, started] {
                    if (!socket->readAll().contains("\r\n\r\n") || *started) return;
                    *started = true;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                                  "Connection: close\r\n\r\n");
                    auto left = std::make_shared<qint64>(bytes_);
                    auto more = [this, socket, left] {
                        static const QByteArray piece(64 * 1024, 'x');
                        // Kept small: what waits here counts against the
                        // same process's memory as the client's.
                        while (socket->bytesToWrite() < 2 * piece.size() && *left != 0) {
                            const qint64 size = *left < 0 ? piece.size() : std::min<qint64>(*left, piece.size());
                            socket->write(QByteArray::number(size, 16) + "\r\n");
                            socket->write(piece.constData(), size);
                            socket->write("\r\n");
                            sent += size;
                            if (*left > 0) *left -= size;
                            if (*left == 0) socket->write("0\r\n\r\n");
                        }
                        if (*left == 0 && socket->bytesToWrite() == 0) socket->disconnectFromHost();
                    };
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                    more();
                });
            }
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    [[nodiscard]] QString url(const QString& path = QStringLiteral("/big?token=SECRET")) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    qint64 sent = 0;
    int connections = 0;

private:
    QTcpServer server_;
    qint64 bytes_;
};

// A "kB" figure of /proc/self/status.
inline std::optional<qint64> statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').front().toLongLong();
    return std::nullopt;
}

// What AddressSanitizer adds to a growth by itself: freed blocks wait in its
// quarantine and every block has shadow and red zones, so a bound read from
// the process gets this much room there; still far below a whole 200 MiB body.
#if TESSARIN_ASAN
inline constexpr qint64 kSanitizerMemorySlack = qint64(64) << 20;
#else
inline constexpr qint64 kSanitizerMemorySlack = 0;
#endif

// The process's resident memory peak from the moment it is made: the
// kernel's own high-water mark when it can be reset, else the highest of
// the samples taken.
class MemoryPeak {
public:
    MemoryPeak() {
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        resettable_ = reset.open(QIODevice::WriteOnly) && reset.write("5") == 1;
        reset.close();
        baseline_ = statusKiB("VmRSS").value_or(0);
        sampled_ = baseline_;
    }
    void sample() { sampled_ = std::max(sampled_, statusKiB("VmRSS").value_or(0)); }
    // Growth over the start, in bytes.
    [[nodiscard]] qint64 growth() {
        sample();
        const qint64 peak = resettable_ ? std::max(sampled_, statusKiB("VmHWM").value_or(0)) : sampled_;
        return (peak - baseline_) * 1024;
    }

private:
    bool resettable_ = false;
    qint64 baseline_ = 0;
    qint64 sampled_ = 0;
};

}  // namespace tessarin::test
