/*
 * Runs icon widgets against a test server, an image cache and a database, and checks which
 * addresses are fetched, drawn, logged and recorded. The fixture joins these by installing a cache
 * pointer and a recording callback that writes to the database, so a test just builds an icon and
 * waits until its cache widget has a file. A request that must not happen cannot be waited for, so
 * such tests first show a sentinel picture and then count what else reached the server. The
 * sentinel leaves its own request and history row, which the expected numbers include. Held routes
 * keep an answer back until release(), so an icon can be changed or destroyed in the middle of its
 * download.
 */
#include "widgets/icon.h"

#include "database/database.h"
#include "database/icon_records_dao.h"
#include "icon_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

namespace tessarin {
namespace {

// Encodes a picture of one flat colour. PNG is lossless, so a test can tell which picture it got
// from a single pixel.
QByteArray png(QColor color, QSize size = {4, 4}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="#00f"/></svg>)";

class TargetIconTest : public ::testing::Test {
protected:
    // A route is matched with its query, which is why pic.svg is listed twice. The fourth value of
    // a route, where given, holds the answer back until release().
    TargetIconTest() {
        server.routes["/a.png"] = {"image/png", png(Qt::red)};
        server.routes["/b.png"] = {"image/png", png(Qt::green)};
        server.routes["/sentinel.png"] = {"image/png", png(Qt::blue)};
        server.routes["/pic.svg"] = {"image/svg+xml", kSvg};
        server.routes["/pic.svg?x"] = {"image/svg+xml", kSvg};
        server.routes["/held.png"] = {"image/png", png(Qt::yellow), 200, true};
        // These bytes are no picture either, but junk.png shows that this alone does not keep a
        // file from being stored. The size is what sets this route apart.
        server.routes["/huge.png"] = {"image/png", QByteArray(6 * 1024 * 1024, 'x')};
        server.routes["/junk.png"] = {"image/png", "not an image"};
        // The callback captures the fixture and the services point at its cache, so they must not
        // stay installed longer than the fixture lives.
        setIconServices({&cache, [this](const std::string& url) { return db.iconRecordsDao().putIfAbsent(url); }});
    }
    // A destructor's body runs before the members are destroyed, so the services are taken out
    // while the cache and database still exist.
    ~TargetIconTest() override { setIconServices({}); }

    // Fails the test without leaving the function when the wait fails, because ASSERT_ macros need
    // a void function. result() then blocks until the query has finished.
    [[nodiscard]] std::vector<IconRecord> history() {
        auto future = db.iconRecordsDao().query("");
        EXPECT_TRUE(test::waitFor(future));
        return future.result();
    }
    // Counts the message for every address since the fixture was built, so expected values add up
    // over a test and include the sentinel's line.
    [[nodiscard]] int recordedLines() const {
        const auto lines = log.lines();
        return int(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("The icon has been recorded: ") != std::string::npos;
        }));
    }
    // Shows a fresh icon for the sentinel and waits for it: every request
    // made before it has been seen by the server by then.
    void settle() {
        // A cached sentinel would be shown without a request and prove nothing about the server,
        // so each call drops the stored copy first.
        cache.removeFile(server.url("/sentinel.png"));
        CommonTargetIcon sentinel(server.url("/sentinel.png"));
        // A failed ASSERT_ leaves only settle(); the calling test carries on with its own checks.
        ASSERT_TRUE(test::waitUntil([&] { return sentinel.cacheWidget()->shownFile().has_value(); }));
    }
    [[nodiscard]] int requestsBesidesSentinel() const {
        return int(server.requests.size()) - server.count("/sentinel.png");
    }

    // Order matters: the database and the cache take their paths from home, so it must be built
    // before them, and it is destroyed after them.
    test::TempHome home;
    test::LogCapture log;
    test::IconServer server;
    Database db{home.file("database.sqlite")};
    ImageCache cache{{home.file("images")}};
};

