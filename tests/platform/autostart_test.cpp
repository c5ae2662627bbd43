/*
 * Checks start at login and link-scheme registration by letting the Linux platform classes write
 * desktop entries and a default-applications list below a temporary folder, then reading the files
 * back. AutoLaunch sits on top of an autostart platform, compares the wanted state with the
 * current one and returns its results and errors through futures. Helpers read bytes and inode
 * numbers, the latter to tell a file left alone from one replaced by an identical copy. Recording
 * fakes hold the same kind of state in memory for start-up lists and link commands that are not
 * files.
 */
#include "platform/autostart_platform.h"
#include "platform/desktop_entry.h"
#include "platform/recording_autostart_platform.h"
#include "platform/url_scheme_platform.h"
#include "platform/xdg_dirs.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace tessarin {
namespace {

// A missing or unreadable file gives empty bytes, the same as an empty file, so tests for absence
// use QFileInfo::exists instead.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing file gives 0, so a file that is created between two calls counts as changed.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// ASSERT_TRUE returns from the function it stands in, which therefore has to return void. It ends
// this helper and not the calling test. Opening with truncation edits an existing file in place
// and keeps its inode.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString configHome() const { return dir.filePath(QStringLiteral("config")); }
    // The default path contains a blank, so quoting in the Exec line matters in nearly all these
    // tests. Each call builds a new object, so what it reports has to come from the disk.
    LinuxAutostartPlatform platform(const QString& exe = QStringLiteral("/opt/my apps/Tessarin")) const {
        return LinuxAutostartPlatform(QStringLiteral("Tessarin"), exe, configHome());
    }
    // The file name is the application name in lower case.
    QString entry() const { return configHome() + QStringLiteral("/autostart/tessarin.desktop"); }

    QTemporaryDir dir;
};

