// SIGTERM and SIGINT end a process whose UI thread is held: the watchdog
// runs the cleanup it was given and ends the run with code 0, in time.
#include "app/exit_signals.h"
#include "support/test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace tessarin {
namespace {

// Signals a helper program whose UI thread never gets back to its event loop, and checks how it
// ends: code 0, the watchdog's message instead of the orderly one, the marker written and the
// helper's own child gone. The helper's first line, "held" and a pid, tells that the thread is
// held and which process to look for afterwards. That process is no child of the test and can't be
// waited for, so running() reads its state from /proc and counts a zombie as ended.
bool running(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    return !status.readAll().contains("State:\tZ");
}

TEST(ExitWatchdogTest, ASignalEndsAProcessWhoseUiThreadIsHeld) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString marker = dir.filePath(QStringLiteral("cleaned"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // The helper's stderr goes straight to the test's own, so output collects stdout alone.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Whatever fails below, nothing is left running.
        const auto cleanup = qScopeGuard([&] {
            if (child.state() == QProcess::NotRunning) return;
            child.kill();
            child.waitForFinished(5000);
        });
        // The helper runs this program with the argument 600, so the sleep outlasts the waits
        // below unless something kills it.
        child.start(QStringLiteral(TESSARIN_HELD_UI_CHILD), {marker, QStringLiteral("/bin/sleep")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        ASSERT_TRUE(test::waitUntil([&] {
            output += child.readAllStandardOutput();
            // A helper that ends early stops the wait too, and the check of the first line then
            // fails without using up the 30 s.
            return output.contains('\n') || child.state() == QProcess::NotRunning;
        }, std::chrono::seconds(30)));
        ASSERT_TRUE(output.startsWith("held ")) << output.toStdString();
        // Skips the five characters of "held ". Text that is no number gives 0, which must not
        // reach kill(): pid 0 would signal the test's own process group.
        const pid_t grandchild = pid_t(output.mid(5).trimmed().toInt());
        ASSERT_GT(grandchild, 0);

        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(::kill(pid_t(child.processId()), signal), 0);
        const bool ended = child.waitForFinished(10000);
        const qint64 took = clock.elapsed();
        output += child.readAllStandardOutput();
        // The scope guard kills only the helper, so its child has to go before the ASSERT below
        // leaves the test.
        if (!ended) ::kill(grandchild, SIGKILL);
        ASSERT_TRUE(ended) << "still running 10 s after the signal: " << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_FALSE(output.contains("orderly exit")) << output.toStdString();
        EXPECT_TRUE(output.contains("ended without it")) << output.toStdString();
        // The limit, with room for a loaded machine.
        EXPECT_LT(took, ExitFallback::limit.count() + 2000);
        EXPECT_GE(took, (ExitFallback::limit - ExitFallback::cleanupTime).count() - 100);
        QFile cleaned(marker);
        EXPECT_TRUE(cleaned.open(QIODevice::ReadOnly) && cleaned.readAll() == "cleaned");
        EXPECT_TRUE(test::waitUntil([&] { return !running(grandchild); }, std::chrono::seconds(5)))
            << "the child the cleanup was to end outlived the process";
        ::kill(grandchild, SIGKILL);
    }
}

}  // namespace
}  // namespace tessarin
