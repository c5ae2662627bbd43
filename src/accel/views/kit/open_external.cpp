/*
 * Puts an address through two checks, its length and then isAllowedRemoteUrl, and passes it to the
 * launcher only when both hold. One function works out the three-way outcome. The bool overloads
 * reduce that to opened or not, the std::string one by way of the QString one, so the checks sit
 * in one place.
 */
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
    // Not read, parsed nor logged whole: the desktop's own warning names the
    // address, and a megabyte of it held the UI thread.
    if (url.size() > kMaxOpenedUrlCharacters) {
        CommonPrint::log("[openExternal] an address of " + std::to_string(url.size()) +
                             " characters is too long to open",
                         LogLevel::warning);
        return OpenOutcome::failed;
    }
    if (!isAllowedRemoteUrl(url.toStdString())) {
        // Parsed only to fill the log line: a relative address such as "pay/1" has neither part,
        // so both read "(none)".
        const QUrl parsed(url);
        const QString scheme = parsed.scheme().isEmpty() ? QStringLiteral("(none)") : parsed.scheme();
        const QString host = parsed.host().isEmpty() ? QStringLiteral("(none)") : parsed.host();
        CommonPrint::log("[openExternal] refused a link: scheme=" + scheme.toStdString() + " host=" +
                             host.toStdString(),
                         LogLevel::warning);
        return OpenOutcome::refused;
    }
    // A false from the launcher becomes failed, not refused, because the address itself passed.
    return launcher.open(QUrl(url)) ? OpenOutcome::opened : OpenOutcome::failed;
}

bool openExternal(UrlLauncher& launcher, const QString& url) {
    return openExternalLink(launcher, url) == OpenOutcome::opened;
}

bool openExternal(UrlLauncher& launcher, const std::string& url) {
    return openExternal(launcher, QString::fromStdString(url));
}

}  // namespace tessarin
