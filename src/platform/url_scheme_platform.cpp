/*
 * Makes this executable the desktop's opener for the application's links by keeping two files in
 * shape: a desktop entry that starts it and the defaults list that points to that entry.
 * Registration builds the wanted bytes of each file, compares them with the bytes on disk and
 * replaces the file on a difference. Both paths derive from folders fixed at construction.
 */
#include "platform/url_scheme_platform.h"

#include "common/file_ops.h"
#include "platform/desktop_entry.h"
#include "platform/mime_apps.h"
#include "platform/xdg_dirs.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>

namespace tessarin {
namespace {

// Reads what is on disk; nullopt when the file is absent. Throws FileError
// when it exists but cannot be read.
std::optional<QByteArray> readExisting(const QString& path) {
    QFile file(path);
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    // An empty file gives an empty array, not nullopt, so it still counts as present.
    return file.readAll();
}

const QByteArray kMimeType = QByteArray("x-scheme-handler/") + kAppLinkScheme;
const QByteArray kHandlerId = "tessarin-handler.desktop";

}  // namespace

LinuxUrlSchemePlatform::LinuxUrlSchemePlatform(QString appName, QString executablePath, QString dataHome,
                                               QString configHome)
    : appName_(std::move(appName)),
      executablePath_(std::move(executablePath)),
      dataHome_(std::move(dataHome)),
      configHome_(std::move(configHome)) {}

QString LinuxUrlSchemePlatform::handlerPath() const {
    return QDir(dataHome_).filePath(QStringLiteral("applications/") + QString::fromLatin1(kHandlerId));
}

QString LinuxUrlSchemePlatform::mimeAppsPath() const {
    return QDir(configHome_).filePath(QStringLiteral("mimeapps.list"));
}

QByteArray LinuxUrlSchemePlatform::handlerContent() const {
    QByteArray out;
    out += "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Name=" + appName_.toUtf8() + '\n';
    // The %u stays outside the quoted path, because the desktop replaces this field code with the
    // clicked link as an argument of its own.
    out += "Exec=" + quoteExecArgument(executablePath_).toUtf8() + " %u\n";
    out += "Terminal=false\n";
    out += "NoDisplay=true\n";
    out += "MimeType=" + kMimeType + ";\n";
    return out;
}

void LinuxUrlSchemePlatform::registerHandler() {
    // Every start registers; both files are written (and synced) only when
    // they differ from what is on disk, so a usual start writes nothing.
    try {
        const QByteArray handler = handlerContent();
        // An absent file reads as nullopt, which differs from any content, so the first run writes
        // it. The entry goes before the defaults list, so the list isn't pointed at an entry still
        // to be written.
        if (readExisting(handlerPath()) != handler) files::write(handlerPath(), handler);

        const auto current = readExisting(mimeAppsPath());
        // An absent list is treated as empty text; an existing one is passed in whole as the base
        // of the new text.
        const QByteArray updated = withDefaultApplication(current.value_or(QByteArray()), kMimeType, kHandlerId);
        if (current != updated) files::write(mimeAppsPath(), updated);
    } catch (const FileError& e) {
        throw UrlSchemeError(e.what());
    }
}

UrlSchemePlatform& urlSchemePlatform() {
    // Created on first use and not deleted, so the reference stays valid until the process ends.
    static auto* instance = new LinuxUrlSchemePlatform(QStringLiteral("Tessarin"), runningExecutablePath(),
                                                       xdgDataHome(), xdgConfigHome());
    return *instance;
}

}  // namespace tessarin
