/*
 * Resolves the user's base folders from the environment, with defaults under the home, and finds
 * the real path of the running program.
 */
#include "platform/xdg_dirs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tessarin {
namespace {

// With "conf" in the variable the fallback is used; "/data//cfg/" gives "/data/cfg".
QString baseDir(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid and must be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir(QDir::homePath()).filePath(fallback);
}

}  // namespace

QString xdgConfigHome() {
    return baseDir("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString xdgDataHome() {
    return baseDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString runningExecutablePath() {
    const QString path = QCoreApplication::applicationFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // Qt gives an empty canonical path when the file no longer exists; the unresolved path then
    // serves.
    return canonical.isEmpty() ? path : canonical;
}

}  // namespace tessarin
