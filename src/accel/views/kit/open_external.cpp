#include "accel/views/kit/open_external.h"

#include "accel/config/app_config.h"
#include "common/print.h"
#include "platform/url_launcher.h"

#include <QUrl>

namespace tessarin {

QString cannotOpenLinkText(const QString& url) {
    return QString::fromUtf8(kCannotOpenLink) + QStringLiteral(": ") + url;
}

OpenOutcome openExternalLink(UrlLauncher& launcher, const QString& url) {
    if (!isAllowedRemoteUrl(url.toStdString())) {
        const QUrl parsed(url);
        const QString scheme = parsed.scheme().isEmpty() ? QStringLiteral("(none)") : parsed.scheme();
        const QString host = parsed.host().isEmpty() ? QStringLiteral("(none)") : parsed.host();
        CommonPrint::log("[openExternal] refused a link: scheme=" + scheme.toStdString() + " host=" +
                             host.toStdString(),
                         LogLevel::warning);
        return OpenOutcome::refused;
    }
    return launcher.open(QUrl(url)) ? OpenOutcome::opened : OpenOutcome::failed;
}

bool openExternal(UrlLauncher& launcher, const QString& url) {
    return openExternalLink(launcher, url) == OpenOutcome::opened;
}

bool openExternal(UrlLauncher& launcher, const std::string& url) {
    return openExternal(launcher, QString::fromStdString(url));
}

}  // namespace tessarin
