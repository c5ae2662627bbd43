#include "common/image_cache.h"

#include "common/file_ops.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent>

#include <memory>

namespace tessarin {
namespace {

// The validity a response asks for: max-age seconds, none when it forbids
// reuse, std::nullopt when it says nothing.
std::optional<qint64> maxAgeOf(const QByteArray& cacheControl) {
    if (cacheControl.isEmpty()) return std::nullopt;
    const QString header = QString::fromLatin1(cacheControl).toLower();
    if (header.contains(u"no-store") || header.contains(u"no-cache")) return 0;
    static const QRegularExpression maxAge(QStringLiteral("max-age\\s*=\\s*\"?(\\d+)"));
    const auto match = maxAge.match(header);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toLongLong();
}

}  // namespace

ImageCache::ImageCache(Options options, QNetworkAccessManager* network, QObject* parent)
    : QObject(parent), options_(std::move(options)), network_(network) {
    if (!network_) network_ = new QNetworkAccessManager(this);
}

ImageCache::~ImageCache() = default;

QString ImageCache::basePath(const QString& key) const {
    const auto digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return options_.dir + QLatin1Char('/') + QString::fromLatin1(digest);
}

std::optional<CachedFile> ImageCache::getFileFromCache(const QString& key) const {
    const QString base = basePath(key);
    QFile meta(base + QStringLiteral(".json"));
    if (!meta.open(QIODevice::ReadOnly)) return std::nullopt;
    const auto doc = QJsonDocument::fromJson(meta.readAll());
    const auto object = doc.object();
    const QString dataPath = base + QStringLiteral(".bin");
    if (object.value(u"url").toString() != key || !QFileInfo(dataPath).isFile()) return std::nullopt;
    const auto validTill = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(object.value(u"validTill").toDouble()));
    return CachedFile{dataPath, key, validTill};
}

void ImageCache::removeFile(const QString& key) {
    const QString base = basePath(key);
    QFile::remove(base + QStringLiteral(".json"));
    QFile::remove(base + QStringLiteral(".bin"));
}

void ImageCache::downloadFile(const QString& url, const QString& key,
                              std::function<void(std::optional<CachedFile>)> onDone) {
    if (!network_) {
        onDone(std::nullopt);
        return;
    }
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(static_cast<int>(options_.downloadTimeout.count()));
    QNetworkReply* reply = network_->get(request);
    const qint64 maxBytes = options_.maxBytes;
    // The body is taken as it arrives, with little waiting unread in the
    // network layer, so a huge "icon" is refused once it passes the cap
    // instead of being held in memory whole.
    reply->setReadBufferSize(64 * 1024);
    auto body = std::make_shared<QByteArray>();
    auto take = [reply, body, maxBytes] {
        body->append(reply->readAll());
        if (body->size() > maxBytes) {
            body->clear();
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, take);
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, body, take, onDone = std::move(onDone)] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError) take();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
            onDone(std::nullopt);
            return;
        }
        const auto maxAge = maxAgeOf(reply->rawHeader("Cache-Control"));
        const qint64 seconds = maxAge ? *maxAge : static_cast<qint64>(options_.defaultValidity.count());
        const QDateTime validTill = QDateTime::currentDateTimeUtc().addSecs(seconds);
        const QString base = basePath(key);
        QtConcurrent::run([base, body = std::move(*body), key, validTill]() -> std::optional<CachedFile> {
            try {
                // Data first, then the entry that points at it: a crash between
                // the two leaves no entry pointing at half a file.
                files::write(base + QStringLiteral(".bin"), body);
                const QJsonObject meta{{QStringLiteral("url"), key},
                                       {QStringLiteral("validTill"),
                                        static_cast<double>(validTill.toMSecsSinceEpoch())}};
                files::write(base + QStringLiteral(".json"), QJsonDocument(meta).toJson(QJsonDocument::Compact));
            } catch (...) {
                return std::nullopt;  // reported as a failed download; the stream ends quietly
            }
            return CachedFile{base + QStringLiteral(".bin"), key, validTill};
        }).then(this, [onDone](const std::optional<CachedFile>& stored) { onDone(stored); });
    });
}

FileStream* ImageCache::getFileStreamV2(const QString& url, std::function<void()> onFirstDownload) {
    auto* stream = new FileStream(this);
    const auto finish = [stream] {
        emit stream->done();
        stream->deleteLater();
    };
    // Runs after the caller has connected to the stream.
    QTimer::singleShot(0, stream, [this, stream, url, finish, onFirstDownload = std::move(onFirstDownload)] {
        const auto cached = getFileFromCache(url);
        if (cached) emit stream->file(*cached);
        if (cached && cached->validTill >= QDateTime::currentDateTimeUtc()) {
            finish();
            return;
        }
        const bool first = !cached;
        downloadFile(url, url, [stream, first, finish, onFirstDownload](std::optional<CachedFile> fresh) {
            if (fresh) {
                emit stream->file(*fresh);
                if (first && onFirstDownload) onFirstDownload();
            }
            finish();
        });
    });
    return stream;
}

}  // namespace tessarin

#include "moc_image_cache.cpp"
