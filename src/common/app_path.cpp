/*
 * Builds the application's paths by joining fixed names to a few base folders, which
 * platformDirs() takes from the environment and Qt. Code elsewhere reaches them through one
 * process-wide instance, made on first use or put in place by installAppPath().
 */
#include "common/app_path.h"

#include "common/file_ops.h"
#include "common/utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <chrono>

namespace tessarin {

AppPath::AppPath(Dirs dirs, QString executableDir) : dirs_(std::move(dirs)), executableDir_(std::move(executableDir)) {}

AppPath::Dirs AppPath::platformDirs() {
    Dirs dirs;
    // An empty variable counts as unset. cleanPath() does not make a path absolute, so a relative
    // override stays relative to the working directory.
    const auto overrideHome = qEnvironmentVariable("TESSARIN_HOME");
    dirs.home = overrideHome.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                       : QDir::cleanPath(overrideHome);
    dirs.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    dirs.temporary = QDir::tempPath();
    return dirs;
}

// An empty first part gives the second alone, so no leading slash turns it into a path at the
// root. "/a" and "/a/" joined with "b" both give "/a/b".
QString AppPath::join(const QString& a, const QString& b) {
    if (a.isEmpty()) return b;
    if (a.endsWith(QLatin1Char('/'))) return a + b;
    return a + QLatin1Char('/') + b;
}

// Only composes the name; neither the file nor its folder is created here.
QString AppPath::tempFilePath() const {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return join(tempDirPath(), QStringLiteral("temp") + QString::number(micros) +
                                   QString::fromStdString(utils::secureRandomLetters(8)));
}

QString AppPath::executableDirPath() const {
    if (!executableDir_.isEmpty()) return executableDir_;
    return QCoreApplication::applicationDirPath();
}

QString AppPath::executableExtension() {
#ifdef Q_OS_WIN
    return QStringLiteral(".exe");
#else
    return QString();
#endif
}

QString AppPath::corePath() const {
    return join(executableDirPath(), QStringLiteral("tessarin") + QStringLiteral("Core") + executableExtension());
}

QString AppPath::helperPath() const {
    return join(executableDirPath(), QStringLiteral("tessarinHelperService") + executableExtension());
}

QString AppPath::scriptRunnerPath() const {
    return join(executableDirPath(), QStringLiteral("tessarinScriptRunner") + executableExtension());
}

// A FileError becomes false, and so does a failure to tighten the permissions, although the folder
// then exists.
bool AppPath::ensureHomeDir() const {
    if (dirs_.home.isEmpty()) return false;
    try {
        files::makeOwnerOnlyPath(dirs_.home);
    } catch (const FileError&) {
        return false;
    }
    // A home made by an earlier version may still be open to others.
    return QFile::setPermissions(dirs_.home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

namespace {
std::unique_ptr<AppPath>& instance() {
    static std::unique_ptr<AppPath> path;
    return path;
}
}  // namespace

AppPath& appPath() {
    auto& path = instance();
    if (!path) path = std::make_unique<AppPath>(AppPath::platformDirs());
    return *path;
}

// Destroys the previous instance, so references obtained from appPath() before this call dangle.
// After installing null, the next appPath() builds the platform's instance again.
void installAppPath(std::unique_ptr<AppPath> path) {
    instance() = std::move(path);
}

}  // namespace tessarin
