#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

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
    // A later instance had a link it could not pass on: longer than the
    // frame allows. Its size in bytes of UTF-8.
    void linkTooLong(qint64 bytes);

private:
    void onNewConnection();
    void serve(QLocalSocket* socket);

    Sink sink_;
    QLocalServer* server_ = nullptr;
    QString socketPath_;
};

// The later instance's end: passes the scheme links among `links` to the
// instance listening on the path and waits for it to take them (blocking;
// there is no window yet). A link that would pass the size limit is left
// out: its size goes in its place, so the running instance can say so, and
// into `leftOut`. False when nobody listens or the write fails.
[[nodiscard]] bool forwardLinks(const QString& socketPath, const QStringList& links,
                                std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                std::vector<qint64>* leftOut = nullptr);

// What one forwarded message holds: the texts of its array (scheme links or
// not: the receiver filters), the sizes of the links left out, or why it
// is unusable.
struct ForwardedLinks {
    QStringList links;
    std::vector<qint64> tooLong;
    QString error;  // empty when the message was usable
};
[[nodiscard]] ForwardedLinks decodeForwardedLinks(const QByteArray& message);

// The frame forwardLinks sends for these links: a JSON array of the links,
// with {"tooLong": <bytes>} for each one left out; the sizes of those in
// `leftOut`.
[[nodiscard]] QByteArray encodeForwardedLinks(const QStringList& links, std::vector<qint64>* leftOut = nullptr);

}  // namespace tessarin
