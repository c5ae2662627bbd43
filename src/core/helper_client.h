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

    // `limit` bounds each call as a whole, from the request to the last byte;
    // the scheduler arms it (the UI loop's when null).
    explicit HelperServiceClient(QString corePath, quint16 port = kDefaultPort,
                                 std::chrono::milliseconds limit = std::chrono::seconds(2),
                                 Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~HelperServiceClient() override;

    QFuture<bool> startCoreByHelper(const QString& pipeName) override;
    QFuture<bool> stopCoreByHelper() override;
    // True when the helper answers "/ping" with status 200.
    QFuture<bool> ping();

    [[nodiscard]] quint16 port() const { return port_; }

private:
    QFuture<bool> post(const QString& path, const QByteArray& body, bool json, bool needEmptyBody);
    // Aborts the reply when it has not finished within the limit.
    void bound(QNetworkReply* reply);

    QString corePath_;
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
