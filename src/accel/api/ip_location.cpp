/*
 * Looks up an address and place name over HTTP and formats them for a ticket. The plain fetch
 * passes the configured URL to the fetch that takes an address, which checks it, sends the request
 * and gives a successful body to parse. A refused URL, a failed transfer and an unusable body end
 * alike in an empty optional, so callers have one case to handle.
 */
#include "accel/api/ip_location.h"

#include "common/deployment.h"
#include "common/net/request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

namespace tessarin {
namespace {

using LocationJson = nlohmann::json;

std::string textForm(const LocationJson& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Its own client: no tracing, no authorization; the application's proxy
// rule still applies.
QNetworkAccessManager& locationClient() {
    // A QNetworkAccessManager belongs to the thread that creates it, here the first caller's, so
    // later fetches must run on that thread too. The QPointer turns null if the manager is
    // deleted, and the next call then makes a new one.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager;
    return *manager;
}

}  // namespace

std::string IpLocationInfo::toTicketText() const {
    return "-------------\n"
           "客户端网络信息\n"
           "创建工单时的公网出口 IP：" +
           ip + "\n创建工单时的位置：" + (location.empty() ? std::string("--") : location) + "\n-------------";
}

std::optional<IpLocationInfo> IpLocationService::parse(const QByteArray& body) {
    // With exceptions off, malformed or empty input gives a discarded value, which the is_object
    // check below turns into none.
    const LocationJson root = LocationJson::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!root.is_object()) return std::nullopt;
    const auto data = root.find("data");
    if (data == root.end() || !data->is_object()) return std::nullopt;
    const auto ipField = data->find("ip");
    if (ipField == data->end()) return std::nullopt;
    IpLocationInfo info;
    info.ip = trimmed(textForm(*ipField));
    if (info.ip.empty()) return std::nullopt;
    const auto location = data->find("location");
    if (location != data->end() && location->is_array()) {
        for (const LocationJson& part : *location) {
            const std::string text = trimmed(textForm(part));
            // Blank and null parts are dropped before the separator is added, so ["A", "", null,
            // "B"] gives "A B" without doubled spaces.
            if (text.empty()) continue;
            if (!info.location.empty()) info.location += ' ';
            info.location += text;
        }
    }
    return info;
}

QFuture<std::optional<IpLocationInfo>> IpLocationService::fetch() {
    return fetch(QString::fromStdString(deployment().ipLocationUrl));
}

QFuture<std::optional<IpLocationInfo>> IpLocationService::fetch(const QString& address,
                                                                std::chrono::milliseconds timeout) {
    const QUrl url(address);
    try {
        Request::checkFetchable(url);
    } catch (const RequestError&) {
        return QtFuture::makeReadyFuture(std::optional<IpLocationInfo>{});
    }
    // QPromise can only be moved, so the finished handler shares ownership and keeps it alive
    // until the result is in.
    auto promise = std::make_shared<QPromise<std::optional<IpLocationInfo>>>();
    auto future = promise->future();
    promise->start();
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = locationClient().get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, promise] {
        reply->deleteLater();
        // Without an HTTP status the attribute converts to 0, which falls outside 200 to 299 and
        // gives none.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        std::optional<IpLocationInfo> info;
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) info = parse(reply->readAll());
        promise->addResult(info);
        promise->finish();
    });
    return future;
}

}  // namespace tessarin
