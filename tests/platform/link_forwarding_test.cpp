/*
 * Tests how a second start of the application hands its links to the instance already running. A
 * lock file decides who runs, a local socket in a private runtime folder carries the links as
 * length-prefixed JSON frames, and a stream keeps links until something listens. The forwarding
 * tests run the server on the test's thread and the blocking client on a worker, then turn the
 * event loop until the links arrive. The fixture points XDG_RUNTIME_DIR at a temporary folder, so
 * no socket of a real instance is touched.
 */
#include "platform/app_links.h"
#include "platform/frame_codec.h"
#include "platform/link_forwarding.h"
#include "platform/native_ipc.h"
#include "platform/single_instance_lock.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessarin {
namespace {

using test::waitFor;
using test::waitUntil;

TEST(SingleInstanceLockTest, OneHolderPerFileUntilReleased) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Moravel.lock"));
    auto first = std::make_unique<SingleInstanceLock>();
    ASSERT_TRUE(first->acquire(path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The lock file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    SingleInstanceLock second;
    // The lock belongs to one object, not to the process: a second object is refused even here,
    // until the first is destroyed.
    EXPECT_FALSE(second.acquire(path));
    EXPECT_FALSE(second.held());

    first.reset();
    EXPECT_TRUE(second.acquire(path));
    // A folder that does not exist gives false, not a crash.
    SingleInstanceLock third;
    EXPECT_FALSE(third.acquire(dir.filePath(QStringLiteral("missing/Moravel.lock"))));
}

TEST(AppLinkStreamTest, KeepsLinksUntilAListenerAndReplacesListeners) {
    // The scheme is matched without regard to case and needs no slashes, so TESSARIN:c counts as a
    // link. Options and other schemes are dropped.
    EXPECT_EQ(appLinkArguments({QStringLiteral("--x"), QStringLiteral("tessarin://a"), QStringLiteral("http://b"),
                                QStringLiteral("TESSARIN:c")}),
              (QStringList{QStringLiteral("tessarin://a"), QStringLiteral("TESSARIN:c")}));

    AppLinkStream stream;
    stream.push(QStringLiteral("one"));
    stream.push(QStringLiteral("two"));
    QStringList first;
    stream.listen([&](const QString& link) { first << link; });
    // Handed on from the event loop, so the listener's owner is set up first.
    EXPECT_TRUE(first.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return first.size() == 2; }));
    stream.push(QStringLiteral("three"));
    // Once the kept links have been delivered, push() calls the listener directly, which is why
    // three is there without another wait.
    EXPECT_EQ(first, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));

    QStringList second;
    stream.listen([&](const QString& link) { second << link; });
    // Only the newer listener gets this link; listen() replaces the listener rather than adding
    // one. After stopListening() the stream goes back to keeping links, so five is the one counted
    // below.
    stream.push(QStringLiteral("four"));
    stream.stopListening();
    stream.push(QStringLiteral("five"));
    EXPECT_EQ(first.size(), 3);
    EXPECT_EQ(second, QStringList{QStringLiteral("four")});
    EXPECT_EQ(stream.keptCount(), 1u);
}

class LinkForwardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        // Kept apart from the value, because a variable set to nothing and an unset one both read
        // as empty, yet have to be restored differently.
        hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("runtime"))));
    }
    void TearDown() override {
        hadRuntime ? qputenv("XDG_RUNTIME_DIR", oldRuntime) : qunsetenv("XDG_RUNTIME_DIR");
    }
    // The blocking client runs on a worker, as a second process would.
    QFuture<bool> forwardFromWorker(const QString& path, const QStringList& links) {
        // Path and links are captured by value, since the worker may still use them after this
        // method has returned. The future holds what forwardLinks() returned, which the tests
        // check after waiting.
        return QtConcurrent::run([path, links] { return forwardLinks(path, links); });
    }

    QTemporaryDir dir;
    QByteArray oldRuntime;
    bool hadRuntime = false;
};

