#pragma once

#include "platform/url_launcher.h"

#include <functional>
#include <vector>

namespace tessarin {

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

}  // namespace tessarin
