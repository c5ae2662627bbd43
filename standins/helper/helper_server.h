#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

namespace tessarin::helper {

// The core this service may start: its path and the digest it had when the
// service was installed.
struct PinnedCore {
    QString path;
    QString sha256;
};

// "/ping" answers the pinned digest; "/start" starts the pinned core with
// the one argument it is given; "/stop" stops it. Loopback only.
class HelperServer final : public QObject {
    Q_OBJECT
public:
    explicit HelperServer(PinnedCore core, QObject* parent = nullptr);
    ~HelperServer() override;

    // The port listened on (the given one, or the one chosen for 0); 0 on failure.
    quint16 listen(quint16 port);

private:
    QHttpServerResponse start(const QByteArray& body);
    QHttpServerResponse stop();

    PinnedCore core_;
    QHttpServer server_;
    std::unique_ptr<QProcess> child_;
};

}  // namespace tessarin::helper
