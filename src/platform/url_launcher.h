#pragma once

// Opening a web address in the user's browser.

#include <QUrl>

namespace tessarin {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the desktop could not hand the address to a browser.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The desktop's default browser (QDesktopServices).
class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool openUrl(const QUrl& url) override;
};

}  // namespace tessarin
