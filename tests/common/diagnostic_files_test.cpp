/*
 * Checks the log's cache files on disk and the naming rules behind them. The fixture points the
 * log at a temporary home and a fixed clock, and since file names are built from the clock, fileAt
 * can work out which file a line should land in. Tests call flush, or wait for the future that
 * cleanup and clear return, before looking at the folder, as writes may still be pending until
 * then.
 */
#include "common/diagnostic_files.h"
#include "common/diagnostic_log.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

const QDateTime kNow(QDate(2026, 5, 4), QTime(9, 3, 7, 45));

// The log writing its cache files under a temporary home, on a fixed clock.
class DiagnosticFilesTest : public ::testing::Test {
protected:
    // The clock is set first because startSession takes the session id from it.
    void SetUp() override {
        diagnosticLog().setClock([this] { return now; });
        diagnosticLog().startSession();
        diagnosticLog().setPersistence(true);
    }
    // flush comes first, so that pending lines are written while the temporary home still exists.
    // The clock lambda holds this fixture's address and must be dropped before the fixture is
    // destroyed.
    void TearDown() override {
        diagnosticLog().flush();
        diagnosticLog().setPersistence(false);
        diagnosticLog().setClock({});
    }

    QString folder() const { return home.appPath().diagnosticLogsPath(); }
    QString fileAt(const QDateTime& at) const {
        return QDir(folder()).filePath(diagnostic_files::cacheFileName(diagnostic_files::fileToken(), at));
    }
    QStringList files() const { return diagnostic_files::cacheFiles(folder(), diagnostic_files::fileToken()); }
    // A file that cannot be opened reads as empty, so a missing one shows up as a failed content
    // check.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeSized(const QString& path, qint64 size) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }

    QDateTime now = kNow;
    test::TempHome home;
    test::LogCapture logs;
};

TEST(DiagnosticFileNames, TokenAndName) {
    EXPECT_EQ(diagnostic_files::fileToken(), "com-bexlor-tessarin");
    // The dot, the underscore and Ä each become one dash, and neighbouring dashes are not merged.
    // Ä counts once although it is two bytes in UTF-8.
    EXPECT_EQ(diagnostic_files::fileToken(" Com.Bexlor_Ä1 "), "com-bexlor--1");
    // A blank name gives a fixed token instead of an empty one.
    EXPECT_EQ(diagnostic_files::fileToken("   "), "moravel");
    EXPECT_EQ(diagnostic_files::cacheFileName("t", kNow), "t-diag-cache-20260504-090307.log");
}

TEST_F(DiagnosticFilesTest, LinesLandInOrderInAnOwnerOnlyFile) {
    for (int i = 0; i < 50; ++i) diagnosticLog().info("Core", "line " + std::to_string(i));
    diagnosticLog().flush();
    ASSERT_EQ(files(), QStringList{fileAt(kNow)});
    const auto lines = read(fileAt(kNow)).split('\n');
    ASSERT_EQ(lines.size(), 51);  // the last line ends with "\n"
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines[i].toStdString(), "2026-05-04 09:03:07.045 [INFO] [Core] line " + std::to_string(i));
    const auto permissions = QFileInfo(fileAt(kNow)).permissions();
    EXPECT_TRUE(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                QFileDevice::WriteOther));
}

TEST_F(DiagnosticFilesTest, RotationAboveOneMebibyte) {
    struct Case {
        qint64 size;
        bool newFile;
    };
    // 1,048,576 bytes is 1024 x 1024. A file of exactly that size still takes the next line; with
    // one byte more, the line starts a new file.
    for (const Case c : {Case{1'048'576, false}, Case{1'048'577, true}}) {
        QDir(folder()).removeRecursively();
        const QDateTime earlier = kNow.addSecs(-60);
        writeSized(fileAt(earlier), c.size);
        diagnosticLog().info("Core", "next");
        diagnosticLog().flush();
        const QString target = c.newFile ? fileAt(kNow) : fileAt(earlier);
        EXPECT_EQ(files().size(), c.newFile ? 2 : 1) << c.size;
        EXPECT_TRUE(read(target).endsWith("[INFO] [Core] next\n")) << c.size;
        // 43 is the length of the added line: 23 for the time, 7 each for [INFO] and [Core] with
        // their leading space, 5 for the text with its space, and 1 for the newline.
        EXPECT_EQ(QFileInfo(fileAt(earlier)).size(), c.newFile ? c.size : c.size + 43) << c.size;
    }
}

