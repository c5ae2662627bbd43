#include "core/helper_client.h"

#include "core/async_capture.h"
#include "platform/file_digest.h"
#include "platform/os_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QUrl>

#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace tessarin {

HelperServiceClient::HelperServiceClient(QString corePath, quint16 port, std::chrono::milliseconds limit,
                                         QObject* parent)
    : QObject(parent),
      corePath_(std::move(corePath)),
      coreDigest_(sha256HexOfFile(corePath_)),
      port_(port),
      limit_(limit),
      network_(new QNetworkAccessManager(this)) {
    // The helper is on this machine: never through a proxy from the environment.
    network_->setProxy(QNetworkProxy::NoProxy);
}

HelperServiceClient::~HelperServiceClient() = default;

QFuture<bool> HelperServiceClient::startCoreByHelper(const QString& pipeName) {
    const QJsonObject body{{QStringLiteral("path"), corePath_}, {QStringLiteral("arg"), pipeName}};
    return post(QStringLiteral("/start"), QJsonDocument(body).toJson(QJsonDocument::Compact), true, true);
}

QFuture<bool> HelperServiceClient::stopCoreByHelper() {
    return post(QStringLiteral("/stop"), {}, false, true);
}

QFuture<bool> HelperServiceClient::ping() {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/ping").arg(port_)));
    request.setTransferTimeout(int(limit_.count()));
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray text = reply->isOpen() ? reply->readAll() : QByteArray();
        // Exact: no trimming, and no answer matches an unreadable core.
        promise->addResult(reply->error() == QNetworkReply::NoError && status == 200 && !coreDigest_.isEmpty() &&
                           text == coreDigest_.toLatin1());
        promise->finish();
    });
    return promise->future();
}

QFuture<bool> HelperServiceClient::post(const QString& path, const QByteArray& body, bool json, bool needEmptyBody) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path)));
    request.setTransferTimeout(int(limit_.count()));
    if (json) request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network_->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [reply, promise, needEmptyBody] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray text = reply->isOpen() ? reply->readAll() : QByteArray();
        const bool ok = reply->error() == QNetworkReply::NoError && status == 200 && (!needEmptyBody || text.isEmpty());
        promise->addResult(ok);
        promise->finish();
    });
    return promise->future();
}

SystemAdminCheck::SystemAdminCheck(std::function<bool()> isElevated, std::function<QFuture<bool>()> checkService)
    : isElevated_(std::move(isElevated)), checkService_(std::move(checkService)) {}

QFuture<bool> SystemAdminCheck::checkIsAdmin() {
    QFuture<bool> work;
    try {
        if (isElevated_ && isElevated_()) {
            work = QtFuture::makeReadyFuture(true);
        } else if (checkService_) {
            work = checkService_();
        } else {
            work = QtFuture::makeReadyFuture(false);
        }
    } catch (...) {
        work = QtFuture::makeExceptionalFuture<bool>(std::current_exception());
    }
    return captureAsync("Core", "check_admin", std::move(work), Json{{"platform", platformName()}});
}

bool isProcessElevated() {
#ifdef Q_OS_WIN
    return false;
#else
    return ::geteuid() == 0;
#endif
}

}  // namespace tessarin
