#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace tessarin {

// Links a later instance passes to the running one travel as one frame of
// the pipe's framing holding a JSON array of texts, at most this long.
inline constexpr std::uint32_t kMaxForwardedLinksSize = 64u * 1024u;

// The socket of the running instance: in the owner-only socket folder, named
// after the home so that two homes of one user never meet. Throws IpcError
// when the folder cannot be made safe.
[[nodiscard]] QString linkForwardingSocketPath(const QString& homeDir);

// The running instance's end: accepts any number of later instances of the
// same user, each sending one frame, and hands every scheme link in it on.
class LinkForwardingServer final : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString& link)>;

    LinkForwardingServer(Sink sink, QObject* parent = nullptr);
    ~LinkForwardingServer() override;
    LinkForwardingServer(const LinkForwardingServer&) = delete;
    LinkForwardingServer& operator=(const LinkForwardingServer&) = delete;

    // Listens on the path, owner-only; a socket left by a crashed run is
    // removed first (only the lock's holder calls this). Throws IpcError.
    void listen(const QString& socketPath);
    void close();
    [[nodiscard]] QString socketPath() const { return socketPath_; }

signals:
    // A peer that was refused or sent something unusable (never the links).
    void rejected(const QString& reason);

private:
    void onNewConnection();
    void serve(QLocalSocket* socket);

    Sink sink_;
    QLocalServer* server_ = nullptr;
    QString socketPath_;
};

// The later instance's end: passes the scheme links among `links` to the
// instance listening on the path and waits for it to take them (blocking;
// there is no window yet). Links that would pass the size limit are left
// out. False when nobody listens or the write fails.
[[nodiscard]] bool forwardLinks(const QString& socketPath, const QStringList& links,
                                std::chrono::milliseconds timeout = std::chrono::seconds(3));

// The frame forwardLinks sends for these links.
[[nodiscard]] QByteArray encodeForwardedLinks(const QStringList& links);

}  // namespace tessarin