TEST_F(DiagnosticFilesTest, AFourthFileDeletesTheOldest) {
    const QDateTime t1 = kNow.addDays(-3), t2 = kNow.addDays(-2), t3 = kNow.addDays(-1);
    writeSized(fileAt(t1), 10);
    writeSized(fileAt(t2), 10);
    // The newest file is over the size limit, so the next line needs a fourth one; only three are
    // kept, and t1 goes.
    writeSized(fileAt(t3), 1'048'577);
    diagnosticLog().info("Core", "fourth");
    diagnosticLog().flush();
    EXPECT_EQ(files(), (QStringList{fileAt(t2), fileAt(t3), fileAt(kNow)}));
}

TEST_F(DiagnosticFilesTest, CleanupRemovesOldFilesOnlyAndKeepsFolders) {
    QDir().mkpath(folder() + "/sub");
    const auto make = [&](const QString& name, const QDateTime& modified) {
        const QString path = QDir(folder()).filePath(name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.flush();  // else closing writes again and moves the time back to now
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    // Seven days are 604,800 seconds. Age must exceed that, so one second more is removed and the
    // exact limit stays. The name plays no part: old.txt is not a cache file name and still goes.
    make("old.txt", kNow.addSecs(-604'801));
    make(diagnostic_files::cacheFileName(diagnostic_files::fileToken(), kNow.addDays(-9)), kNow.addDays(-9));
    make("exactly-seven-days.txt", kNow.addSecs(-604'800));
    make("fresh.txt", kNow);
    auto done = diagnosticLog().cleanup();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_NO_THROW(done.waitForFinished());
    QStringList left = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{"exactly-seven-days.txt", "fresh.txt", "sub"}));
}

TEST_F(DiagnosticFilesTest, AFailedAppendIsPrintedAndLaterLinesGoOn) {
    // A file where the folder should be: the folder cannot be made.
    QDir().mkpath(home.appPath().homeDirPath());
    writeSized(folder(), 1);
    diagnosticLog().info("Core", "lost");
    diagnosticLog().flush();
    bool reported = false;
    // The console also carries the lost line itself, so the entries are searched for the failure
    // prefix.
    for (const auto& line : logs.console()) reported |= line.starts_with("[DIAG] write failed: ");
    EXPECT_TRUE(reported);

    // With the blocking file gone, the next write has to create the folder by itself.
    ASSERT_TRUE(QFile::remove(folder()));
    for (const char* text : {"one", "two", "three"}) diagnosticLog().info("Core", text);
    diagnosticLog().flush();
    const auto content = read(fileAt(kNow));
    // Three newlines mean that the failed line is dropped from disk, not written later.
    EXPECT_EQ(content.count('\n'), 3);
    EXPECT_LT(content.indexOf("] one"), content.indexOf("] two"));
    EXPECT_LT(content.indexOf("] two"), content.indexOf("] three"));
    // The failed line still counts in memory.
    EXPECT_TRUE(diagnosticLog().memoryLines().front().ends_with("lost"));
}

TEST_F(DiagnosticFilesTest, ClearEmptiesMemoryAndRemovesTheFolder) {
    diagnosticLog().info("Core", "a");
    // There is no flush before this: once the future ends, a pending line must not have brought
    // the folder back.
    auto done = diagnosticLog().clear();
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_TRUE(diagnosticLog().memoryLines().empty());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

}  // namespace
}  // namespace tessarin
