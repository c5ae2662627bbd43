#include "platform/url_scheme_platform.h"

#include "common/file_ops.h"
#include "platform/desktop_entry.h"
#include "platform/mime_apps.h"
#include "platform/xdg_dirs.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace tessarin {
namespace {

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
    out += "Exec=" + quoteExecArgument(executablePath_).toUtf8() + " %u\n";
    out += "Terminal=false\n";
    out += "NoDisplay=true\n";
    out += "MimeType=" + kMimeType + ";\n";
    return out;
}

void LinuxUrlSchemePlatform::registerHandler() {
    try {
        files::write(handlerPath(), handlerContent());

        QByteArray current;
        QFile list(mimeAppsPath());
        if (list.exists()) {
            if (!list.open(QIODevice::ReadOnly)) {
                throw UrlSchemeError("cannot read " + mimeAppsPath().toStdString() + ": " +
                                     list.errorString().toStdString());
            }
            current = list.readAll();
            list.close();
        }
        const QByteArray updated = withDefaultApplication(current, kMimeType, kHandlerId);
        // Left alone when already right, so a start writes nothing needless.
        if (updated != current || !list.exists()) files::write(mimeAppsPath(), updated);
    } catch (const FileError& e) {
        throw UrlSchemeError(e.what());
    }
}

UrlSchemePlatform& urlSchemePlatform() {
    static auto* instance = new LinuxUrlSchemePlatform(QStringLiteral("Tessarin"), runningExecutablePath(),
                                                       xdgDataHome(), xdgConfigHome());
    return *instance;
}

}  // namespace tessarin
