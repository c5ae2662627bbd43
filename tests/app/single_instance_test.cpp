#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tessarin {
namespace {

using test::waitUntil;

QString appProgram() {
    const QString dir = qEnvironmentVariable("TESSARIN_BIN_DIR");
    if (!dir.isEmpty()) return QDir(dir).filePath(QStringLiteral("Tessarin"));
    return QStringLiteral(TESSARIN_APP_FALLBACK);
}

struct stat statOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Two runs of the application on one temporary home, with every user folder
// inside the scratch folder.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* sub : {"home", "runtime", "config", "data", "user"}) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromLatin1(sub))));
        }
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner |
                                                                           QFileDevice::WriteOwner |
                                                                           QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSARIN_HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("user")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override {
        if (first.state() != QProcess::NotRunning) {
            first.terminate();
            if (!first.waitForFinished(10000)) {
                first.kill();
                first.waitForFinished(10000);
            }
        }
    }

    QString socketFolder() const { return dir.filePath(QStringLiteral("runtime/tessarin")); }
    QStringList sockets() const {
        return QDir(socketFolder()).entryList({QStringLiteral("links-*")}, QDir::System | QDir::Files);
    }
    QString handlerFile() const { return dir.filePath(QStringLiteral("data/applications/tessarin-handler.desktop")); }

    // Starts the first instance and waits until it listens for links.
    void startFirst() {
        first.start(appProgram(), {});
        ASSERT_TRUE(first.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return !sockets().isEmpty() || first.state() == QProcess::NotRunning; },
                              std::chrono::seconds(30)))
            << first.readAll().toStdString();
        ASSERT_EQ(first.state(), QProcess::Running) << first.readAll().toStdString();
    }

    // Runs a second instance to its end; its exit code.
    int runSecond(const QStringList& args) {
        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(appProgram(), args);
        EXPECT_TRUE(second.waitForStarted(10000));
        EXPECT_TRUE(second.waitForFinished(30000));
        secondOutput = second.readAll();
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        return second.exitCode();
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    QProcess first;
    QByteArray firstOutput;
    QByteArray secondOutput;
};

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

    // The first registered the scheme; the second must leave it alone.
    ASSERT_TRUE(QFileInfo::exists(handlerFile()));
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

    // A second instance without links ends the same way; the first runs on.
    EXPECT_EQ(runSecond({}), 0) << secondOutput.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
}

}  // namespace
}  // namespace tessarin
