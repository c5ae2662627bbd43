#pragma once

#include "platform/url_launcher.h"

#include <vector>

namespace tessarin {

// Test double: records every address and answers with `result`.
class RecordingUrlLauncher final : public UrlLauncher {
public:
    bool result = true;
    std::vector<QUrl> opened;

    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return result;
    }
};

}  // namespace tessarin
