/*
 * Carries a support picture from the file picker to the image host and reports the resulting
 * address through callbacks. The stages run one after another: the pick, the size check, reading
 * and re-encoding on a pool thread, then the post and the reading of the JSON answer. A stage that
 * fails ends the chain, and from the size check on it does so with a text through the failed
 * callback.
 */
#include "accel/views/support/ticket_image.h"

#include "accel/config/app_config_service.h"
#include "accel/views/kit/remote_image.h"
#include "accel/views/kit/when_finished.h"
#include "common/deployment.h"
#include "common/net/request.h"
#include "platform/file_picker.h"

#include <QBuffer>
#include <QFile>
#include <QHttpMultiPart>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <memory>

namespace tessarin {
namespace ticketimage {

// The format is asked for before read(), because the reader no longer reports it once the picture
// has been read. read() runs once, so an animated picture comes out as its first frame, and one
// over the allocation limit fails like one that does not decode.
std::optional<QByteArray> reencoded(const QByteArray& file) {
    QBuffer input;
    input.setData(file);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAllocationLimit(RemoteImageStyle::allocationLimitMb);
    // The orientation tag goes with the rest, so it is applied to the pixels.
    reader.setAutoTransform(true);
    const QByteArray format = reader.format().toLower();
    const QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    const bool jpeg = format == "jpeg" || format == "jpg";
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so the writer is told it: "jpg" and
    // "jpeg" give JPEG, "webp" gives PNG.
    QImageWriter writer(&output, jpeg ? "jpeg" : "png");
    if (jpeg) writer.setQuality(92);
    if (!writer.write(image)) return std::nullopt;
    return out;
}

QString markdownLink(const QString& url) { return QStringLiteral("![image](") + url + QLatin1Char(')'); }

QString hostKey() {
    const auto config = AppConfigService::config();
    return config ? QString::fromStdString(config->imgbbApiKey) : QString();
}

}  // namespace ticketimage

namespace {

constexpr int kUploadTimeoutMs = 60'000;

// Its own client: no panel authorization or headers, no request trace
// (the key travels in the address).
QNetworkAccessManager& hostClient() {
    // Made at the first upload and shared by later ones; the QPointer turns null if the manager is
    // destroyed, and the next call then makes a new one.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager;
    return *manager;
}

// The picture's address from the host's answer; none unless "success" is
// true and "data"."url" a non-empty text.
std::optional<QString> urlOf(const QByteArray& body) {
    // With exceptions switched off, text that is not JSON gives a discarded value, which the
    // object check below turns into "no address".
    const auto root = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!root.is_object()) return std::nullopt;
    const auto success = root.find("success");
    // The comparison is by JSON type as well: a number 1 or a text "true" does not count as
    // success.
    if (success == root.end() || *success != true) return std::nullopt;
    const auto data = root.find("data");
    if (data == root.end() || !data->is_object()) return std::nullopt;
    const auto url = data->find("url");
    if (url == data->end() || !url->is_string() || url->get<std::string>().empty()) return std::nullopt;
    return QString::fromStdString(url->get<std::string>());
}

// Reads (when the picker did not) and re-encodes on a worker.
std::optional<QByteArray> prepare(PickedFile file) {
    if (!file.bytes) {
        QFile source(file.path);
        if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
        // One byte past the limit is enough to tell: a file that has grown to 6 MB since the pick
        // yields 5242881 bytes here and is refused without being read whole.
        file.bytes = source.read(ticketimage::kMaxFileBytes + 1);
        if (file.bytes->size() > ticketimage::kMaxFileBytes) return std::nullopt;
    }
    return ticketimage::reencoded(*file.bytes);
}

void post(QObject* context, const QByteArray& image, const QString& key, TicketImageCallbacks callbacks) {
    const QString failure = QString::fromUtf8(ticketimage::kFailedPrefix) + QString::fromUtf8(ticketimage::kHostRefused);
    QUrl url(QString::fromStdString(deployment().imageHost) + QStringLiteral("/1/upload"));
    try {
        Request::checkFetchable(url);
    } catch (const RequestError&) {
        callbacks.failed(failure);
        return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), key);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(kUploadTimeoutMs);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"image\""));
    // Base64 turns 3 bytes into 4 characters, so a 3 MB picture is sent as about 4 MB.
    part.setBody(image.toBase64());
    multipart->append(part);
    QNetworkReply* reply = hostClient().post(request, multipart);
    // The multipart must outlive the sending; as the reply's child it is freed together with it.
    multipart->setParent(reply);
    // Also when the context has gone in the meantime (its callback is then dropped).
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    // The reply's own error text names the address, key included: never shown.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, callbacks, failure] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        std::optional<QString> address;
        if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) address = urlOf(reply->readAll());
        if (address) callbacks.uploaded(*address);
        else callbacks.failed(failure);
    });
}

}  // namespace

void pickAndUploadTicketImage(QObject* context, FilePicker& picker, const QString& key, TicketImageCallbacks callbacks) {
    if (key.isEmpty()) return;
    whenFinished(picker.pickImageFile(), context, [context, key, callbacks](QFuture<std::optional<PickedFile>> done) {
        std::optional<PickedFile> file;
        try {
            file = done.result();
        } catch (...) {
            return;  // a dialog that failed is a cancelled pick
        }
        if (!file) return;
        // Bytes the picker already read are measured directly; otherwise the size it reported
        // counts, and prepare() checks again while reading. Exactly 5242880 bytes still pass.
        const std::int64_t size = file->bytes ? file->bytes->size() : file->size;
        if (size > ticketimage::kMaxFileBytes) {
            callbacks.failed(QString::fromUtf8(ticketimage::kTooLarge));
            return;
        }
        // Just this callback may be left empty: uploaded and failed are called without a check.
        if (callbacks.started) callbacks.started();
        whenFinished(QtConcurrent::run(QThreadPool::globalInstance(), prepare, *file), context,
                     [context, key, callbacks](QFuture<std::optional<QByteArray>> prepared) {
                         const std::optional<QByteArray> image = prepared.result();
                         // A file that does not decode is refused before anything is sent.
                         if (!image) {
                             callbacks.failed(QString::fromUtf8(ticketimage::kFailedPrefix) +
                                              QString::fromUtf8(ticketimage::kHostRefused));
                             return;
                         }
                         post(context, *image, key, callbacks);
                     });
    });
}

}  // namespace tessarin
