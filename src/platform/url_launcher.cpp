/*
 * Sends addresses to the desktop's opener unless a replacement was installed; the getter and the
 * installer share one static pointer.
 */
#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace tessarin {

bool DesktopUrlLauncher::open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

namespace {
std::shared_ptr<UrlLauncher>& installed() {
    static std::shared_ptr<UrlLauncher> launcher;
    return launcher;
}
}  // namespace

// Don't keep the reference across an install, which can destroy the launcher behind it.
UrlLauncher& urlLauncher() {
    static DesktopUrlLauncher desktop;
    auto& launcher = installed();
    return launcher ? *launcher : desktop;
}

void installUrlLauncher(std::shared_ptr<UrlLauncher> launcher) {
    installed() = std::move(launcher);
}

}  // namespace tessarin