TEST_F(AutostartTest, IsEnabledFollowsTheEntry) {
    // The expected entry is taken from the platform itself, and the cases below vary it by one
    // line. The replace() case works on a copy, as replace() changes its object and the other
    // cases still need the original.
    const QByteArray ours = platform().entryContent();
    struct Case {
        const char* name;
        std::optional<QByteArray> file;
        bool enabled;
    };
    // To count as enabled, Exec must split into one word equal to this program's path. Unquoted,
    // the path splits at the blank into /opt/my and apps/Tessarin, and an added argument makes a
    // second word, so both read as off. A line that hides or disables the entry also wins over a
    // matching Exec.
    const std::vector<Case> cases = {
        {"absent", std::nullopt, false},
        {"ours", ours, true},
        {"Exec of another copy", "[Desktop Entry]\nExec=\"/other/Tessarin\"\n", false},
        {"Exec with arguments", "[Desktop Entry]\nExec=\"/opt/my apps/Tessarin\" --x\n", false},
        {"Hidden=true", ours + "Hidden=true\n", false},
        {"X-GNOME-Autostart-enabled=false",
         QByteArray(ours).replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false"), false},
        {"Hidden=false", ours + "Hidden=false\n", true},
        {"no Exec", "[Desktop Entry]\nName=Tessarin\n", false},
        {"unquoted path with blank splits", "[Desktop Entry]\nExec=/opt/my apps/Tessarin\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the previous case is removed first, or the absent case and its like would
        // see old content.
        QFile::remove(entry());
        if (c.file) writeAll(entry(), *c.file);
        auto p = platform();
        EXPECT_EQ(p.isEnabled(), c.enabled);
    }
}

TEST_F(AutostartTest, EnableWritesAnEntryThatReadsBackAndDisableRemovesIt) {
    // The path holds a quote, a dollar sign, a percent sign, a backslash and a blank, which need
    // escaping in an Exec line. isEnabled() returning true below proves that writing and reading
    // undo each other.
    auto p = platform(QStringLiteral("/tmp/we\"ird $dir/100%/back\\slash/Tessarin"));
    p.enable();
    EXPECT_TRUE(p.isEnabled());
    const auto file = DesktopEntryFile::parse(readAll(entry()));
    EXPECT_EQ(file.value(QStringLiteral("Desktop Entry"), QStringLiteral("Name")), QStringLiteral("Tessarin"));
    EXPECT_EQ(file.value(QStringLiteral("Desktop Entry"), QStringLiteral("Type")), QStringLiteral("Application"));
    // Written whole and renamed over: no scratch file stays behind.
    EXPECT_EQ(QDir(configHome() + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("tessarin.desktop")});
    p.disable();
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_FALSE(p.isEnabled());
}

TEST_F(AutostartTest, DisableWithNothingThereWritesNothing) {
    platform().disable();
    // Not even the config folder may appear, so disabling must not create folders on its way to
    // finding nothing.
    EXPECT_FALSE(QFileInfo::exists(configHome()));
}

TEST_F(AutostartTest, UpdateStatusWritesOnlyOnADifference) {
    // The platform is shared with AutoLaunch, so the test can ask the same object for the content
    // it expects on disk.
    auto entryPlatform = std::make_shared<LinuxAutostartPlatform>(platform());
    AutoLaunch launch(entryPlatform);

    // Off and wanted off: nothing is created.
    launch.updateStatus(false).waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(configHome()));

    // A user switch-off while the setting is on is written again as on.
    writeAll(entry(), entryPlatform->entryContent() + "Hidden=true\n");
    launch.updateStatus(true).waitForFinished();
    // The whole entry is written anew, which drops the added Hidden line instead of leaving it
    // beside the rest.
    EXPECT_EQ(readAll(entry()), entryPlatform->entryContent());

    // Already on: the file is left as it is (a rewrite would rename a new
    // file over it, with another inode).
    const auto inode = inodeOf(entry());
    launch.updateStatus(true).waitForFinished();
    EXPECT_EQ(inodeOf(entry()), inode);

    launch.updateStatus(false).waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_TRUE(launch.isEnable().result() == false);
}

TEST_F(AutostartTest, FailureReachesTheFuture) {
    // The autostart folder's place is taken by a file: nothing can be written.
    writeAll(configHome() + QStringLiteral("/autostart"), "not a folder");
    AutoLaunch launch(std::make_shared<LinuxAutostartPlatform>(platform()));
    auto future = launch.updateStatus(true);
    // The call itself does not throw. The error is kept in the future and raised again when it is
    // waited for, so a caller that ignores the future never sees it.
    EXPECT_THROW(future.waitForFinished(), AutostartError);
    EXPECT_THROW(launch.enable().waitForFinished(), AutostartError);
}

TEST(RecordingAutostartTest, KeepsTheStartupListSemantics) {
    RecordingAutostartPlatform fake(QStringLiteral("C:/app/Tessarin.exe"));
    // The fake lives on the stack, so the shared pointer gets a deleter that does nothing. The
    // fake must outlive the AutoLaunch, which its earlier declaration ensures.
    AutoLaunch launch(std::shared_ptr<AutostartPlatform>(&fake, [](AutostartPlatform*) {}));
    EXPECT_FALSE(launch.isEnable().result());
    launch.disable().waitForFinished();
    // Disabling what is already off is not recorded as a write.
    EXPECT_TRUE(fake.writes.empty());

    EXPECT_TRUE(launch.enable().result());
    EXPECT_TRUE(launch.isEnable().result());
    ASSERT_TRUE(fake.approvedValue);
    // Enabling stores a 12 byte value whose first byte is 2; that byte alone is changed below to
    // switch the entry off.
    EXPECT_EQ(fake.approvedValue->size(), 12);
    EXPECT_EQ(fake.approvedValue->at(0), 2);

    fake.approvedValue->data()[0] = 3;  // switched off in the start-up list
    EXPECT_FALSE(launch.isEnable().result());
    launch.updateStatus(false).waitForFinished();
    // With the first byte at 3 the state already reads as off, so asking for off adds no write and
    // the count stays at the one enable.
    EXPECT_EQ(fake.writes.size(), 1u);
    launch.updateStatus(true).waitForFinished();
    EXPECT_EQ(fake.approvedValue->at(0), 2);

    fake.runValue = QStringLiteral("D:/other/Tessarin.exe");
    // A start-up command that names another path counts as off, even though the first byte is 2
    // again.
    EXPECT_FALSE(launch.isEnable().result());
    launch.updateStatus(true).waitForFinished();
    EXPECT_EQ(fake.runValue, QStringLiteral("C:/app/Tessarin.exe"));
    // The three writes are the first enable, the one after the switch-off and the one after the
    // foreign path.
    EXPECT_EQ(fake.writes, (std::vector<QString>{QStringLiteral("enable"), QStringLiteral("enable"),
                                                 QStringLiteral("enable")}));
}

TEST(XdgDirsTest, VariablesWhenAbsoluteElseDefaults) {
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // qgetenv gives empty bytes both for an unset variable and for an empty one, so whether it was
    // set is kept apart. Without this an unset variable would come back as an empty one.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const bool hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    // The guard runs however the test ends, so later tests in this process see the old
    // environment.
    auto restore = qScopeGuard([&] {
        hadConfig ? qputenv("XDG_CONFIG_HOME", oldConfig) : qunsetenv("XDG_CONFIG_HOME");
        hadData ? qputenv("XDG_DATA_HOME", oldData) : qunsetenv("XDG_DATA_HOME");
    });
    qputenv("XDG_CONFIG_HOME", "/tmp/cfg");
    qputenv("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(xdgConfigHome(), QStringLiteral("/tmp/cfg"));
    // A relative value is ignored and the default below the home folder is used, as if the
    // variable were not set.
    EXPECT_EQ(xdgDataHome(), QDir::homePath() + QStringLiteral("/.local/share"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(xdgConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
}

class UrlSchemeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The data folder takes the handler entry and the config folder the list of defaults, so a
    // test can block or change one without the other.
    LinuxUrlSchemePlatform platform() const {
        return LinuxUrlSchemePlatform(QStringLiteral("Tessarin"), QStringLiteral("/opt/my apps/Tessarin"),
                                      dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("config")));
    }
    QTemporaryDir dir;
};

TEST_F(UrlSchemeTest, RegistersAHiddenHandlerAndCreatesTheList) {
    auto p = platform();
    p.registerHandler();
    const auto handler = DesktopEntryFile::parse(readAll(p.handlerPath()));
    const QString group = QStringLiteral("Desktop Entry");
    EXPECT_EQ(handler.value(group, QStringLiteral("NoDisplay")), QStringLiteral("true"));
    EXPECT_EQ(handler.value(group, QStringLiteral("MimeType")), QStringLiteral("x-scheme-handler/tessarin;"));
    // The raw Exec value is split as a command line: the quoted path stays one argument despite
    // its blank, and %u, where the link goes, is an argument of its own.
    EXPECT_EQ(splitExecValue(*handler.rawValue(group, QStringLiteral("Exec"))),
              (QStringList{QStringLiteral("/opt/my apps/Tessarin"), QStringLiteral("%u")}));
    EXPECT_TRUE(p.handlerPath().endsWith(QStringLiteral("/data/applications/tessarin-handler.desktop")));
    EXPECT_EQ(readAll(p.mimeAppsPath()),
              QByteArray("[Default Applications]\nx-scheme-handler/tessarin=tessarin-handler.desktop\n"));
}

TEST_F(UrlSchemeTest, KeepsEveryOtherLineOfTheList) {
    auto p = platform();
    // The list uses CRLF line ends and has a second section. The new line must join the end of the
    // first section, ahead of the blank line, and take the same line ends.
    const QByteArray before =
        "[Default Applications]\r\ntext/html=firefox.desktop\r\n\r\n[Added Associations]\r\n"
        "image/png=a.desktop;b.desktop;\r\n";
    writeAll(p.mimeAppsPath(), before);
    p.registerHandler();
    p.registerHandler();  // every start: the second changes nothing
    EXPECT_EQ(readAll(p.mimeAppsPath()),
              QByteArray("[Default Applications]\r\ntext/html=firefox.desktop\r\n"
                         "x-scheme-handler/tessarin=tessarin-handler.desktop\r\n\r\n[Added Associations]\r\n"
                         "image/png=a.desktop;b.desktop;\r\n"));
}

// A start whose registration is already on disk rewrites neither file (a
// rewrite renames a new file over the old, with another inode); one whose
// content changed rewrites only the file that differs.
TEST_F(UrlSchemeTest, RewritesOnlyAFileWhoseContentChanged) {
    // This first registration is the baseline. Each case ends with both files correct again, so
    // the next one starts from the same state and changes a single thing.
    platform().registerHandler();
    const auto handlerPath = platform().handlerPath();
    const auto listPath = platform().mimeAppsPath();

    struct Case {
        const char* name;
        std::function<void()> change;  // what happened on disk between starts
        bool handlerRewritten;
        bool listRewritten;
    };
    const std::vector<Case> cases{
        {"same content", [] {}, false, false},
        {"handler edited", [&] { writeAll(handlerPath, "[Desktop Entry]\nExec=/old/path %u\n"); }, true, false},
        {"handler removed", [&] { QFile::remove(handlerPath); }, true, false},
        {"default taken by another program",
         [&] { writeAll(listPath, "[Default Applications]\nx-scheme-handler/tessarin=other.desktop\n"); }, false,
         true},
        {"list removed", [&] { QFile::remove(listPath); }, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // The inodes are read after the change and before the registration, so what the case
        // itself did to the files is not counted. For a removed file the value is 0, and its
        // creation shows up as a rewrite.
        const auto handlerBefore = inodeOf(handlerPath);
        const auto listBefore = inodeOf(listPath);
        platform().registerHandler();
        EXPECT_EQ(inodeOf(handlerPath) != handlerBefore, c.handlerRewritten);
        EXPECT_EQ(inodeOf(listPath) != listBefore, c.listRewritten);
        EXPECT_EQ(readAll(handlerPath), platform().handlerContent());
        EXPECT_EQ(readAll(listPath),
                  QByteArray("[Default Applications]\nx-scheme-handler/tessarin=tessarin-handler.desktop\n"));
    }
}

TEST_F(UrlSchemeTest, UnwritableFolderRaises) {
    // A file stands where the data folder should be, so the folder for the handler entry cannot be
    // made and the call throws directly, with no future in between.
    writeAll(dir.filePath(QStringLiteral("data")), "not a folder");
    EXPECT_THROW(platform().registerHandler(), UrlSchemeError);
}

TEST(RecordingUrlSchemeTest, KeepsTheCommandALinkStarts) {
    RecordingUrlSchemePlatform fake(QStringLiteral("C:/app/Tessarin.exe"));
    fake.registerHandler();
    // Both the program path and the %1 that stands for the link are quoted, so blanks in either do
    // not split the command.
    EXPECT_EQ(fake.command, QStringLiteral("\"C:/app/Tessarin.exe\" \"%1\""));
    EXPECT_EQ(fake.registrations, 1);
}

}  // namespace
}  // namespace tessarin
