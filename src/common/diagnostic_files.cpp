/*
 * Appends log lines to a rotating set of files and deletes old ones. The folder itself is the only
 * state: calls list it afresh and find the current file by name. appendLine makes the folder,
 * picks or starts a file, writes and then trims through applyLimit, while cleanup deletes by age
 * before the same trim. Nothing here locks, so calls on one folder need to run one after another.
 */
#include "common/diagnostic_files.h"

#include "common/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tessarin::diagnostic_files {
namespace {

constexpr auto kLogFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
    throw FileError((what + ' ' + path + ": " + reason).toStdString());
}

QString prefix(const QString& token) {
    return token + QStringLiteral("-diag-cache-");
}

void ensureFolder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir()) return;
    if (info.exists() || !QDir().mkpath(folder)) fail(QStringLiteral("cannot create folder"), folder,
                                                      QStringLiteral("not a writable folder"));
    // The owner needs the execute bit to enter the folder. A folder that already existed returned
    // above and keeps its permissions.
    QFile::setPermissions(folder, kLogFileMode | QFileDevice::ExeOwner);
}

}  // namespace

QString fileToken(QString applicationId) {
    // Trimming comes first, so outer blanks vanish while inner ones become dashes: " My App 2 "
    // gives "my-app-2".
    QString token = applicationId.trimmed();
    for (auto& c : token) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!keep) c = '-';
    }
    token = token.toLower();
    return token.isEmpty() ? QStringLiteral("moravel") : token;
}

QString cacheFileName(const QString& token, const QDateTime& at) {
    return prefix(token) + at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".log");
}

QStringList cacheFiles(const QString& folder, const QString& token) {
    const QDir dir(folder);
    QStringList out;
    const auto start = prefix(token);
    for (const auto& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = info.fileName();
        if (name.startsWith(start) && name.endsWith(QStringLiteral(".log"))) out << info.absoluteFilePath();
    }
    // Fixed-width digits make text order match time order: 20240131-235959 sorts before
    // 20240201-000000. Rotation and trimming rely on this.
    std::sort(out.begin(), out.end());
    return out;
}

void appendLine(const QString& folder, const QString& token, const QByteArray& line, const QDateTime& now) {
    ensureFolder(folder);
    const auto existing = cacheFiles(folder, token);
    QString path = existing.isEmpty() ? QDir(folder).filePath(cacheFileName(token, now)) : existing.last();
    const QFileInfo current(path);
    // Measured before the write, so a file can end above the limit by its last line, and one of
    // exactly 1048576 bytes still takes another.
    if (current.exists() && current.size() > kRotateAbove) path = QDir(folder).filePath(cacheFileName(token, now));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kLogFileMode))
        fail(QStringLiteral("cannot open"), path, file.errorString());
    QByteArray bytes = line;
    bytes += '\n';
    // Flushing brings out errors that buffering would otherwise hide until close.
    if (file.write(bytes) != bytes.size() || !file.flush()) fail(QStringLiteral("cannot write"), path,
                                                                 file.errorString());
    file.close();
    applyLimit(folder, token);
}

void applyLimit(const QString& folder, const QString& token) {
    const auto existing = cacheFiles(folder, token);
    // With five files, i = 0 and 1 are removed and the newest three stay; with three or fewer the
    // loop does not run.
    for (qsizetype i = 0; i + kMaxFiles < existing.size(); ++i) files::remove(existing[i]);
}

void cleanup(const QString& folder, const QString& token, const QDateTime& now) {
    const QDir dir(folder);
    if (!dir.exists()) return;
    for (const auto& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)) {
        if (info.isDir()) continue;
        // Age counts from the last write, not from the name; a modification time in the future
        // gives a negative age and the file stays.
        if (info.lastModified().secsTo(now) > kMaxAgeSeconds) files::remove(info.absoluteFilePath());
    }
    applyLimit(folder, token);
}

}  // namespace tessarin::diagnostic_files
