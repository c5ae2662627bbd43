/*
 * These tests drive the code that switches the desktop's proxy on and off, from the text handed to
 * the command-line tools up to the settings those tools leave behind. The pattern and quoting
 * tests check pure functions, and the next group plays starts and stops through a recording runner
 * that runs nothing and only keeps the argument lists. The last group runs the real gsettings on a
 * throwaway settings file. A start reads the old values, keeps them in a record file beside the
 * new ones, and then writes. A later stop works from that record, even in another process.
 */
#include "platform/command_runner.h"
#include "platform/proxy_bypass.h"
#include "platform/proxy_settings_store.h"
#include "platform/system_proxy.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace tessarin {
namespace {

// A trailing star becomes the CIDR blocks that cover the number range. For "172.2*" the second
// number runs from 20 to 29, which splits into 20-23 (/14), 24-27 (/14) and 28-29 (/15). Names,
// full addresses and ready-made ranges pass through unchanged, apart from trimmed outer spaces.
TEST(ProxyBypass, GnomeReadsWildcardAddressPrefixesAsRanges) {
    struct Case {
        QString pattern;
        // An empty list means the pattern is dropped altogether, as for text with a quote or an
        // inner space.
        QStringList expected;
    };
    const Case cases[] = {
        {"10.*", {"10.0.0.0/8"}},
        {"127.*", {"127.0.0.0/8"}},
        {"192.168.*", {"192.168.0.0/16"}},
        {"172.16.*", {"172.16.0.0/16"}},
        {"10.1.2.*", {"10.1.2.0/24"}},
        {"172.2*", {"172.20.0.0/14", "172.24.0.0/14", "172.28.0.0/15"}},
        {"192.168.1*", {"192.168.10.0/23", "192.168.12.0/22", "192.168.16.0/22"}},
        {"localhost", {"localhost"}},
        {"*.local", {"*.local"}},
        {"example.com", {"example.com"}},
        {"10.0.0.1", {"10.0.0.1"}},
        {"fd00::/8", {"fd00::/8"}},
        {" spaced.example ", {"spaced.example"}},
        {"it's", {}},
        {"a b", {}},
        {"", {}},
    };
    // Each pattern goes in alone, so a failure names the one pattern that caused it.
    for (const auto& c : cases) EXPECT_EQ(gnomeBypassPatterns({c.pattern}), c.expected) << c.pattern.toStdString();
    // Duplicates collapse; order is kept.
    EXPECT_EQ(gnomeBypassPatterns({"localhost", "10.*", "localhost"}), (QStringList{"localhost", "10.0.0.0/8"}));
}

// The texts must parse as GVariant. Quotes and backslashes inside a string are escaped, and an
// empty array carries the type prefix "@as" because its element type can't be inferred from its
// contents.
TEST(ProxyBypass, GnomeVariantTexts) {
    EXPECT_EQ(GnomeProxySettings::variantString("127.0.0.1"), "'127.0.0.1'");
    EXPECT_EQ(GnomeProxySettings::variantString("a'b\\c"), "'a\\'b\\\\c'");
    EXPECT_EQ(GnomeProxySettings::variantStringArray({}), "@as []");
    EXPECT_EQ(GnomeProxySettings::variantStringArray({"a", "b"}), "['a', 'b']");
}

// The order is part of what is tested: the call checks below index into this list. "mode" stands
// last, so the proxy is switched on only after hosts, ports and exceptions are in place. Each
// entry is a schema and a key with one space between them, which split(' ') turns into two
// arguments.
const QStringList kGnomeKeys{
    "org.gnome.system.proxy.http host",  "org.gnome.system.proxy.http port",  "org.gnome.system.proxy.https host",
    "org.gnome.system.proxy.https port", "org.gnome.system.proxy.socks host", "org.gnome.system.proxy.socks port",
    "org.gnome.system.proxy ignore-hosts", "org.gnome.system.proxy mode",
};

TEST(SystemProxy, GnomeStartReadsRecordsThenSetsEachKeyWithArgumentLists) {
    QTemporaryDir home;
    const QString record = home.filePath("system_proxy.json");
    auto runner = std::make_shared<RecordingCommandRunner>();
    // One answer serves all eight reads, so even the ports read back as 'none'. The trailing
    // newline is there as real output has it, and the record is expected to hold the value without
    // it.
    runner->answer("gsettings", {"get"}, CommandResult{true, 0, "'none'\n", {}});
    SystemProxyPlatform proxy(std::make_unique<GnomeProxySettings>(*runner), record, runner);

    ASSERT_TRUE(proxy.startNow(7890, {"localhost", "10.*"}));
    const auto calls = runner->calls();
    // Eight reads followed by eight writes. The reads have to come first, since a write would
    // destroy the value that is to be restored later.
    ASSERT_EQ(calls.size(), 16u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(calls[std::size_t(i)].program, "gsettings");
        EXPECT_EQ(calls[std::size_t(i)].arguments, QStringList{"get"} + kGnomeKeys[i].split(' '));
    }
    // These line up with kGnomeKeys by index. Strings carry their own GVariant quotes as part of
    // the argument, while ports are bare integers.
    const QStringList values{"'127.0.0.1'", "7890", "'127.0.0.1'", "7890", "'127.0.0.1'", "7890",
                             "['localhost', '10.0.0.0/8']", "'manual'"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(calls[std::size_t(8 + i)].arguments, QStringList{"set"} + kGnomeKeys[i].split(' ') + QStringList{values[i]});
    }
    // The record holds what was there before and what was set, owner-only.
    EXPECT_EQ(QFileInfo(record).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                  QFile::WriteOther),
              QFile::Permissions());
    // The record is what a later stop depends on. Index 7 is "mode", the last of the eight keys.
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto doc = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(doc["desktop"].toString(), "GNOME");
    EXPECT_EQ(doc["keys"].toArray().size(), 8);
    EXPECT_EQ(doc["keys"][7].toObject()["earlier"].toString(), "'none'");
    EXPECT_EQ(doc["keys"][7].toObject()["ours"].toString(), "'manual'");
}

