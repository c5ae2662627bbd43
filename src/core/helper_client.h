#pragma once

#include "common/scheduler.h"
#include "core/app_state_port.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessarin {

// The helper service's HTTP interface on the loopback address: "/start"
// with the core's path and the pipe name, "/stop", and "/ping".
class HelperServiceClient final : public QObject, public CoreHelperClient {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 47890;

    // The core's digest is read once here: the helper must be pinned to the
    // core beside this application.
    // `limit` bounds each call as a whole, from the request to the last byte;
    // the scheduler arms it (the UI loop's when null).
    // A given `coreDigest` (the one fixed at build time) spares the hashing.
    // `network`: the client the calls go through (the application's traced
    // default client, whose rule sends the loopback address direct); none:
    // one of its own that never uses a proxy. It outlives this client.
    explicit HelperServiceClient(QString corePath, quint16 port = kDefaultPort,
                                 std::chrono::milliseconds limit = std::chrono::seconds(2),
                                 Scheduler* scheduler = nullptr, QObject* parent = nullptr, QString coreDigest = {},
                                 QNetworkAccessManager* network = nullptr);
    ~HelperServiceClient() override;

    QFuture<bool> startCoreByHelper(const QString& pipeName) override;
    QFuture<bool> stopCoreByHelper() override;
    // True only when the helper answers "/ping" with status 200 and exactly
    // the core's digest: a helper pinned to another core is not ours.
    QFuture<bool> ping();

    [[nodiscard]] quint16 port() const { return port_; }
    // SHA-256 of the core in lowercase hex; empty when the core is unreadable.
    [[nodiscard]] const QString& coreDigest() const { return coreDigest_; }

private:
    QFuture<bool> post(const QString& path, const QByteArray& body, bool json, bool needEmptyBody);
    // Aborts the reply when it has not finished within the limit.
    void bound(QNetworkReply* reply);

    QString corePath_;
    QString coreDigest_;
    quint16 port_;
    std::chrono::milliseconds limit_;
    Scheduler& scheduler_;
    QNetworkAccessManager* network_;
};

// Elevated application (effective user root on POSIX), or the helper service
// running; written to the diagnostic log as "Core"/"check_admin".
class SystemAdminCheck final : public AdminCheck {
public:
    SystemAdminCheck(std::function<bool()> isElevated, std::function<QFuture<bool>()> checkService);
    QFuture<bool> checkIsAdmin() override;

private:
    std::function<bool()> isElevated_;
    std::function<QFuture<bool>()> checkService_;
};

[[nodiscard]] bool isProcessElevated();

}  // namespace tessarin