TEST_F(TargetIconTest, EmptyAndInlineSourcesNeverFetchOrRecord) {
    CommonTargetIcon empty(QString{});
    EXPECT_EQ(empty.kind(), CommonTargetIcon::Kind::placeholder);
    EXPECT_NE(empty.findChild<PlaceholderIcon*>(), nullptr);

    const QString inlineRed = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(Qt::red).toBase64());
    CommonTargetIcon inlined(inlineRed);
    EXPECT_EQ(inlined.kind(), CommonTargetIcon::Kind::inlineImage);
    EXPECT_EQ(inlined.inlineImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(inlined.findChild<PlaceholderIcon*>(), nullptr);
    // A new inline picture replaces the old one in place; bytes that are no
    // image give the placeholder.
    inlined.setSrc(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png(Qt::green).toBase64()));
    EXPECT_EQ(inlined.inlineImage().pixelColor(0, 0), QColor(Qt::green));
    // This is valid base64 that decodes to four letters, so the address still counts as inline
    // data and only the decoding of the picture fails. Text that is not base64 is treated as an
    // ordinary address instead, as a later test checks.
    inlined.setSrc(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("text").toBase64()));
    EXPECT_EQ(inlined.kind(), CommonTargetIcon::Kind::placeholder);

    settle();
    EXPECT_EQ(requestsBesidesSentinel(), 0);
    EXPECT_EQ(history().size(), 1u);  // the sentinel's
    EXPECT_EQ(recordedLines(), 1);
}

TEST_F(TargetIconTest, FirstDownloadIsRecordedOnceAndTheCachedCopyIsNot) {
    const QString url = server.url("/a.png");
    {
        CommonTargetIcon icon(url);
        ASSERT_EQ(icon.kind(), CommonTargetIcon::Kind::url);
        ASSERT_TRUE(test::waitUntil([&] { return icon.cacheWidget()->shownFile().has_value(); }));
        auto* image = icon.findChild<CommonImage*>();
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->failed());
        EXPECT_TRUE(log.containsLine("The icon has been recorded: " + url.toStdString()));
        // The row is written asynchronously and may come after the file is shown, so it is waited
        // for, while the log line is expected at once.
        ASSERT_TRUE(test::waitUntil([&] { return history().size() == 1; }));
        EXPECT_EQ(history().front().url, url.toStdString());
    }
    // The first icon has been destroyed by now, so no running download can be shared. A request
    // count that stays at 1 means the file came from the cache.
    CommonTargetIcon again(url);
    ASSERT_TRUE(test::waitUntil([&] { return again.cacheWidget()->shownFile().has_value(); }));
    EXPECT_EQ(server.count("/a.png"), 1);
    EXPECT_EQ(recordedLines(), 1);
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(TargetIconTest, AChangedUrlNeverShowsTheOldFileLate) {
    CommonTargetIcon icon(server.url("/held.png"));
    // A second icon shares the old download, so its file marks when the
    // first icon would have had it.
    CommonTargetIcon witness(server.url("/held.png"));
    // Changing the address before the request has reached the server would not test a late answer.
    // Two icons wait here, yet one held request is expected because they share it.
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    icon.setSrc(server.url("/b.png"));
    ASSERT_TRUE(test::waitUntil([&] { return icon.cacheWidget()->shownFile().has_value(); }));
    // Copied before the release, so the comparison below would notice if the late file replaced
    // the one shown.
    const CachedFile shown = *icon.cacheWidget()->shownFile();
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return witness.cacheWidget()->shownFile().has_value(); }));
    EXPECT_EQ(icon.cacheWidget()->shownFile(), shown);
    EXPECT_EQ(shown.url, server.url("/b.png"));

    // Without a witness the old download is aborted and nothing of it is kept.
    server.routes["/held3.png"] = {"image/png", png(Qt::yellow), 200, true};
    CommonTargetIcon alone(server.url("/held3.png"));
    // Needs the earlier release() to have emptied the count; a leftover entry would end this wait
    // before held3.png had arrived.
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    alone.setSrc(server.url("/a.png"));
    ASSERT_TRUE(test::waitUntil([&] { return alone.cacheWidget()->shownFile().has_value(); }));
    server.release();
    // Gives a late answer time to do harm: the sentinel makes a full round trip before the cache
    // and the history are searched for held3.png.
    settle();
    EXPECT_EQ(cache.getFileFromCache(server.url("/held3.png")), std::nullopt);
    for (const auto& row : history()) EXPECT_NE(row.url, server.url("/held3.png").toStdString());

    // Emptied while its download runs, the widget keeps its fallback.
    server.routes["/held2.png"] = {"image/png", png(Qt::yellow), 200, true};
    ImageCacheWidget widget(server.url("/held2.png"), [] { return new PlaceholderIcon; });
    // A second one shares the download, so its file marks when the first would have had it.
    ImageCacheWidget witness2(server.url("/held2.png"), [] { return new PlaceholderIcon; });
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    // An empty address starts no new download, so a file appearing afterwards could only come from
    // the one still held.
    widget.setUrl(QString());
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return witness2.shownFile().has_value(); }));
    EXPECT_FALSE(widget.shownFile().has_value());
    EXPECT_NE(qobject_cast<PlaceholderIcon*>(widget.current()), nullptr);
}