TEST(SystemProxy, NothingRecordedMeansStopLeavesTheUsersProxyAlone) {
    QTemporaryDir home;
    auto runner = std::make_shared<RecordingCommandRunner>();
    SystemProxyPlatform proxy(std::make_unique<GnomeProxySettings>(*runner), home.filePath("system_proxy.json"), runner);
    // With no record file in the fresh directory, the stop counts as a success and runs no
    // command, not even a read.
    EXPECT_TRUE(proxy.stopNow());
    EXPECT_TRUE(runner->calls().empty());
}

// The same start on the KDE store gives 13 calls: six reads, six writes and one D-Bus signal.
TEST(SystemProxy, KdeArgumentListsAndTheReparseSignal) {
    QTemporaryDir home;
    auto runner = std::make_shared<RecordingCommandRunner>();
    // The reader passes this marker as the default value, so getting it back means the key is
    // absent. That keeps an absent key apart from one that is present but empty.
    runner->answer("kreadconfig5", {}, CommandResult{true, 0, QStringLiteral("\u0001unset\u0001\n"), {}});
    SystemProxyPlatform proxy(std::make_unique<KdeProxySettings>(*runner), home.filePath("system_proxy.json"), runner);
    ASSERT_TRUE(proxy.startNow(7890, {"localhost", "10.*"}));
    const auto calls = runner->calls();
    ASSERT_EQ(calls.size(), 13u);
    const QStringList file{"--file", "kioslaverc", "--group", "Proxy Settings", "--key"};
    EXPECT_EQ(calls[0].program, "kreadconfig5");
    EXPECT_EQ(calls[0].arguments, (file + QStringList{"httpProxy", "--default", QStringLiteral("\u0001unset\u0001")}));
    EXPECT_EQ(calls[6].program, "kwriteconfig5");
    EXPECT_EQ(calls[6].arguments, (file + QStringList{"httpProxy", "http://127.0.0.1 7890"}));
    EXPECT_EQ(calls[8].arguments, (file + QStringList{"socksProxy", "socks://127.0.0.1 7890"}));
    // Unlike the GNOME store, this one hands over the wildcard as it stands, joined with commas,
    // with no conversion to ranges.
    EXPECT_EQ(calls[9].arguments, (file + QStringList{"NoProxyFor", "localhost,10.*"}));
    EXPECT_EQ(calls[11].arguments, (file + QStringList{"ProxyType", "1"}));
    // The signal has to follow the last write, because running programs reread the file when they
    // receive it.
    EXPECT_EQ(calls[12].program, "dbus-send");
    EXPECT_EQ(calls[12].arguments, (QStringList{"--type=signal", "/KIO/Scheduler",
                                                "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"}));

    // Stop: keys that were unset are deleted again, the switch first.
    runner->clear();
    // The general answer matches what the start wrote for ProxyType, so that key still counts as
    // ours. The narrower answer does the same for httpProxy.
    runner->answer("kreadconfig5", {}, CommandResult{true, 0, "1\n", {}});
    runner->answer("kreadconfig5", file + QStringList{"httpProxy"}, CommandResult{true, 0, "http://127.0.0.1 7890\n", {}});
    ASSERT_TRUE(proxy.stopNow());
    const auto stops = runner->calls();
    ASSERT_GE(stops.size(), 2u);
    // The start had found the marker for this key, so the undo deletes the key instead of writing
    // the marker back as a value.
    EXPECT_EQ(stops[1].arguments, (file + QStringList{"ProxyType", "--delete"}));
}