TEST_F(LinkForwardingTest, SocketIsPerHomeInTheOwnerOnlyFolder) {
    const QString a = linkForwardingSocketPath(dir.filePath(QStringLiteral("homeA")));
    const QString b = linkForwardingSocketPath(dir.filePath(QStringLiteral("homeB")));
    EXPECT_NE(a, b);
    // A trailing slash names the same home, so it has to lead to the same socket. Otherwise two
    // starts of one installation could miss each other.
    EXPECT_EQ(a, linkForwardingSocketPath(dir.filePath(QStringLiteral("homeA/"))));
    EXPECT_EQ(QFileInfo(a).absolutePath(), dir.filePath(QStringLiteral("runtime/tessarin")));

    QStringList got;
    LinkForwardingServer server([&](const QString& link) { got << link; });
    server.listen(a);
    struct stat st {};
    // lstat() looks at the entry itself, so a symbolic link in place of the folder or the socket
    // would not pass for the real thing.
    ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(a).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(QFile::encodeName(a).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No bit for group or others may be set on the socket; the owner's bits are left open.
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(LinkForwardingTest, LinksOfLaterInstancesArriveInOrder) {
    const QString path = linkForwardingSocketPath(dir.path());
    QStringList got;
    LinkForwardingServer server([&](const QString& link) { got << link; });
    server.listen(path);

    // Only the link among these three arguments is sent on. The second client starts after the
    // first has finished, which makes the expected order certain.
    auto first = forwardFromWorker(
        path, {QStringLiteral("--flag"), QStringLiteral("tessarin://install-config?url=a"), QStringLiteral("x")});
    ASSERT_TRUE(waitFor(first));
    EXPECT_TRUE(first.result());
    auto second = forwardFromWorker(path, {QStringLiteral("tessarin://b"), QStringLiteral("tessarin://c")});
    ASSERT_TRUE(waitFor(second));
    EXPECT_TRUE(second.result());
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (QStringList{QStringLiteral("tessarin://install-config?url=a"), QStringLiteral("tessarin://b"),
                                QStringLiteral("tessarin://c")}));
}

TEST_F(LinkForwardingTest, EveryLaterInstanceAsksForTheWindowWithOrWithoutLinks) {
    const QString path = linkForwardingSocketPath(dir.path());
    QStringList got;
    LinkForwardingServer server([&](const QString& link) { got << link; });
    QSignalSpy shown(&server, &LinkForwardingServer::laterInstance);
    server.listen(path);
    // The empty list stands for a plain second start. It still has to reach the server and raise
    // laterInstance, though it brings no link.
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("tessarin://a")}}) {
        auto sent = forwardFromWorker(path, args);
        ASSERT_TRUE(waitFor(sent));
        EXPECT_TRUE(sent.result());
    }
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 2; }));
    EXPECT_EQ(got, QStringList{QStringLiteral("tessarin://a")});
}

TEST_F(LinkForwardingTest, NobodyListeningFails) {
    // Called directly on this thread, as there is no server here that needs the event loop. The
    // short limit keeps the failure quick.
    EXPECT_FALSE(forwardLinks(linkForwardingSocketPath(dir.path()), {QStringLiteral("tessarin://a")},
                              std::chrono::milliseconds(200)));
}

