#pragma once

// Opens an address in the user's default application (the browser for web
// addresses). Views go through this interface so tests can record instead.

#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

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

// Keeps what it was asked to open and answers `result`; an optional hook
// lets a test act as the browser.
class RecordingUrlLauncher final : public UrlLauncher {
public:
    bool open(const QUrl& url) override {
        opened.push_back(url);
        if (onOpen) onOpen(url);
        return result;
    }
    std::vector<QUrl> opened;
    bool result = true;
    std::function<void(const QUrl&)> onOpen;
};

// The process-wide launcher: the desktop's unless one was installed.
UrlLauncher& urlLauncher();
// nullptr puts the desktop's back.
void installUrlLauncher(std::shared_ptr<UrlLauncher> launcher);

}  // namespace tessarin