// The desktop name may be a colon-separated list, as in "ubuntu:GNOME". An unsupported or empty
// name gives a null platform, which callers have to check for.
TEST(SystemProxy, ChoosesTheDesktopsStore) {
    QTemporaryDir home;
    auto runner = std::make_shared<RecordingCommandRunner>();
    EXPECT_NE(makeDesktopProxyPlatform("ubuntu:GNOME", home.filePath("r"), runner), nullptr);
    EXPECT_NE(makeDesktopProxyPlatform("KDE", home.filePath("r"), runner), nullptr);
    EXPECT_EQ(makeDesktopProxyPlatform("XFCE", home.filePath("r"), runner), nullptr);
    EXPECT_EQ(makeDesktopProxyPlatform("", home.filePath("r"), runner), nullptr);
}

// Run only as a child by the test below (hence disabled): sets the proxy,
// says so, then waits to be killed.
TEST(SystemProxyChild, DISABLED_SetsTheProxyAndWaits) {
    // The parent passes the path in the environment. Without it the test ends here, before it can
    // touch any settings.
    const QString record = qEnvironmentVariable("TESSARIN_PROXY_CHILD_RECORD");
    ASSERT_FALSE(record.isEmpty());
    auto runner = std::make_shared<ProcessCommandRunner>();
    SystemProxyPlatform proxy(std::make_unique<GnomeProxySettings>(*runner), record, runner);
    ASSERT_TRUE(proxy.startNow(7890, {"localhost", "172.2*"}));
    // Printed only once startNow has returned, so the parent may inspect the settings as soon as
    // it sees the word. Standard output is a pipe here and would be buffered, so without the flush
    // the parent would wait in vain.
    std::puts("ready");
    std::fflush(stdout);
    // Blocks until the parent kills this process.
    (void)std::getchar();
}

// Runs the real gsettings with its keyfile backend in a temporary config directory, so the
// settings of whoever runs the tests stay untouched. The redirection works through environment
// variables, which child processes inherit.
class RealGsettings : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("gsettings").isEmpty()) GTEST_FAIL() << "gsettings missing: run scripts/setup.sh";
        ASSERT_TRUE(config_.isValid());
        // Saved before being overwritten. A variable that was not set comes back as a null array,
        // which restore() relies on.
        savedBackend_ = qgetenv("GSETTINGS_BACKEND");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    }
    void TearDown() override {
        restore("GSETTINGS_BACKEND", savedBackend_);
        restore("XDG_CONFIG_HOME", savedConfig_);
    }
    // Null means the variable did not exist, so it is removed; an empty but existing one is put
    // back as empty.
    static void restore(const char* name, const QByteArray& value) {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    }
    // The key is "schema key" in one string, and the result keeps its GVariant quotes. The check
    // is an EXPECT because an ASSERT can't be used in a function that returns a value.
    QString get(const QString& key) {
        CommandResult r = runner_.run("gsettings", QStringList{"get"} + key.split(' '));
        EXPECT_TRUE(r.ok()) << r.errors.toStdString();
        return r.output.trimmed();
    }
    // The value must already be GVariant text, such as "'corp-socks'" or "1080". A failed ASSERT
    // leaves only this helper, not the calling test.
    void set(const QString& key, const QString& value) {
        CommandResult r = runner_.run("gsettings", QStringList{"set"} + key.split(' ') + QStringList{value});
        ASSERT_TRUE(r.ok()) << r.errors.toStdString();
    }

    QTemporaryDir config_;
    QTemporaryDir home_;
    QByteArray savedBackend_, savedConfig_;
    ProcessCommandRunner runner_;
};

