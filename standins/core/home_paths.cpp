/*
 * Resolves paths and confines file changes to folders under a home directory. Deletion and
 * provider lookup both resolve symbolic links first and only then compare prefixes, so a link
 * cannot carry a path out of its folder unnoticed. The atomic write makes no such check, so its
 * caller must pass a path already confined. Failures come back as text, with an empty string for
 * success.
 */
#include "home_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace tessarin::core {

QString resolvedPath(const QString& path, const QString& base) {
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir(base).filePath(path));
    // Resolve the deepest part that exists, then append the rest as written.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Tries the longest prefix first. For /home/link/new/a.txt, where only /home/link exists and
    // points to /data, n=4 and n=3 fail, n=2 gives /data, and the result is /data/new/a.txt.
    for (qsizetype n = parts.size(); n > 0; --n) {
        const QFileInfo info(QLatin1Char('/') + parts.mid(0, n).join(QLatin1Char('/')));
        if (!info.exists()) continue;
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty()) continue;
        return QDir::cleanPath(canonical + QLatin1Char('/') + parts.mid(n).join(QLatin1Char('/')));
    }
    return absolute;
}

bool isInside(const QString& path, const QString& root) {
    if (root.isEmpty()) return false;
    // The trailing slash keeps a sibling such as /h/profiles-old from matching /h/profiles.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(prefix) && path.size() > prefix.size();
}

QString deleteInsideHome(const QString& path, const QString& home) {
    if (path.isEmpty()) return QStringLiteral("deleteFile: the path is empty");
    if (!QDir::isAbsolutePath(path)) return QStringLiteral("deleteFile: the path must be absolute: ") + path;
    // Folding comes before the name is taken: /h/profiles/a/.. becomes /h/profiles, which is not
    // strictly inside itself and is refused.
    const QString cleaned = QDir::cleanPath(path);
    const QFileInfo target(cleaned);
    const QString name = target.fileName();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("deleteFile: not a file path: ") + path;

    // The parent is resolved; the entry itself is not, so a link is removed as a link.
    const QString parent = resolvedPath(target.absolutePath(), home);
    const QString resolved = parent + QLatin1Char('/') + name;
    const QString homeResolved = resolvedPath(home, home);
    const bool allowed = isInside(resolved, homeResolved + QStringLiteral("/profiles")) ||
                         isInside(resolved, homeResolved + QStringLiteral("/scripts"));
    if (!allowed)
        return QStringLiteral("deleteFile: refused, only files in the profiles and scripts folders can be deleted: ") +
               path;

    const QFileInfo entry(resolved);
    // exists() follows links, so a link whose target is gone needs the second test to remain
    // deletable.
    if (!entry.exists() && !entry.isSymLink()) return {};
    bool ok = false;
    QString reason;
    // A link to a folder also reports isDir(); it must take the other branch, or the target's
    // contents would be removed.
    if (entry.isDir() && !entry.isSymLink()) {
        ok = QDir(resolved).removeRecursively();
        reason = QStringLiteral("the folder could not be removed completely");
    } else {
        QFile file(resolved);
        ok = file.remove();
        reason = file.errorString();
    }
    return ok ? QString() : QStringLiteral("deleteFile: cannot delete ") + path + QStringLiteral(": ") + reason;
}

QString providersRoot(const QString& home) {
    return resolvedPath(home, home) + QStringLiteral("/profiles/providers");
}

std::optional<QString> confinedProviderPath(const QString& path, const QString& home) {
    if (path.isEmpty()) return std::nullopt;
    const QString resolved = resolvedPath(path, home);
    if (!isInside(resolved, providersRoot(home))) return std::nullopt;
    return resolved;
}

QString writeFileAtomically(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("cannot create the folder of ") + path;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write ") + path + ": " + file.errorString();
    // Set before any bytes are written, so the content is never in a file with wider permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // After a short write commit() is not called, and the destructor discards the temporary file,
    // leaving the old one untouched.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("cannot write ") + path + ": " + file.errorString();
    return {};
}

}  // namespace tessarin::core
