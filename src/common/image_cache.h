#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tessarin {

class CancelToken;
class Request;

// A downloaded file kept by the image cache.
struct CachedFile {
    QString path;         // the local copy
    QString url;          // the key it is stored under
    QDateTime validTill;  // after this, a fresh download is due

    bool operator==(const CachedFile&) const = default;
};

// Emits the cached copy of an address and then, when needed, a fresh one;
// `done` always comes last and the stream then deletes itself.
class FileStream final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Stops the stream: its download is aborted and nothing more is emitted,
    // not even `done`; the stream deletes itself soon after.
    void cancel();
    [[nodiscard]] bool isCancelled() const { return cancelled_; }

signals:
    void file(const tessarin::CachedFile& file);
    void done();
    void cancelled();

private:
    bool cancelled_ = false;
};

// Our own disk cache of remote images: each address is stored under a key
// with a validity time taken from the server's Cache-Control max-age (a
// default otherwise). Downloads go through the application's Request, so
// only http and https addresses are fetched, and are capped in size.
class ImageCache final : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString dir;
        std::chrono::seconds defaultValidity{std::chrono::hours(24 * 7)};
        // Quiet time after which a download is dropped.
        std::chrono::milliseconds downloadTimeout{30000};
        // Icons are small; a larger body is refused as soon as it passes this.
        qint64 maxBytes = 5 * 1024 * 1024;
    };

    // Downloads go through `request` (on its default client); one of its own
    // when none is given.
    explicit ImageCache(Options options, Request* request = nullptr, QObject* parent = nullptr);
    ~ImageCache() override;
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The stored copy under the key; none when there is none or it is damaged.
    [[nodiscard]] std::optional<CachedFile> getFileFromCache(const QString& key) const;
    // Downloads the address and stores it under the key (the files are
    // written on a worker thread); the callback gets the stored file, or none
    // when the download failed, passed maxBytes, was cancelled through the
    // token, or the write failed.
    void downloadFile(const QString& url, const QString& key,
                      std::function<void(std::optional<CachedFile>)> onDone,
                      const std::shared_ptr<CancelToken>& token = {});
    void removeFile(const QString& key);

    // The cached copy first (when there is one), then, when there was none or
    // it has expired, a fresh download; `onFirstDownload` runs after a
    // download only when nothing had been cached. Streams asking for an
    // address whose download is under way join it; one download calls one
    // `onFirstDownload`, that of the first stream still waiting, and is
    // aborted once every stream waiting for it is cancelled. Failures end
    // quietly.
    FileStream* getFileStreamV2(const QString& url, std::function<void()> onFirstDownload = {});

private:
    struct Inflight;
    QString basePath(const QString& key) const;
    void join(const std::shared_ptr<Inflight>& inflight, FileStream* stream, bool first,
              std::function<void()> onFirstDownload);

    Options options_;
    QPointer<Request> request_;
    std::map<QString, std::shared_ptr<Inflight>> inflight_;
};

}  // namespace tessarin