TEST_F(RealGsettings, KilledRunIsUndoneByTheNextStopKeepingTheUsersLaterChange) {
    // What the user had before: a corporate SOCKS proxy, switched off.
    set("org.gnome.system.proxy.socks host", "'corp-socks'");
    set("org.gnome.system.proxy.socks port", "1080");
    const QString record = home_.filePath("system_proxy.json");

    QProcess child;
    // Taken after SetUp changed the variables, so the child writes to the same temporary keyfile
    // that this process reads.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TESSARIN_PROXY_CHILD_RECORD", record);
    child.setProcessEnvironment(env);
    // The child is this same test program, narrowed to the one waiting test. The second flag is
    // needed because that test is disabled.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SystemProxyChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The framework prints lines of its own first, so reading goes on until the word turns up or
    // nothing arrives for 20 seconds.
    bool ready = false;
    while (!ready && child.waitForReadyRead(20000)) ready = child.readAll().contains("ready");
    ASSERT_TRUE(ready) << child.readAllStandardError().constData();
    EXPECT_EQ(get("org.gnome.system.proxy mode"), "'manual'");
    EXPECT_EQ(get("org.gnome.system.proxy.socks port"), "7890");
    EXPECT_EQ(get("org.gnome.system.proxy ignore-hosts"),
              "['localhost', '172.20.0.0/14', '172.24.0.0/14', '172.28.0.0/15']");
    // A kill leaves no chance for destructors or a regular stop, so the record file is all that
    // remains of the run.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));

    // Meanwhile the user points HTTPS elsewhere.
    set("org.gnome.system.proxy.https port", "3128");

    auto runner = std::make_shared<ProcessCommandRunner>();
    // A new object that has never started anything; it knows the earlier values only through the
    // record path.
    SystemProxyPlatform next(std::make_unique<GnomeProxySettings>(*runner), record, runner);
    auto stopped = next.stopProxy();
    stopped.waitForFinished();
    EXPECT_EQ(stopped.result(), ProxyAnswer(true));
    EXPECT_EQ(get("org.gnome.system.proxy mode"), "'none'");
    EXPECT_EQ(get("org.gnome.system.proxy.socks host"), "'corp-socks'");
    EXPECT_EQ(get("org.gnome.system.proxy.socks port"), "1080");
    // The test never set these three keys before the child ran, so the values expected here are
    // the schema defaults that the child read and recorded.
    EXPECT_EQ(get("org.gnome.system.proxy.http host"), "''");
    EXPECT_EQ(get("org.gnome.system.proxy.http port"), "8080");
    EXPECT_EQ(get("org.gnome.system.proxy ignore-hosts"), "['localhost', '127.0.0.0/8', '::1']");
    // The record says we set 7890, but the key now reads 3128. A value that no longer matches ours
    // belongs to the user and is not restored.
    EXPECT_EQ(get("org.gnome.system.proxy.https port"), "3128") << "the user's later change stays";
    EXPECT_FALSE(QFile::exists(record));

    // A second stop has nothing of ours to undo.
    EXPECT_TRUE(next.stopNow());
    EXPECT_EQ(get("org.gnome.system.proxy.https port"), "3128");
}

// The second start finds port 7890, which the first one wrote, and must not record it as the
// user's value. The earlier value stays 8080 while ours moves on to 7891, so the stop recognises
// 7891 and puts 8080 back.
TEST_F(RealGsettings, RestartWhileStartedKeepsTheFirstEarlierValues) {
    auto runner = std::make_shared<ProcessCommandRunner>();
    SystemProxyPlatform proxy(std::make_unique<GnomeProxySettings>(*runner), home_.filePath("system_proxy.json"),
                              runner);
    ASSERT_TRUE(proxy.startNow(7890, {"localhost"}));
    ASSERT_TRUE(proxy.startNow(7891, {"localhost"}));
    EXPECT_EQ(get("org.gnome.system.proxy.http port"), "7891");
    ASSERT_TRUE(proxy.stopNow());
    EXPECT_EQ(get("org.gnome.system.proxy mode"), "'none'");
    EXPECT_EQ(get("org.gnome.system.proxy.http port"), "8080");
}

}  // namespace
}  // namespace tessarin
