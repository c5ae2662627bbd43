/*
 * Forwards the core listener's calls to the run's state container: the status is read and written
 * through one provider, while delays, requests, setup and config pushes go to the holders that
 * handle them. Both notice calls end in the global state's notifier, and deferred work goes to the
 * frame tasks. The watch calls register container listeners and hand back a handle. Nothing is
 * cached here, so a read asks the container anew.
 */
#include "app/core_app_state.h"

#include "common/error_sink.h"
#include "platform/frame_tasks.h"
#include "providers/actions/proxies_action.h"
#include "providers/actions/setup_action.h"
#include "providers/derived/run_derived.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"

#include <QGuiApplication>

namespace tessarin {

namespace {

// Moves the subscription into shared ownership, so it lives until the last copy of the handle is
// gone.
WatchHandle handleOf(Subscription subscription) { return std::make_shared<Subscription>(std::move(subscription)); }

}  // namespace

ContainerCoreAppState::ContainerCoreAppState(StateContainer& container, FrameTasks& frames)
    : container_(container), frames_(frames) {}

CoreStatus ContainerCoreAppState::coreStatus() const { return container_.read(coreStatusProvider); }

void ContainerCoreAppState::setCoreStatus(CoreStatus status) { container_.holder(coreStatusProvider).setState(status); }

bool ContainerCoreAppState::isForeground() const {
    // A window that is visible but has no focus counts as background too: Qt reports it as
    // inactive, not active.
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ContainerCoreAppState::showNotifier(const std::string& message) { globalState().showNotifier(message); }

// The core manager's place in the window is the window's notice queue.
void ContainerCoreAppState::showNotice(const std::string& message) { globalState().showNotifier(message); }

void ContainerCoreAppState::setDelay(const Delay& delay) { container_.holder(delayDataSourceProvider).setDelay(delay); }

void ContainerCoreAppState::updateGroupsDebounce() { container_.holder(proxiesActionProvider).updateGroupsDebounce(); }

void ContainerCoreAppState::setProvider(const std::optional<ExternalProvider>& provider) {
    container_.holder(providersProvider).setProvider(provider);
}

void ContainerCoreAppState::addRequest(const TrackerInfo& request) {
    container_.holder(requestsProvider).addRequest(request);
}

void ContainerCoreAppState::fullSetup() { container_.holder(setupActionProvider).fullSetup(); }

void ContainerCoreAppState::updateConfigDebounce() {
    QFuture<void> pushed = container_.holder(setupActionProvider).updateConfigDebounce();
    // The port returns nothing, so a failed push would go unnoticed. Taking the future itself lets
    // this run on failure too, and waitForFinished() rethrows the error inside guarded().
    pushed.then(QCoreApplication::instance(), [](QFuture<void> done) {
        guarded("updateConfigDebounce", [&] { done.waitForFinished(); });
    });
}

void ContainerCoreAppState::afterNextFrame(std::function<void()> task) { frames_.afterNextFrame(std::move(task)); }

WatchHandle ContainerCoreAppState::watchCurrentProfileId(
    std::function<void(std::optional<std::int64_t> previous, std::optional<std::int64_t> next)> onChange) {
    return handleOf(container_.listen(currentProfileIdProvider,
                                      [onChange](const std::optional<std::optional<std::int64_t>>& previous,
                                                 const std::optional<std::int64_t>& next) {
                                          // The outer optional is empty when there was no earlier
                                          // value, the inner one when no profile was current; both
                                          // arrive as an empty previous, while a stored 7 arrives
                                          // as 7.
                                          onChange(previous ? *previous : std::nullopt, next);
                                      }));
}

WatchHandle ContainerCoreAppState::watchUpdateParams(
    std::function<void(const std::optional<UpdateParams>& previous, const UpdateParams& next)> onChange) {
    return handleOf(container_.listen(updateParamsProvider, std::move(onChange)));
}

WatchHandle ContainerCoreAppState::watchOpenLogs(std::function<void(bool openLogs)> onChange) {
    // Narrowed to one field, and asked to fire at registration, so onChange must be usable before
    // the handle is returned.
    return handleOf(container_.listen(
        select(appSettingProvider, [](const AppSettingProps& s) { return s.openLogs; }),
        [onChange](const std::optional<bool>&, bool next) { onChange(next); }, Fire::immediately));
}

}  // namespace tessarin
