#include "core/helper_client.h"

#include "common/diagnostic_log.h"
#include "platform/file_digest.h"
#include "platform/os_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QUrl>

#include <memory>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace tessarin {

// The hash reads corePath_, so that member must stay declared ahead of coreDigest_: members are
// initialised in declaration order, whatever this list says.
HelperServiceClient::HelperServiceClient(QString corePath, quint16 port, std::chrono::milliseconds limit,
                                         Scheduler* scheduler, QObject* parent, QString coreDigest,
                                         QNetworkAccessManager* network)
    : QObject(parent),
      corePath_(std::move(corePath)),
      coreDigest_(coreDigest.isEmpty() ? sha256HexOfFile(corePath_) : std::move(coreDigest)),
      port_(port),
      limit_(limit),
      scheduler_(scheduler ? *scheduler : uiScheduler()),
      network_(network) {
    if (network_) return;
    network_ = new QNetworkAccessManager(this);
    // The helper is on this machine: never through a proxy from the environment.
    network_->setProxy(QNetworkProxy::NoProxy);
}

HelperServiceClient::~HelperServiceClient() = default;

void HelperServiceClient::bound(QNetworkReply* reply) {
    // Qt's transfer time-out only counts quiet time: a peer that trickles a
    // byte now and then would hold the start for ever.
    const QPointer<QNetworkReply> watched(reply);
    // With the default limit, a reply still arriving after 2 s is aborted. The abort makes it emit
    // finished, which is what resolves the caller's future to false.
    const auto deadline = scheduler_.schedule(limit_, [watched] {
        if (watched && watched->isRunning()) watched->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, deadline] { scheduler_.cancel(deadline); });
}

QFuture<bool> HelperServiceClient::startCoreByHelper(const QString& pipeName) {
    const QJsonObject body{{QStringLiteral("path"), corePath_}, {QStringLiteral("arg"), pipeName}};
    return post(QStringLiteral("/start"), QJsonDocument(body).toJson(QJsonDocument::Compact), true, true);
}

QFuture<bool> HelperServiceClient::stopCoreByHelper() {
    // JSON like every state-changing request: the helper refuses anything a
    // web page could post without asking first.
    return post(QStringLiteral("/stop"), QByteArrayLiteral("{}"), true, true);
}

QFuture<bool> HelperServiceClient::ping() {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/ping").arg(port_)));
    QNetworkReply* reply = network_->get(request);
    bound(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, promise] {
        reply->deleteLater();
        // Without an HTTP answer the attribute is invalid and toInt() gives 0, which fails the 200
        // test.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An aborted reply may be closed already, and a closed device can't be read; such a reply
        // counts as empty text.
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
    if (json) request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network_->post(request, body);
    bound(reply);
    connect(reply, &QNetworkReply::finished, this, [reply, promise, needEmptyBody] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray text = reply->isOpen() ? reply->readAll() : QByteArray();
        // Status 200 alone isn't enough when needEmptyBody is set: 200 with the text "busy" gives
        // false, 200 with no body gives true.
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
        // Elevation is tested first, so an elevated process makes no service call. Both callables
        // are tested before use because calling an empty std::function throws.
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
    return diagnosticLog().capture("Core", "check_admin", std::move(work), Json{{"platform", platformName()}});
}

bool isProcessElevated() {
#ifdef Q_OS_WIN
    return false;
#else
    // The effective user counts, not the real one: a set-user-ID root program started by user 1000
    // gives true.
    return ::geteuid() == 0;
#endif
}

}  // namespace tessarin
