// The real application with the stand-in core on a temporary home: it
// reaches Init and writes "config.yaml", and every way out ends with code 0.
#include "app/app_process.h"

#include "database/database.h"
#include "database/profiles_dao.h"
#include "models/profile.h"

#include <QDir>
#include <QElapsedTimer>

#include <csignal>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

bool alive(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    // A zombie has ended; only its parent has not reaped it yet.
    return !status.readAll().contains("State:\tZ");
}

class AppRunTest : public test::AppProcessTest {
protected:
    void SetUp() override {
        test::AppProcessTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(seedCurrentProfile());
    }

    // A home whose current profile is a small local one.
    void seedCurrentProfile() {
        {
            Database db(dir.filePath(QStringLiteral("home/database.sqlite")));
            Profile profile;
            profile.id = 1;
            profile.label = "local";
            profile.autoUpdate = false;
            QFuture<std::int64_t> put = db.profilesDao().put(profile);
            ASSERT_TRUE(test::waitFor(put));
            ASSERT_EQ(put.result(), 1);
        }
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("home/profiles"))));
        writeFile(QStringLiteral("home/profiles/1.yaml"),
                  "proxies:\n"
                  "  - {name: local, type: socks5, server: 127.0.0.1, port: 1080}\n"
                  "proxy-groups:\n"
                  "  - {name: Proxy, type: select, proxies: [local]}\n"
                  "rules:\n"
                  "  - MATCH,Proxy\n");
        writeFile(QStringLiteral("home/shared_preferences.json"),
                  R"({"config":"{\"currentProfileId\":1}","version":2})");
    }
    void writeFile(const QString& name, const QByteArray& content) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Starts the application and waits until the start sequence has finished.
    void startToInit() {
        first.start(test::appProgram(), {});
        ASSERT_TRUE(first.waitForStarted(10000));
        ASSERT_TRUE(firstPrints("event=init_app stage=success")) << firstOutput.toStdString();
    }
    // The core process the application started.
    pid_t corePid() const {
        for (pid_t pid : children()) {
            QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains("tessarinCore")) return pid;
        }
        return 0;
    }
    // Sends the signal and gives the exit code; the elapsed time in `took`.
    int terminateFirst(qint64* took = nullptr, int signal = SIGTERM) {
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(first.processId()), signal);
        EXPECT_TRUE(first.waitForFinished(15000));
        if (took) *took = clock.elapsed();
        firstOutput += first.readAll();
        EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << firstOutput.toStdString();
        return first.exitCode();
    }
};

TEST_F(AppRunTest, ReachesInitWritesTheConfigurationAndEndsOnSignalsThroughTheExit) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QFile::remove(dir.filePath(QStringLiteral("home/config.yaml")));
        firstOutput.clear();
        ASSERT_NO_FATAL_FAILURE(startToInit());
        QFile config(dir.filePath(QStringLiteral("home/config.yaml")));
        ASSERT_TRUE(config.open(QIODevice::ReadOnly));
        const QByteArray written = config.readAll();
        EXPECT_TRUE(written.contains("name: \"local\"")) << written.toStdString();
        EXPECT_TRUE(written.contains("MATCH,Proxy")) << written.toStdString();
        const pid_t core = corePid();
        ASSERT_NE(core, 0) << firstOutput.toStdString();
        // The real window, tray, hot keys, theme, notices and the run's banner sit at their places.
        EXPECT_TRUE(firstOutput.contains("[APP] managers: WindowHeaderContainer, ConnectivityManager, CoreManager, "
                                         "AppStateManager, ProxyManager, HotKeyManager, TrayManager, WindowManager, "
                                         "ThemeManager, StatusManager, AppEnvManager\n"))
            << firstOutput.toStdString();

        EXPECT_EQ(terminateFirst(nullptr, signal), 0);
        EXPECT_TRUE(firstOutput.contains("exit requested from outside")) << firstOutput.toStdString();
        // handleExit's own last line, after the core bridge was destroyed.
        EXPECT_TRUE(firstOutput.contains("[APP] exit\n")) << firstOutput.toStdString();
        EXPECT_TRUE(test::waitUntil([&] { return !alive(core); }, 10s)) << "the core outlived the application";
    }
}

TEST_F(AppRunTest, AFrozenCoreDoesNotHoldTheExit) {
    ASSERT_NO_FATAL_FAILURE(startToInit());
    const pid_t core = corePid();
    ASSERT_NE(core, 0);
    // The core stops answering any request.
    ASSERT_EQ(::kill(core, SIGSTOP), 0);
    qint64 took = 0;
    const int code = terminateFirst(&took);
    ::kill(core, SIGKILL);  // ours to clean up, stopped or not
    ::kill(core, SIGCONT);
    EXPECT_EQ(code, 0) << firstOutput.toStdString();
    // The 3 s fallback, with room for a loaded machine.
    EXPECT_LT(took, 10000);
}

// A settings file that is not JSON no longer stops the start: it is kept
// aside byte for byte, the run goes on with the defaults and says so.
TEST_F(AppRunTest, ADamagedSettingsFileIsKeptAsideAndTheRunStartsWithDefaults) {
    const QByteArray damaged = "{\"config\": \"{\\\"currentProfileId\\\":1}\", \"version\": 2";  // cut short
    writeFile(QStringLiteral("home/shared_preferences.json"), damaged);
    ASSERT_NO_FATAL_FAILURE(startToInit());
    EXPECT_TRUE(firstPrints("event=store_damaged_notice stage=shown")) << firstOutput.toStdString();
    const QStringList aside =
        QDir(dir.filePath(QStringLiteral("home"))).entryList({QStringLiteral("shared_preferences.damaged-*.json")});
    ASSERT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
    QFile kept(dir.filePath(QStringLiteral("home/") + aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    // The defaults were stored in a sound file.
    QFile store(dir.filePath(QStringLiteral("home/shared_preferences.json")));
    ASSERT_TRUE(test::waitUntil([&] { return store.exists(); }));
    EXPECT_EQ(terminateFirst(), 0);
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray written = store.readAll();
    EXPECT_TRUE(written.startsWith('{') && written.endsWith('}')) << written.toStdString();
}

// A damaged database stops the start, names the file and says what to do,
// and is left as it was.
TEST_F(AppRunTest, ADamagedDatabaseIsNamedWithWhatToDoAndKept) {
    const QString database = dir.filePath(QStringLiteral("home/database.sqlite"));
    const QByteArray garbage = QByteArray("not SQLite at all, ") + QByteArray(8192, 'x');
    writeFile(QStringLiteral("home/database.sqlite"), garbage);
    first.start(test::appProgram(), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(firstPrints("event=app_main stage=failed")) << firstOutput.toStdString();
    EXPECT_TRUE(firstOutput.contains("move that file elsewhere")) << firstOutput.toStdString();
    EXPECT_TRUE(firstOutput.contains(database.toUtf8())) << firstOutput.toStdString();
    EXPECT_EQ(terminateFirst(), 0);
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(AppRunTest, ABrokenDatabaseShowsOnlyTheStartupErrorScreen) {
    const QString database = dir.filePath(QStringLiteral("home/database.sqlite"));
    ASSERT_TRUE(QFile::remove(database));
    ASSERT_TRUE(QDir().mkpath(database));  // a folder where the file belongs
    first.start(test::appProgram(), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(firstPrints("event=app_main stage=failed")) << firstOutput.toStdString();
    // Nothing after the failing step runs: no managers, no core.
    EXPECT_FALSE(firstPrints("event=init_app", 1s));
    EXPECT_EQ(corePid(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(terminateFirst(), 0);
}

}  // namespace
}  // namespace tessarin
