#pragma once

#include "common/net/loopback_http.h"

#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace tessarin::helper {

// The core this service may start: its path and the digest it had when the
// service was installed.
struct PinnedCore {
    QString path;
    QString sha256;
};

// The user id of the process on the other end of a loopback TCP
// connection, from the system's socket table; none when it cannot be told.
[[nodiscard]] std::optional<uid_t> loopbackPeerUid(const QHostAddress& peer, quint16 peerPort, quint16 localPort);

// "/ping" answers the pinned digest; "/start" starts the pinned core with
// the one argument it is given; "/stop" stops it. Loopback only, and only
// for the owner: a request must come from a process of the owning user,
// name this address as its Host, carry no Origin (no web page may drive
// it), and post JSON; sizes, deadlines and connections are bounded.
class HelperServer final : public QObject {
    Q_OBJECT
public:
    static LoopbackHttpServer::Limits defaultLimits();

    HelperServer(PinnedCore core, uid_t owner, LoopbackHttpServer::Limits limits = defaultLimits(),
                 QObject* parent = nullptr);
    ~HelperServer() override;

    // The port listened on (the given one, or the one chosen for 0); 0 on failure.
    quint16 listen(quint16 port);

private:
    [[nodiscard]] std::optional<HttpAnswer> checkHead(const HttpRequestHead& head) const;
    HttpAnswer handle(const HttpRequestHead& head, const QByteArray& body);
    HttpAnswer start(const QByteArray& body);
    HttpAnswer stop();

    PinnedCore core_;
    uid_t owner_;
    LoopbackHttpServer server_;
    std::unique_ptr<QProcess> child_;
};

}  // namespace tessarin::helper
