/*
 * Keeps remote images on disk, each as a data file and a JSON entry under one hashed name, and
 * hands them out through self-deleting streams. A stream first gets the stored copy, even an
 * expired one, and a download follows when that copy is missing or expired. Streams wanting the
 * same address wait on one shared record in inflight_, made when the download starts and removed
 * before its result is passed on. Files are written on a worker thread, but results return to the
 * application object's thread; inflight_ has no lock, so the cache must live there too.
 */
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

#include <algorithm>
#include <memory>

namespace tessarin {
namespace {

// The validity a response asks for: max-age seconds, none when it forbids
// reuse, std::nullopt when it says nothing.
std::optional<qint64> maxAgeOf(const QByteArray& cacheControl) {
    if (cacheControl.isEmpty()) return std::nullopt;
    const QString header = QString::fromLatin1(cacheControl).toLower();
    // Zero seconds makes the entry expire as it is written: the next stream still shows it, then
    // downloads again.
    if (header.contains(u"no-store") || header.contains(u"no-cache")) return 0;
    // An optional quote is accepted before the digits, so max-age="60" gives 60 just as max-age=60
    // does.
    static const QRegularExpression maxAge(QStringLiteral("max-age\\s*=\\s*\"?(\\d+)"));
    const auto match = maxAge.match(header);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toLongLong();
}

}  // namespace

void FileStream::cancel() {
    if (cancelled_) return;
    // Set before the signal goes out, because the slot connected in join counts the streams still
    // waiting and must already see this one as cancelled.
    cancelled_ = true;
    emit cancelled();
    deleteLater();
}

ImageCache::ImageCache(Options options, Request* request, QObject* parent)
    : QObject(parent), options_(std::move(options)), request_(request) {
    if (!request_) request_ = new Request(Request::Options{}, this);
}

ImageCache::~ImageCache() = default;

// Hashing gives every key a file name of 64 hex digits, whatever characters or length the address
// has.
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
    // A JSON file that cannot be parsed gives an empty object, so its url fails the comparison and
    // the entry counts as missing. Expired entries are still returned; the caller has to check
    // validTill.
    if (object.value(u"url").toString() != key || !QFileInfo(dataPath).isFile()) return std::nullopt;
    const auto validTill = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(object.value(u"validTill").toDouble()));
    return CachedFile{dataPath, key, validTill};
}

void ImageCache::removeFile(const QString& key) {
    const QString base = basePath(key);
    // The entry goes first, so an interruption between the two leaves only data that
    // getFileFromCache ignores.
    QFile::remove(base + QStringLiteral(".json"));
    QFile::remove(base + QStringLiteral(".bin"));
}

void ImageCache::downloadFile(const QString& url, const QString& key,
                              std::function<void(std::optional<CachedFile>)> onDone,
                              const std::shared_ptr<CancelToken>& token) {
    // The pointer is null once a Request passed in from outside has been destroyed; onDone then
    // runs before this method returns.
    if (!request_) {
        onDone(std::nullopt);
        return;
    }
    Request::Limits limits;
    limits.stall = options_.downloadTimeout;
    limits.maxBytes = options_.maxBytes;
    // The worker's step below captures these values and not the cache, which may be destroyed
    // while the files are being written.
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
                  // With max-age=60 the copy is valid for a minute, with no-cache not at all, and
                  // with neither for the default, a week unless the options say otherwise.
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
            // Once the cache is gone the callback is dropped: the one made in getFileStreamV2 uses
            // the cache through a bare pointer.
            if (self) (*done)(stored);
        });
}

// One download that several streams wait for.
struct ImageCache::Inflight {
    std::shared_ptr<CancelToken> token = std::make_shared<CancelToken>();
    struct Waiter {
        QPointer<FileStream> stream;
        bool first;
        std::function<void()> onFirstDownload;
    };
    std::vector<Waiter> waiters;
};

FileStream* ImageCache::getFileStreamV2(const QString& url, std::function<void()> onFirstDownload) {
    auto* stream = new FileStream(this);
    // Runs after the caller has connected to the stream.
    QTimer::singleShot(0, stream, [this, stream, url, onFirstDownload = std::move(onFirstDownload)] {
        if (stream->isCancelled()) return;
        const auto cached = getFileFromCache(url);
        if (cached) emit stream->file(*cached);
        if (cached && cached->validTill >= QDateTime::currentDateTimeUtc()) {
            // A receiver of the file may have cancelled the stream already.
            if (!stream->isCancelled()) {
                emit stream->done();
                stream->deleteLater();
            }
            return;
        }
        // A receiver of the expired copy may have cancelled. Joining now would connect to a signal
        // that has already fired, so this stream could no longer stop the download.
        if (stream->isCancelled()) return;
        if (const auto running = inflight_.find(url); running != inflight_.end()) {
            join(running->second, stream, !cached, onFirstDownload);
            return;
        }
        auto inflight = std::make_shared<Inflight>();
        // Registered and joined before the download starts, because downloadFile may call back at
        // once and would then find no waiter to end.
        inflight_[url] = inflight;
        join(inflight, stream, !cached, onFirstDownload);
        downloadFile(
            url, url,
            [this, url, inflight](std::optional<CachedFile> fresh) {
                if (const auto it = inflight_.find(url); it != inflight_.end() && it->second == inflight)
                    inflight_.erase(it);
                // One download is one first download, told to the first
                // stream still waiting that had nothing cached.
                bool told = false;
                for (const auto& waiter : inflight->waiters) {
                    FileStream* s = waiter.stream;
                    if (!s || s->isCancelled()) continue;
                    if (fresh) {
                        emit s->file(*fresh);
                        if (waiter.first && waiter.onFirstDownload && !told) {
                            told = true;
                            waiter.onFirstDownload();
                        }
                    }
                    if (!s->isCancelled()) {
                        emit s->done();
                        s->deleteLater();
                    }
                }
            },
            inflight->token);
    });
    return stream;
}

void ImageCache::join(const std::shared_ptr<Inflight>& inflight, FileStream* stream, bool first,
                      std::function<void()> onFirstDownload) {
    inflight->waiters.push_back({stream, first, std::move(onFirstDownload)});
    // A weak pointer, so that a stream's connection does not keep a finished download's record
    // alive.
    const std::weak_ptr<Inflight> weak = inflight;
    connect(stream, &FileStream::cancelled, this, [weak] {
        const auto held = weak.lock();
        if (!held) return;
        const bool anyLeft = std::any_of(held->waiters.begin(), held->waiters.end(), [](const auto& waiter) {
            return waiter.stream && !waiter.stream->isCancelled();
        });
        // With two streams waiting, cancelling one leaves the download running; cancelling the
        // other as well stops it.
        if (!anyLeft) held->token->cancel();
    });
}

}  // namespace tessarin

#include "moc_image_cache.cpp"
