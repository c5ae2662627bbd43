#pragma once

// What the settings pages take from the layers above them (the service
// layer's user agents, the override editors' pages); the application sets
// it at start-up. Empty parts mean none.

#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class StateContainer;

// One user-agent choice of the remote application configuration.
struct UserAgentChoice {
    std::string label;
    std::string value;
};

struct SettingsServices {
    std::function<std::vector<UserAgentChoice>()> userAgents;
    // The global added rules and the override scripts pages.
    std::function<QWidget*(StateContainer&)> addedRulesPage;
    std::function<QWidget*(StateContainer&)> scriptsPage;
    // The encrypted diagnostic export: the saved file, none when cancelled.
    std::function<QFuture<std::optional<QString>>()> exportDiagnostics;
    // Clears the diagnostic log; none: the process-wide log's own clear.
    std::function<QFuture<void>()> clearDiagnostics;
    // Makes the core crash (pre-release builds only).
    std::function<QFuture<void>()> crashCore;
};
void setSettingsServices(SettingsServices services);
[[nodiscard]] const SettingsServices& settingsServices();

}  // namespace tessarin
