#pragma once

// Opens an address in the user's default application (the browser for web
// addresses). Views go through this interface so tests can record instead.

#include <QUrl>

#include <memory>

namespace tessarin {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // False when the desktop could not hand the address to any application.
    virtual bool open(const QUrl& url) = 0;
};

// The desktop's own opener (xdg-open through Qt on Linux).
class DesktopUrlLauncher final : public UrlLauncher {
public:
    bool open(const QUrl& url) override;
};

// The process-wide launcher: the desktop's unless one was installed.
UrlLauncher& urlLauncher();
// nullptr puts the desktop's back.
void installUrlLauncher(std::shared_ptr<UrlLauncher> launcher);

}  // namespace tessarin
