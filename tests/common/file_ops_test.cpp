/*
 * Runs the future-based safe functions, the direct files:: calls and TempFile on real folders,
 * then checks what is left on disk. Each test builds a TempHome first and takes its paths from it,
 * so the home has to live as long as the test. Futures go through failureOf, which turns a
 * FileError into text, while the files:: calls throw straight at the caller. Content, folder
 * entries and permission bits are then read back with plain Qt calls rather than with the
 * functions being tested.
 */
#include "common/file_ops.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace tessarin {
namespace {

// Permissions are ANDed with this mask and compared with an empty set, so a single bit for group
// or others fails the check.
constexpr auto kGroupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison with
// expected content fails visibly.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Waits for the future and returns the failure text, empty on success.
template <typename T>
std::string failureOf(QFuture<T> future) {
    EXPECT_TRUE(test::waitFor(future));
    try {
        // This rethrows an exception stored in the future. Only FileError becomes text; another
        // type leaves the function and fails the test.
        future.waitForFinished();
        return {};
    } catch (const FileError& e) {
        return e.what();
    }
}

QStringList entriesOf(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(FileOps, WriteCreatesFoldersReplacesContentAndIsOwnerOnlyInHome) {
    test::TempHome home;
    const QString path = home.appPath().homeDirPath() + "/a/b/c.txt";
    auto first = safeWriteAsString(path, "héllo");
    ASSERT_EQ(failureOf(first), "");
    // The result is read only after the failure check, because result() would rethrow a stored
    // error.
    EXPECT_EQ(first.result(), path);
    EXPECT_EQ(readAll(path), QByteArray("héllo"));
    // One byte replaces six, so a tail left over from the longer text would show.
    ASSERT_EQ(failureOf(safeWriteAsBytes(path, QByteArray("x"))), "");
    EXPECT_EQ(readAll(path), QByteArray("x"));
    EXPECT_EQ(QFileInfo(path).permissions() & kGroupOrOther, QFileDevice::Permissions{});
    // A single entry also proves that no helper file stays beside the target.
    EXPECT_EQ(entriesOf(home.appPath().homeDirPath() + "/a/b"), QStringList{"c.txt"});
}

TEST(FileOps, FoldersMadeInTheHomeAreOwnerOnly) {
    test::TempHome home;
    const QString root = home.appPath().homeDirPath();
    files::write(root + "/profiles/1.yaml", "x");
    files::makeOwnerOnlyPath(root + "/cache/logs/today");
    // The temporary object dies at the end of this statement, but the temp folder stays and is
    // checked in the loop below.
    ASSERT_EQ(TempFile::create().path().isEmpty(), false);
    for (const QString& folder : {root + "/profiles", root + "/cache", root + "/cache/logs",
                                  root + "/cache/logs/today", home.appPath().tempDirPath()}) {
        const QFileInfo info(folder);
        EXPECT_TRUE(info.isDir()) << folder.toStdString();
        EXPECT_EQ(info.permissions() & kGroupOrOther, QFileDevice::Permissions{}) << folder.toStdString();
    }

    // A folder already there keeps its mode; a file in the way is an error.
    const QString open = root + "/shared";
    ASSERT_TRUE(QDir().mkdir(open));
    // The extra read bit makes this folder differ from an owner-only one, so a changed mode can be
    // noticed.
    ASSERT_TRUE(QFile::setPermissions(open, QFileInfo(open).permissions() | QFileDevice::ReadOther));
    files::makeOwnerOnlyPath(open);
    EXPECT_TRUE(QFileInfo(open).permissions() & QFileDevice::ReadOther);
    files::write(root + "/plain", "x");
    EXPECT_THROW(files::makeOwnerOnlyPath(root + "/plain/below"), FileError);
}

TEST(FileOps, FailedWriteLeavesTheOldFileWhole) {
    test::TempHome home;
    const QString dir = home.appPath().homeDirPath() + "/p";
    const QString path = dir + "/config.yaml";
    files::write(path, "old content\n");

    // The content producer fails half way: the old file stays, no scrap is left.
    EXPECT_THROW(files::writeWith(path,
                                  [](QIODevice& out) {
                                      // Some bytes go out before the throw, so a write straight
                                      // into the target would already have damaged it.
                                      out.write("new half");
                                      throw std::runtime_error("disk gone");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(readAll(path), QByteArray("old content\n"));
    EXPECT_EQ(entriesOf(dir), QStringList{"config.yaml"});

    // A target that is a folder, and a parent that is a file, are errors.
    QDir().mkpath(dir + "/folder");
    EXPECT_NE(failureOf(safeWriteAsString(dir + "/folder", "x")), "");
    EXPECT_NE(failureOf(safeWriteAsString(path + "/below", "x")), "");
    EXPECT_EQ(readAll(path), QByteArray("old content\n"));

    if (::geteuid() != 0) {  // root ignores folder permissions
        // Without write permission on the folder no entry can be added or renamed there, though
        // the file itself could still be overwritten in place. The expected failure therefore ties
        // the write to a new folder entry.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const auto error = failureOf(safeWriteAsString(path, "new"));
        // Write permission returns before the checks, since entries of a read-only folder cannot
        // be removed during cleanup.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_NE(error.find("config.yaml"), std::string::npos) << error;
        EXPECT_EQ(readAll(path), QByteArray("old content\n"));
    }
}

TEST(FileOps, CopyReplacesTargetAndMissingSourceCreatesNothing) {
    test::TempHome home;
    const QString root = home.appPath().homeDirPath();
    files::write(root + "/src.bin", QByteArray(200000, 'z'));
    files::write(root + "/out/dst.bin", "old");
    auto copied = safeCopy(root + "/src.bin", root + "/out/dst.bin");
    ASSERT_EQ(failureOf(copied), "");
    EXPECT_EQ(readAll(root + "/out/dst.bin"), QByteArray(200000, 'z'));

    const auto error = failureOf(safeCopy(root + "/missing.yaml", root + "/new/target.yaml"));
    EXPECT_NE(error.find("missing.yaml"), std::string::npos) << error;
    EXPECT_FALSE(QFileInfo::exists(root + "/missing.yaml"));
    EXPECT_FALSE(QFileInfo::exists(root + "/new/target.yaml"));
}

TEST(FileOps, DeleteMissingFileAndFolders) {
    test::TempHome home;
    const QString root = home.appPath().homeDirPath();
    EXPECT_EQ(failureOf(safeDelete(root + "/nothing")), "");

    files::write(root + "/dir/sub/f.txt", "x");
    // Without the second argument a folder that has content is refused and keeps its files.
    EXPECT_NE(failureOf(safeDelete(root + "/dir")), "");
    EXPECT_TRUE(QFileInfo::exists(root + "/dir/sub/f.txt"));
    EXPECT_EQ(failureOf(safeDelete(root + "/dir", true)), "");
    EXPECT_FALSE(QFileInfo::exists(root + "/dir"));

    // A link is removed itself; what it points at stays.
    files::write(root + "/keep/f.txt", "x");
    ASSERT_TRUE(QFile::link(root + "/keep", root + "/link"));
    EXPECT_EQ(failureOf(safeDelete(root + "/link", true)), "");
    // QFileInfo::exists follows links and would report false for a dangling one, so the link
    // itself is queried.
    EXPECT_FALSE(QFileInfo(root + "/link").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(root + "/keep/f.txt"));
    ASSERT_TRUE(QFile::link(root + "/gone", root + "/dangling"));
    EXPECT_EQ(failureOf(safeDelete(root + "/dangling")), "");
    EXPECT_FALSE(QFileInfo(root + "/dangling").isSymLink());
}

TEST(TempFile, FreshOwnerOnlyInHomeTmpAndRemovedAfterUse) {
    test::TempHome home;
    QString first;
    {
        auto a = TempFile::create();
        auto b = TempFile::create();
        first = a.path();
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(a.path().startsWith(home.appPath().tempDirPath() + "/"));
        EXPECT_EQ(QFileInfo(a.path()).permissions() & kGroupOrOther, QFileDevice::Permissions{});
        EXPECT_EQ(a.file().write("data"), 4);
        // After the move only the new owner may remove the file; the emptied b must not delete it
        // when the scope ends.
        TempFile moved = std::move(b);
        EXPECT_TRUE(QFileInfo::exists(moved.path()));
    }
    EXPECT_FALSE(QFileInfo::exists(first));
    // An empty folder shows that the moved file is gone too, not just the first.
    EXPECT_TRUE(entriesOf(home.appPath().tempDirPath()).isEmpty());
}

}  // namespace
}  // namespace tessarin
