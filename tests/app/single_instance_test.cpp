#include "app/app_process.h"

namespace tessarin {
namespace {

using test::statOf;
using test::waitUntil;

using SingleInstanceTest = test::AppProcessTest;

TEST_F(SingleInstanceTest, ASecondInstanceHandsItsLinkToTheFirstAndEnds) {
    ASSERT_NO_FATAL_FAILURE(startFirst());
    ASSERT_EQ(sockets().size(), 1);
    const QString socket = QDir(socketFolder()).filePath(sockets().front());

    // The forwarding socket is owner-only, in an owner-only folder.
    const auto folder = statOf(socketFolder());
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(folder.st_uid, ::geteuid());
    const auto sock = statOf(socket);
    EXPECT_TRUE(S_ISSOCK(sock.st_mode));
    EXPECT_EQ(sock.st_mode & 0077, 0u);

    // The first registers the scheme (on a worker, so shortly after its
    // socket is up); the second must leave it alone.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(handlerFile()); }, std::chrono::seconds(10)));
    const auto handlerBefore = statOf(handlerFile());
    const auto lockBefore = statOf(dir.filePath(QStringLiteral("home/Moravel.lock")));
    EXPECT_EQ(lockBefore.st_mode & 0777, 0600u);

    const QString link = QStringLiteral(
        "tessarin://install-config?url=https%3A%2F%2Fsub.example.com%2Fapi%3Ftoken%3Dsecret-token");
    EXPECT_EQ(runSecond({link}), 0) << secondOutput.toStdString();

    ASSERT_TRUE(waitUntil(
        [&] {
            firstOutput += first.readAll();
            return firstOutput.contains("onAppLink: tessarin://install-config/***");
        },
        std::chrono::seconds(30)))
        << firstOutput.toStdString();
    EXPECT_FALSE(firstOutput.contains("secret-token"));
    EXPECT_FALSE(secondOutput.contains("secret-token"));

    const auto handlerAfter = statOf(handlerFile());
    EXPECT_EQ(handlerAfter.st_ino, handlerBefore.st_ino);
    EXPECT_EQ(handlerAfter.st_mtim.tv_sec, handlerBefore.st_mtim.tv_sec);
    EXPECT_EQ(handlerAfter.st_mtim.tv_nsec, handlerBefore.st_mtim.tv_nsec);

    // A second instance without links ends the same way; the first runs on,
    // and each later start brought its window forward.
    EXPECT_EQ(runSecond({}), 0) << secondOutput.toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            firstOutput += first.readAll();
            return firstOutput.count("a later start brings the window forward") == 2;
        },
        std::chrono::seconds(30)))
        << firstOutput.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

// Scratch files that a killed run left in the home's temp folder go at the
// next start, links as links (what they point at stays); a later instance
// that finds the home taken leaves the running one's scratch files alone.
TEST_F(SingleInstanceTest, AStartClearsLeftScratchFilesAndALaterInstanceLeavesTheRunningOnes) {
    const QString tmp = dir.filePath(QStringLiteral("home/tmp"));
    const QString outside = dir.filePath(QStringLiteral("user/kept"));
    ASSERT_TRUE(QDir().mkpath(tmp + "/nested"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const auto put = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("scratch") == 7;
    };
    const QStringList left = {tmp + "/temp1700000000000000abcdefgh", tmp + "/nested/part", tmp + "/.hidden"};
    for (const QString& path : left) ASSERT_TRUE(put(path)) << path.toStdString();
    ASSERT_TRUE(put(outside + "/file"));
    ASSERT_TRUE(QFile::link(outside + "/file", tmp + "/to-file"));
    ASSERT_TRUE(QFile::link(outside, tmp + "/to-folder"));

    ASSERT_NO_FATAL_FAILURE(startFirst());
    for (const QString& path : left + QStringList{tmp + "/nested", tmp + "/to-file", tmp + "/to-folder"}) {
        const QFileInfo info(path);
        EXPECT_FALSE(info.exists() || info.isSymLink()) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(outside + "/file").isFile());
    EXPECT_TRUE(QFileInfo(outside).isDir());

    ASSERT_TRUE(QDir().mkpath(tmp));
    const QString running = tmp + "/temp1700000000000001ijklmnop";
    ASSERT_TRUE(put(running));
    EXPECT_EQ(runSecond({}), 0) << secondOutput.toStdString();
    EXPECT_TRUE(QFileInfo(running).isFile());
    EXPECT_EQ(first.state(), QProcess::Running);
}

TEST_F(SingleInstanceTest, VersionAndHelpAnswerWithoutStartingAnything) {
    const struct {
        const char* arg;
        const char* printed;
    } cases[] = {{"--version", "Tessarin " TESSARIN_VERSION}, {"--help", "--version"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_EQ(runSecond({QString::fromLatin1(c.arg)}), 0);
        EXPECT_TRUE(secondOutput.contains(c.printed)) << secondOutput.toStdString();
    }
    // No lock, no socket, no scheme registration, nothing in the home.
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("home"))).isEmpty());
    EXPECT_TRUE(sockets().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(handlerFile()));
}

}  // namespace
}  // namespace tessarin
