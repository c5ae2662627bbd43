#pragma once

// The settings-store check of the start sequence: when the key-value store
// did not open, ask whether to clear it (the cache-corrupt dialog), delete
// its file on confirm, and end the application whatever the answer.

#include <QFuture>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tessarin {

struct PreferenceCheckPorts {
    std::function<QFuture<bool>()> isInit;
    // The message dialog with cancel and confirm: true, false or none.
    std::function<QFuture<std::optional<bool>>(const std::string& message)> ask;
    // "shared_preferences.json" in the home folder.
    QString storePath;
    std::function<void()> handleExit;
};

// Finishes at once when the store opened; else once the exit has started.
[[nodiscard]] QFuture<void> handleFailedPreference(PreferenceCheckPorts ports);

}  // namespace tessarin
