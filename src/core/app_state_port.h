#pragma once

// What the core bridge needs of the application state, the actions and the
// platform: the helper service's start and stop calls, the elevation check,
// and the holders and actions that the core listener updates. The state
// layer implements these; tests hand in doubles.

#include "enum/enums.h"
#include "models/core_messages.h"
#include "models/core_payloads.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessarin {

// The privileged helper service that starts the core for us.
class CoreHelperClient {
public:
    virtual ~CoreHelperClient() = default;
    // True only when the helper answered status 200 with an empty body;
    // false for anything else, errors and time-outs included. Never fails.
    virtual QFuture<bool> startCoreByHelper(const QString& pipeName) = 0;
    virtual QFuture<bool> stopCoreByHelper() = 0;
};

// Elevated application, or the helper service running. May fail; the error
// reaches the caller of the core's start.
class AdminCheck {
public:
    virtual ~AdminCheck() = default;
    virtual QFuture<bool> checkIsAdmin() = 0;
};

// Ends a watch when destroyed.
using WatchHandle = std::shared_ptr<void>;

// The state holders and actions the core listener reads and changes.
class CoreAppState {
public:
    virtual ~CoreAppState() = default;

    [[nodiscard]] virtual CoreStatus coreStatus() const = 0;
    virtual void setCoreStatus(CoreStatus status) = 0;
    // The application's lifecycle state is "resumed" (in the foreground).
    [[nodiscard]] virtual bool isForeground() const = 0;

    // A transient notice through the global state (nothing when the text is
    // empty or no view is mounted).
    virtual void showNotifier(const std::string& message) = 0;
    // A notice shown at the core manager's place in the UI.
    virtual void showNotice(const std::string& message) = 0;

    virtual void setDelay(const Delay& delay) = 0;
    // Debounced (600 ms) refetch of the groups into the groups holder.
    virtual void updateGroupsDebounce() = 0;
    // Replaces the provider of that name; nothing when absent or unknown.
    virtual void setProvider(const std::optional<ExternalProvider>& provider) = 0;
    // Appends to the request list (a bounded list, copied, never changed in place).
    virtual void addRequest(const TrackerInfo& request) = 0;

    virtual void fullSetup() = 0;
    // Debounced (600 ms) push of the live core settings.
    virtual void updateConfigDebounce() = 0;
    // Runs the task after the next frame has been drawn.
    virtual void afterNextFrame(std::function<void()> task) = 0;

    // Watches; each tells the previous and the new value when the holder
    // changes. The openLogs watch fires once at once with the current value.
    virtual WatchHandle watchCurrentProfileId(
        std::function<void(std::optional<std::int64_t> previous, std::optional<std::int64_t> next)> onChange) = 0;
    virtual WatchHandle watchUpdateParams(
        std::function<void(const std::optional<UpdateParams>& previous, const UpdateParams& next)> onChange) = 0;
    virtual WatchHandle watchOpenLogs(std::function<void(bool openLogs)> onChange) = 0;
};

}  // namespace tessarin
