/*
 * Implements the core listener's port over two borrowed objects, the state container and the frame
 * tasks. Calls that change or read state go through the container's providers or the global state,
 * and the watch calls return handles the caller has to keep for as long as it wants the changes.
 */
#pragma once

// The core listener's view of the running application: its holders and
// actions in the run's state container.

#include "core/app_state_port.h"

namespace tessarin {

class FrameTasks;
class StateContainer;

class ContainerCoreAppState final : public CoreAppState {
public:
    // Non-owning: both outlive the listener.
    ContainerCoreAppState(StateContainer& container, FrameTasks& frames);

    [[nodiscard]] CoreStatus coreStatus() const override;
    void setCoreStatus(CoreStatus status) override;
    [[nodiscard]] bool isForeground() const override;
    void showNotifier(const std::string& message) override;
    void showNotice(const std::string& message) override;
    void setDelay(const Delay& delay) override;
    void updateGroupsDebounce() override;
    void setProvider(const std::optional<ExternalProvider>& provider) override;
    void addRequest(const TrackerInfo& request) override;
    void fullSetup() override;
    void updateConfigDebounce() override;
    void afterNextFrame(std::function<void()> task) override;
    // An empty `previous` means either that there was no earlier value or that no profile was
    // current; the receiver cannot tell which.
    WatchHandle watchCurrentProfileId(
        std::function<void(std::optional<std::int64_t> previous, std::optional<std::int64_t> next)> onChange) override;
    WatchHandle watchUpdateParams(
        std::function<void(const std::optional<UpdateParams>& previous, const UpdateParams& next)> onChange) override;
    WatchHandle watchOpenLogs(std::function<void(bool openLogs)> onChange) override;

private:
    StateContainer& container_;
    FrameTasks& frames_;
};

}  // namespace tessarin
