#include "common/image_cache.h"

#include "common/file_ops.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include "common/net/request.h"

#include <QCoreApplication>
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

FileStream::FileStream(QObject* parent) : QObject(parent), token_(std::make_shared<CancelToken>()) {}

FileStream::~FileStream() = default;

void FileStream::cancel() {
    if (token_->isCancelled()) return;
    token_->cancel();
    deleteLater();
}

bool FileStream::isCancelled() const {
    return token_->isCancelled();
}

ImageCache::ImageCache(Options options, Request* request, QObject* parent)
    : QObject(parent), options_(std::move(options)), request_(request) {
    if (!request_) request_ = new Request(Request::Options{}, this);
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
                              std::function<void(std::optional<CachedFile>)> onDone,
                              const std::shared_ptr<CancelToken>& token) {
    if (!request_) {
        onDone(std::nullopt);
        return;
    }
    Request::Limits limits;
    limits.stall = options_.downloadTimeout;
    limits.maxBytes = options_.maxBytes;
    const QString base = basePath(key);
    const qint64 defaultValidity = static_cast<qint64>(options_.defaultValidity.count());
    const QPointer<ImageCache> self(this);
    auto done = std::make_shared<std::function<void(std::optional<CachedFile>)>>(std::move(onDone));
    // The application is the context: this cache may go first, and this Qt
    // asserts when a continuation's context dies before it runs.
    request_->get(request_->defaultClient(), url, limits, token)
        .then(QtFuture::Launch::Async,
              [base, key, defaultValidity](const HttpResponse& response) -> std::optional<CachedFile> {
                  const auto maxAge = maxAgeOf(response.header("Cache-Control").value_or(QByteArray()));
                  const QDateTime validTill = QDateTime::currentDateTimeUtc().addSecs(maxAge ? *maxAge : defaultValidity);
                  try {
                      // Data first, then the entry that points at it: a crash between
                      // the two leaves no entry pointing at half a file.
                      files::write(base + QStringLiteral(".bin"), response.body);
                      const QJsonObject meta{{QStringLiteral("url"), key},
                                             {QStringLiteral("validTill"),
                                              static_cast<double>(validTill.toMSecsSinceEpoch())}};
                      files::write(base + QStringLiteral(".json"),
                                   QJsonDocument(meta).toJson(QJsonDocument::Compact));
                  } catch (...) {
                      return std::nullopt;  // reported as a failed download; the stream ends quietly
                  }
                  return CachedFile{base + QStringLiteral(".bin"), key, validTill};
              })
        .onFailed([](const std::exception&) -> std::optional<CachedFile> { return std::nullopt; })
        .onFailed([]() -> std::optional<CachedFile> { return std::nullopt; })
        .then(QCoreApplication::instance(), [self, done](const std::optional<CachedFile>& stored) {
            if (self) (*done)(stored);
        });
}

FileStream* ImageCache::getFileStreamV2(const QString& url, std::function<void()> onFirstDownload) {
    auto* stream = new FileStream(this);
    const QPointer<FileStream> guard(stream);
    const auto finish = [guard] {
        if (!guard || guard->isCancelled()) return;
        emit guard->done();
        guard->deleteLater();
    };
    // Runs after the caller has connected to the stream.
    QTimer::singleShot(0, stream, [this, stream, guard, url, finish, onFirstDownload = std::move(onFirstDownload)] {
        if (stream->isCancelled()) return;
        const auto cached = getFileFromCache(url);
        if (cached) emit stream->file(*cached);
        if (cached && cached->validTill >= QDateTime::currentDateTimeUtc()) {
            finish();
            return;
        }
        const bool first = !cached;
        downloadFile(
            url, url,
            [guard, first, finish, onFirstDownload](std::optional<CachedFile> fresh) {
                if (!guard || guard->isCancelled()) return;
                if (fresh) {
                    emit guard->file(*fresh);
                    if (first && onFirstDownload) onFirstDownload();
                }
                finish();
            },
            stream->token());
    });
    return stream;
}

}  // namespace tessarin

#include "moc_image_cache.cpp"
