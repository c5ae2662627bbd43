#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace tessarin {

bool DesktopUrlLauncher::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace tessarin