TEST_F(TargetIconTest, IconsOfOneAddressShareItsFirstDownload) {
    // Owned through a pointer so that it can be destroyed while its download is still held.
    auto first = std::make_unique<CommonTargetIcon>(server.url("/held.png"));
    CommonTargetIcon second(server.url("/held.png"));
    ASSERT_TRUE(test::waitUntil([&] { return server.heldCount() == 1; }));
    // The icon that started the download goes; the other still gets the file.
    first.reset();
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return second.cacheWidget()->shownFile().has_value(); }));
    EXPECT_EQ(server.count("/held.png"), 1);
    // Recorded once, by the icon still shown.
    EXPECT_EQ(recordedLines(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return history().size() == 1; }));

    // Three at once: one request, one log line, one history row.
    const QString url = server.url("/b.png");
    std::vector<std::unique_ptr<CommonTargetIcon>> icons;
    for (int i = 0; i < 3; ++i) icons.push_back(std::make_unique<CommonTargetIcon>(url));
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(icons.begin(), icons.end(), [](const auto& icon) {
            return icon->cacheWidget()->shownFile().has_value();
        });
    }));
    EXPECT_EQ(server.count("/b.png"), 1);
    // One line for held.png and one for b.png. The three icons together add a single line, and the
    // history grows from one row to two in the same way.
    EXPECT_EQ(recordedLines(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return history().size() == 2; }));
}