TEST_F(LinkForwardingTest, OversizedOrMalformedFramesAreRefused) {
    const QString path = linkForwardingSocketPath(dir.path());
    QStringList got;
    LinkForwardingServer server([&](const QString& link) { got << link; });
    QSignalSpy rejected(&server, &LinkForwardingServer::rejected);
    server.listen(path);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // A length just above the cap, announced without the body.
    QByteArray oversized(4, '\0');
    const quint32 size = kMaxForwardedLinksSize + 1;
    // Writes the length with the highest byte first, as the frame header expects: 65537 would
    // become the bytes 0, 1, 0, 1.
    oversized[0] = char(size >> 24);
    oversized[1] = char(size >> 16);
    oversized[2] = char(size >> 8);
    oversized[3] = char(size);
    const std::vector<Case> cases = {
        {"over 64 KiB", oversized},
        {"not JSON", encodeFrame("tessarin://a")},
        {"an object", encodeFrame(R"({"url":"tessarin://a"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The spy keeps counting across the rows, so each row waits for one more than it started
        // with.
        const auto before = rejected.count();
        // A bare socket is used because forwardLinks() would only ever send well-formed frames.
        QLocalSocket peer;
        peer.connectToServer(path);
        ASSERT_TRUE(peer.waitForConnected(5000));
        peer.write(c.bytes);
        ASSERT_TRUE(waitUntil([&] { return rejected.count() > before; }));
        // A refusal also ends the connection: the peer sees it close without doing anything
        // itself.
        ASSERT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_TRUE(got.isEmpty());

    // What fits the cap still passes; links that would not are left out.
    // The running instance hears of each one left out, by its size, and so
    // does the sender.
    QSignalSpy tooLong(&server, &LinkForwardingServer::linkTooLong);
    // The prefix has 13 characters, so this link is 40973 bytes long and the next one 71693. One
    // long link fits into 64 KiB, a second would bring the total to 81946, and the huge one is too
    // big even alone. The short link after them still fits, so leaving one out does not stop the
    // rest.
    const QString longLink = QStringLiteral("tessarin://x/") + QString(40 * 1024, QLatin1Char('a'));
    const QString hugeLink = QStringLiteral("tessarin://x/") + QString(70 * 1024, QLatin1Char('b'));
    std::vector<qint64> leftOut;
    const QByteArray frame =
        encodeForwardedLinks({longLink, longLink, hugeLink, QStringLiteral("tessarin://short")}, &leftOut);
    // The four bytes of the length header do not count towards the cap.
    EXPECT_LE(frame.size() - 4, qsizetype(kMaxForwardedLinksSize));
    EXPECT_EQ(leftOut, (std::vector<qint64>{longLink.size(), hugeLink.size()}));
    auto sent = forwardFromWorker(path, {longLink, longLink, hugeLink, QStringLiteral("tessarin://short")});
    ASSERT_TRUE(waitFor(sent));
    ASSERT_TRUE(waitUntil([&] { return got.size() == 2 && tooLong.count() == 2; }));
    EXPECT_EQ(got, (QStringList{longLink, QStringLiteral("tessarin://short")}));
    // The first index picks the signal, the second its argument. The sizes come in the order in
    // which the links were left out.
    EXPECT_EQ(tooLong.at(0).at(0).toLongLong(), longLink.size());
    EXPECT_EQ(tooLong.at(1).at(0).toLongLong(), hugeLink.size());
}

// Only a whole, positive size is a link left out; anything else is dropped.
TEST(ForwardedLinksTest, OnlyWholePositiveSizesAreBelieved) {
    // A string entry is a link, and an object with tooLong reports the size of one left out.
    // Fractions, zero, negative numbers, text and a value far beyond 64 bits are skipped one by
    // one without making the whole list an error, so only 70000 remains.
    const ForwardedLinks got = decodeForwardedLinks(
        R"(["tessarin://a", {"tooLong": 0.2}, {"tooLong": 0}, {"tooLong": -5}, {"tooLong": 1e300},)"
        R"( {"tooLong": "12"}, {"tooLong": 2.5}, {"tooLong": 70000}])");
    EXPECT_TRUE(got.error.isEmpty());
    EXPECT_EQ(got.links, QStringList{QStringLiteral("tessarin://a")});
    EXPECT_EQ(got.tooLong, std::vector<qint64>{70000});
}

TEST_F(LinkForwardingTest, AStaleSocketOfACrashedRunIsReplaced) {
    const QString path = linkForwardingSocketPath(dir.path());
    // An ordinary file takes the place of the leftover socket: either way the name is taken and
    // nobody answers there. listen() has to clear it away before it can bind. Opening the file
    // works only because asking for the path has already created the folder; SetUp() makes just
    // its parent.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QStringList got;
    LinkForwardingServer server([&](const QString& link) { got << link; });
    server.listen(path);
    auto sent = forwardFromWorker(path, {QStringLiteral("tessarin://a")});
    ASSERT_TRUE(waitFor(sent));
    EXPECT_TRUE(sent.result());
    ASSERT_TRUE(waitUntil([&] { return got.size() == 1; }));
}

}  // namespace
}  // namespace tessarin
