/*
 * Deletes, writes and copies files, raising FileError with the path and the reason. Writing goes
 * through openSaveFile, the bytes and then commit, so a failure before commit leaves an existing
 * target as it was. Files and folders created inside the home folder are limited to their owner.
 * The functions returning a future run the same work on Qt's thread pool, and a TempFile deletes
 * its file when it goes away.
 */
#include "common/file_ops.h"

#include "common/app_path.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace tessarin {
namespace {

// For files. Folders also need ExeOwner, without which even the owner could not enter them.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void fail(const char* what, const QString& path, const QString& reason) {
    throw FileError(std::string(what) + " \"" + path.toStdString() + "\": " + reason.toStdString());
}

// exists() follows links and is false for a dangling one, so the link itself is checked too.
bool entryExists(const QFileInfo& info) {
    return info.exists() || info.isSymLink();
}

bool insideHome(const QString& path) {
    const QString home = QDir::cleanPath(QFileInfo(appPath().homeDirPath()).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps siblings out: with home "/a/b", "/a/b/x" is inside but "/a/bc/x" is
    // not. The home folder itself does not count as inside either.
    return !home.isEmpty() && target.startsWith(home + QLatin1Char('/'));
}

void ensureParent(const QString& path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (insideHome(path)) {
        files::makeOwnerOnlyPath(parent);
    } else if (!QDir().mkpath(parent)) {
        fail("cannot create the folder of", path, QStringLiteral("mkpath failed"));
    }
}

// Opens a QSaveFile on the target; the bytes go to a temporary file in the
// same folder until commit() renames it over the target.
void openSaveFile(QSaveFile& out, const QString& path) {
    ensureParent(path);
    if (QFileInfo(path).isDir()) fail("cannot write", path, QStringLiteral("it is a folder"));
    if (!out.open(QIODevice::WriteOnly)) fail("cannot write", path, out.errorString());
    // Done before any content is written, so the bytes do not sit in a file that others may read.
    if (insideHome(path) && !out.setPermissions(kOwnerOnly)) fail("cannot protect", path, out.errorString());
}

void commit(QSaveFile& out, const QString& path) {
    if (!out.commit()) fail("cannot write", path, out.errorString());
}

}  // namespace

namespace files {

void makeOwnerOnlyPath(const QString& folder) {
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Ends the recursion at the nearest existing folder, whose mode is left alone. With only "/a"
    // present, "/a/b/c" creates b, then c.
    if (QFileInfo(clean).isDir()) return;
    const QString parent = QFileInfo(clean).absolutePath();
    // The root is its own parent, so this check stops the climb there.
    if (parent != clean) makeOwnerOnlyPath(parent);
    // Created with the mode at once, so no other user ever sees it open; a
    // folder made meanwhile by another thread counts as made.
    if (!QDir().mkdir(clean, kOwnerOnly | QFileDevice::ExeOwner) && !QFileInfo(clean).isDir())
        fail("cannot create", clean, QStringLiteral("mkdir failed"));
}

void remove(const QString& path, bool recursive) {
    const QFileInfo info(path);
    if (!entryExists(info)) return;
    // A link to a folder skips this branch and is deleted as a file, which removes the link and
    // leaves the folder behind it untouched.
    if (info.isDir() && !info.isSymLink()) {
        if (recursive) {
            if (!QDir(path).removeRecursively()) fail("cannot delete", path, QStringLiteral("not everything could be removed"));
        } else if (!QDir().rmdir(path)) {
            fail("cannot delete", path, QStringLiteral("the folder is not empty or not writable"));
        }
        return;
    }
    QFile file(path);
    if (!file.remove()) fail("cannot delete", path, file.errorString());
}

void write(const QString& path, const QByteArray& bytes) {
    QSaveFile out(path);
    openSaveFile(out, path);
    // A short write counts as failure. The throw skips commit, and the temporary file goes with
    // out.
    if (out.write(bytes) != bytes.size()) fail("cannot write", path, out.errorString());
    commit(out, path);
}

void writeWith(const QString& path, const std::function<void(QIODevice& out)>& produce) {
    QSaveFile out(path);
    openSaveFile(out, path);
    produce(out);  // a throw drops the temporary file with `out`
    commit(out, path);
}

void copy(const QString& source, const QString& target) {
    QFile in(source);
    if (!QFileInfo(source).isFile()) fail("cannot copy", source, QStringLiteral("no such file"));
    // The source is opened before the target, so an unreadable source creates no folder or
    // temporary file.
    if (!in.open(QIODevice::ReadOnly)) fail("cannot copy", source, in.errorString());
    QSaveFile out(target);
    openSaveFile(out, target);
    constexpr qint64 kChunk = 1 << 16;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        // An empty chunk alone may just mean the end was reached; only a reported error makes it a
        // failure.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) fail("cannot read", source, in.errorString());
        if (out.write(chunk) != chunk.size()) fail("cannot write", target, out.errorString());
    }
    commit(out, target);
}

}  // namespace files

QFuture<void> safeDelete(const QString& path, bool recursive) {
    return QtConcurrent::run([path, recursive] { files::remove(path, recursive); });
}

QFuture<QString> safeWriteAsBytes(const QString& path, const QByteArray& bytes) {
    return QtConcurrent::run([path, bytes] {
        files::write(path, bytes);
        return path;
    });
}

QFuture<QString> safeWriteAsString(const QString& path, std::string_view text) {
    // Copies the text into the byte array, so the caller's buffer may go away before the task
    // runs.
    return safeWriteAsBytes(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

QFuture<QString> safeCopy(const QString& source, const QString& target) {
    return QtConcurrent::run([source, target] {
        files::copy(source, target);
        return target;
    });
}

TempFile TempFile::create() {
    const QString dir = appPath().tempDirPath();
    files::makeOwnerOnlyPath(dir);
    // makeOwnerOnlyPath leaves an existing folder's mode alone, so it is set here again.
    QFile::setPermissions(dir, kOwnerOnly | QFileDevice::ExeOwner);
    QString lastError;
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto file = std::make_unique<QFile>(appPath().tempFilePath());
        // NewOnly refuses a name already in use, so an existing file is never opened or emptied.
        // After eight failed tries the last error is reported.
        if (file->open(QIODevice::ReadWrite | QIODevice::NewOnly, kOwnerOnly)) return TempFile(std::move(file));
        lastError = file->errorString();
    }
    fail("cannot create a temporary file in", dir, lastError);
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    // Its own file is deleted before the other is taken over; without the check, assigning an
    // object to itself would lose the file.
    if (this != &other) {
        discard();
        file_ = std::move(other.file_);
    }
    return *this;
}

TempFile::~TempFile() {
    discard();
}

QString TempFile::path() const {
    return file_ ? file_->fileName() : QString();
}

void TempFile::discard() {
    // Empty after a move or an earlier discard, so the destructor of a moved-from object deletes
    // nothing.
    if (!file_) return;
    file_->close();
    file_->remove();
    file_.reset();
}

}  // namespace tessarin
