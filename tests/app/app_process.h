/*
 * Fixture for tests that drive the built application as a child process and judge it from outside,
 * by its output, exit code, sockets and entries in /proc. Set-up builds one environment that both
 * the long-lived first instance and each short second instance receive, so they share the same
 * home and runtime folder. Output of the first instance gathers in a buffer that the waiting
 * helpers search, and tear-down ends that instance before the folders are removed.
 */
#pragma once

// Runs of the real application on one temporary home, with every user
// folder inside the scratch folder and the offscreen platform.

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace tessarin {
namespace test {

inline QString appProgram() {
    // An unset variable and an empty one both read as empty, so either selects the path compiled
    // in.
    const QString dir = qEnvironmentVariable("TESSARIN_BIN_DIR");
    if (!dir.isEmpty()) return QDir(dir).filePath(QStringLiteral("Tessarin"));
    return QStringLiteral(TESSARIN_APP_FALLBACK);
}

inline struct stat statOf(const QString& path) {
    // lstat describes a symbolic link itself, not its target. A failed call marks the test as
    // failed but still returns, so the caller goes on with a struct that began as zeros.
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

class AppProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* sub : {"home", "runtime", "config", "data", "user"}) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QString::fromLatin1(sub))));
        }
        // The XDG runtime folder must be accessible to its owner alone (mode 0700), while mkpath
        // leaves the mode to the umask.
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
        // A test that failed midway may leave the process running; it gets ten seconds to end on
        // its own before it is killed.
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
        // Unix sockets are not regular files, so QDir lists them only with the System filter. A
        // folder not yet created gives an empty list.
        return QDir(socketFolder()).entryList({QStringLiteral("links-*")}, QDir::System | QDir::Files);
    }
    QString handlerFile() const { return dir.filePath(QStringLiteral("data/applications/tessarin-handler.desktop")); }

    // Starts the first instance and waits until it listens for links.
    void startFirst() {
        first.start(appProgram(), {});
        ASSERT_TRUE(first.waitForStarted(10000));
        // An early end also stops the wait, so a crash fails at once instead of after 30 seconds;
        // the state check below tells the two apart.
        ASSERT_TRUE(test::waitUntil([&] { return !sockets().isEmpty() || first.state() == QProcess::NotRunning; },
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

    // The running children of the first instance (the core among them).
    std::vector<pid_t> children() const {
        std::vector<pid_t> found;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(first.processId());
        // The kernel lists a child under the thread that created it, so every thread's file is
        // read.
        for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + "/" + task + "/children");
            if (!file.open(QIODevice::ReadOnly)) continue;
            // Content such as "12 34 " splits into "12", "34" and an empty piece, which is
            // skipped.
            for (const QByteArray& pid : file.readAll().split(' '))
                if (!pid.trimmed().isEmpty()) found.push_back(pid_t(pid.trimmed().toInt()));
        }
        return found;
    }
    // Reads what the first instance printed until `fragment` shows.
    bool firstPrints(const QByteArray& fragment, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return test::waitUntil(
            [&] {
                // Output accumulates, so a fragment printed before this call matches immediately
                // unless the buffer was cleared.
                firstOutput += first.readAll();
                return firstOutput.contains(fragment) || first.state() == QProcess::NotRunning;
            },
            limit) && firstOutput.contains(fragment);
    }

    // Declared before the process, so it is destroyed, and its folder deleted, after it.
    QTemporaryDir dir;
    QProcessEnvironment env;
    QProcess first;
    QByteArray firstOutput;
    QByteArray secondOutput;
};

}  // namespace test
}  // namespace tessarin