TEST_F(TargetIconTest, PicturesThatCannotBeDrawnShowTheFallback) {
    struct Case {
        const char* name;
        QString src;
        bool downloaded;  // a file was fetched and stored
        bool drawn;
    };
    const std::vector<Case> cases{
        {"svg", server.url("/pic.svg"), true, true},
        // Judged by the address's end: after a query it is read as a bitmap.
        {"svg with a query", server.url("/pic.svg?x"), true, false},
        {"not an image", server.url("/junk.png"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonTargetIcon icon(c.src);
        // A shown file means the bytes arrived, not that they could be drawn: junk.png passes this
        // wait as well.
        ASSERT_TRUE(test::waitUntil([&] { return icon.cacheWidget()->shownFile().has_value(); }));
        auto* image = icon.findChild<CommonImage*>();
        ASSERT_NE(image, nullptr);
        // The image widget exists in every case and tells the outcome through failed(). For "svg"
        // that is false and no placeholder is found; for the other two it is true and the
        // placeholder is there.
        EXPECT_EQ(!image->failed(), c.drawn);
        EXPECT_EQ(icon.findChild<PlaceholderIcon*>() != nullptr, !c.drawn);
    }
}

TEST_F(TargetIconTest, AddressesThatAreNeverShown) {
    QTemporaryDir dir;
    const QString local = dir.filePath("local.png");
    {
        // Closed at the end of this block, so the picture is completely written before its address
        // is used.
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::red));
    }
    struct Case {
        const char* name;
        QString src;
        QByteArray asked;  // what reaches the server, if anything
    };
    // The ftp address names the server's own port and an existing route, and the file address a
    // valid picture, so neither can fail merely because its target is absent.
    const std::vector<Case> cases{
        {"ftp", QStringLiteral("ftp://127.0.0.1:%1/a.png").arg(QUrl(server.url("/")).port()), {}},
        {"file", QUrl::fromLocalFile(local).toString(), {}},
        {"invalid base64 is an address", QStringLiteral("data:image/png;base64,@@@"), {}},
        {"6 MiB", server.url("/huge.png"), "/huge.png"},
        {"missing", server.url("/nothing.png"), "/nothing.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        // Streams waiting for deletion are still children of the cache and would spoil the count
        // of exactly one below. Deferred deletions are sent by hand because no event loop is sure
        // to deliver them here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last sentinel's stream
        CommonTargetIcon icon(c.src);
        ASSERT_EQ(icon.kind(), CommonTargetIcon::Kind::url);
        ImageCacheWidget* widget = icon.cacheWidget();
        // The stream ends quietly; once it is gone the fallback stays for good.
        const auto streams = cache.findChildren<FileStream*>();
        ASSERT_EQ(streams.size(), 1);
        // Becomes null when the stream is destroyed, which the wait below uses as the sign that
        // the attempt is over.
        QPointer<FileStream> stream = streams.front();
        ASSERT_TRUE(test::waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return stream.isNull();
        }));
        settle();
        // Requests were cleared at the top of the round, so this is 0 for the first three cases
        // and 1 for the last two, which fail only after asking the server.
        EXPECT_EQ(requestsBesidesSentinel(), c.asked.isEmpty() ? 0 : 1);
        if (!c.asked.isEmpty()) {
            EXPECT_EQ(server.count(c.asked), 1);
        }
        EXPECT_FALSE(widget->shownFile().has_value());
        EXPECT_NE(icon.findChild<PlaceholderIcon*>(), nullptr);
        EXPECT_EQ(cache.getFileFromCache(c.src), std::nullopt);
    }
    // Only the sentinel was ever recorded.
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(TargetIconTest, AFailingHistoryIsLoggedAndNothingElse) {
    struct Case {
        const char* name;
        std::function<QFuture<void>(const std::string&)> recordIcon;
    };
    // A failure can arrive inside the returned future or as an exception from the call itself,
    // before any future exists. Both must end in the same log event.
    const std::vector<Case> cases{
        {"failed future",
         [](const std::string&) {
             return QtFuture::makeExceptionalFuture<void>(
                 std::make_exception_ptr(std::runtime_error("database is locked")));
         }},
        {"throws", [](const std::string&) -> QFuture<void> { throw std::runtime_error("no database"); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setIconServices({&cache, c.recordIcon});
        // Each round needs an address of its own, ?round=1 and then ?round=2, because a cached
        // copy is not recorded and the callback would not run.
        const QString url = server.url("/a.png") + QStringLiteral("?round=%1").arg(++round);
        server.routes["/a.png?round=" + QByteArray::number(round)] = {"image/png", png(Qt::red)};
        CommonTargetIcon icon(url);
        ASSERT_TRUE(test::waitUntil([&] { return icon.cacheWidget()->shownFile().has_value(); }));
        EXPECT_TRUE(log.containsLine("The icon has been recorded: " + url.toStdString()));
        // The log is kept across rounds, so one new event per round makes the total equal to the
        // round number: 1, then 2.
        ASSERT_TRUE(test::waitUntil([&] {
            const auto records = log.records();
            return std::count_if(records.begin(), records.end(), [](const DiagnosticRecord& r) {
                       return r.event == "zone_uncaught_error";
                   }) == round;
        }));
        EXPECT_FALSE(icon.findChild<CommonImage*>()->failed());
    }
}

}  // namespace
}  // namespace tessarin
