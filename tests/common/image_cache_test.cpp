#include "common/image_cache.h"

#include "support/test_support.h"

#include <QFile>
#include <QPointer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace tessarin {
namespace {

// A loopback server with an icon that may be cached for an hour, one that
// must be fetched again every time, and nothing else.
class IconServer {
public:
    IconServer() {
        server_.route("/fresh.png", [this] {
            ++hits;
            QHttpServerResponse response("image/png", QByteArray("PNG-fresh-") + QByteArray::number(hits.load()));
            response.addHeader("Cache-Control", "public, max-age=3600");
            return response;
        });
        server_.route("/stale.png", [this] {
            ++hits;
            QHttpServerResponse response("image/png", QByteArray("PNG-stale-") + QByteArray::number(hits.load()));
            response.addHeader("Cache-Control", "no-cache");
            return response;
        });
        server_.route("/missing.png", [this] {
            ++hits;
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        });
        port_ = server_.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    std::atomic<int> hits{0};

private:
    QHttpServer server_;
    quint16 port_ = 0;
};

// Answers every request with an image of the given size, written as the
// client takes it; without a length when `sayLength` is false, and endless
// when `bytes` is negative.
class BulkServer {
public:
    explicit BulkServer(qint64 bytes, bool sayLength) : bytes_(bytes), sayLength_(sayLength) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
                    if (sayLength_) head += "Content-Length: " + QByteArray::number(bytes_) + "\r\n";
                    socket->write(head + "\r\n");
                    auto left = std::make_shared<qint64>(bytes_);
                    auto more = [socket, left, this] {
                        const QByteArray chunk(64 * 1024, 'x');
                        while (socket->bytesToWrite() < 4 * chunk.size() && *left != 0) {
                            const qint64 size = *left < 0 ? chunk.size() : std::min<qint64>(*left, chunk.size());
                            socket->write(chunk.constData(), size);
                            sent += size;
                            if (*left > 0) *left -= size;
                        }
                        if (*left == 0 && socket->bytesToWrite() == 0) socket->disconnectFromHost();
                    };
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                    more();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/big.png").arg(server_.serverPort()); }
    qint64 sent = 0;

private:
    QTcpServer server_;
    qint64 bytes_;
    bool sayLength_;
};

struct StreamResult {
    std::vector<CachedFile> files;
    int firstDownloads = 0;
};

StreamResult run(ImageCache& cache, const QString& url) {
    StreamResult result;
    bool done = false;
    auto* stream = cache.getFileStreamV2(url, [&] { ++result.firstDownloads; });
    QObject::connect(stream, &FileStream::file, [&](const CachedFile& f) { result.files.push_back(f); });
    QObject::connect(stream, &FileStream::done, [&] { done = true; });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    return result;
}

QByteArray contentOf(const CachedFile& file) {
    QFile f(file.path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(ImageCache, DownloadsOnceThenServesTheValidCopy) {
    test::TempHome home;
    IconServer server;
    ImageCache cache({home.file("images")});

    const auto first = run(cache, server.url("/fresh.png"));
    ASSERT_EQ(first.files.size(), 1u);
    EXPECT_EQ(contentOf(first.files[0]), "PNG-fresh-1");
    EXPECT_EQ(first.files[0].url, server.url("/fresh.png"));
    EXPECT_GT(first.files[0].validTill, QDateTime::currentDateTimeUtc().addSecs(3000));
    EXPECT_EQ(first.firstDownloads, 1);

    const auto second = run(cache, server.url("/fresh.png"));
    ASSERT_EQ(second.files.size(), 1u);
    EXPECT_EQ(contentOf(second.files[0]), "PNG-fresh-1");
    EXPECT_EQ(second.firstDownloads, 0);
    EXPECT_EQ(server.hits.load(), 1);

    // A new cache over the same folder still has it.
    ImageCache reopened({home.file("images")});
    EXPECT_EQ(reopened.getFileFromCache(server.url("/fresh.png")), second.files[0]);
}

TEST(ImageCache, ExpiredCopyComesFirstThenTheFreshOne) {
    test::TempHome home;
    IconServer server;
    ImageCache cache({home.file("images")});
    ASSERT_EQ(run(cache, server.url("/stale.png")).files.size(), 1u);

    const auto again = run(cache, server.url("/stale.png"));
    ASSERT_EQ(again.files.size(), 2u);
    EXPECT_EQ(contentOf(again.files[0]).left(10), "PNG-stale-");
    EXPECT_EQ(contentOf(again.files[1]), "PNG-stale-2");
    EXPECT_EQ(again.firstDownloads, 0);
}

TEST(ImageCache, FailuresEndTheStreamQuietly) {
    test::TempHome home;
    IconServer server;
    ImageCache cache({home.file("images")});
    // A port that was ours a moment ago and now refuses connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/refused.png").arg(closed.serverPort());
    closed.close();
    for (const QString& url : {server.url("/missing.png"), refused, QStringLiteral("not a url")}) {
        const auto result = run(cache, url);
        EXPECT_TRUE(result.files.empty()) << url.toStdString();
        EXPECT_EQ(result.firstDownloads, 0);
        EXPECT_EQ(cache.getFileFromCache(url), std::nullopt);
    }

    // A damaged entry counts as nothing stored.
    ASSERT_EQ(run(cache, server.url("/fresh.png")).files.size(), 1u);
    const auto stored = cache.getFileFromCache(server.url("/fresh.png"));
    ASSERT_TRUE(stored);
    QFile meta(QString(stored->path).replace(".bin", ".json"));
    ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
    meta.write("{not json");
    meta.close();
    EXPECT_EQ(cache.getFileFromCache(server.url("/fresh.png")), std::nullopt);
    const auto refetched = run(cache, server.url("/fresh.png"));
    EXPECT_EQ(refetched.files.size(), 1u);
    EXPECT_EQ(refetched.firstDownloads, 1);
}

// Bodies over the cap are refused without reading them whole, whether the
// server states the length, leaves it out, or never stops sending.
TEST(ImageCache, DownloadsPastTheCapAreRefused) {
    test::TempHome home;
    constexpr qint64 kCap = 256 * 1024;
    ImageCache cache({home.file("images"), std::chrono::hours(1), std::chrono::seconds(30), kCap});
    struct Case {
        const char* name;
        qint64 bytes;
        bool sayLength;
        bool stored;
    };
    for (const Case& c : {Case{"at the cap", kCap, true, true}, Case{"at the cap, no length", kCap, false, true},
                          Case{"stated too long", kCap + 1, true, false},
                          Case{"too long, no length", 4 * kCap, false, false},
                          Case{"endless", -1, false, false}}) {
        SCOPED_TRACE(c.name);
        BulkServer server(c.bytes, c.sayLength);
        const auto result = run(cache, server.url());
        ASSERT_EQ(result.files.size(), c.stored ? 1u : 0u);
        EXPECT_EQ(cache.getFileFromCache(server.url()).has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(contentOf(result.files[0]).size(), kCap);
        }
        // The endless body was cut off near the cap, not read on.
        if (c.bytes < 0) {
            EXPECT_LT(server.sent, 64 * kCap);
        }
    }
}

// A cancelled stream stops its download and emits nothing more, not even
// `done`, and goes away.
TEST(ImageCache, CancelledStreamsStopAndStaySilent) {
    test::TempHome home;
    ImageCache cache({home.file("images")});
    BulkServer server(-1, false);
    bool heard = false;
    QPointer<FileStream> stream = cache.getFileStreamV2(server.url(), [&] { heard = true; });
    QObject::connect(stream, &FileStream::file, [&] { heard = true; });
    QObject::connect(stream, &FileStream::done, [&] { heard = true; });
    ASSERT_TRUE(test::waitUntil([&] { return server.sent > 0; }));
    stream->cancel();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return stream.isNull();
    }));
    EXPECT_FALSE(heard);
    EXPECT_EQ(cache.getFileFromCache(server.url()), std::nullopt);

    // Cancelled before its first turn, a stream does not even look.
    QPointer<FileStream> early = cache.getFileStreamV2(server.url());
    QObject::connect(early, &FileStream::done, [&] { heard = true; });
    early->cancel();
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return early.isNull();
    }));
    EXPECT_FALSE(heard);
}

}  // namespace
}  // namespace tessarin
