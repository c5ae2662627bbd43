/*
 * Carries the core's events into the application state, and changes of that state back to the
 * core. The constructor registers for events and sets three watches, on the profile, the update
 * parameters and the log switch; the destructor undoes this and cancels the delayed refreshes.
 * Delay results and loaded providers both end in a group refresh, each under its own debounce tag.
 * Provider loading and the shutdown after a crash wait on the core, so they run as detached
 * coroutines.
 */
#include "core/core_listener.h"

#include "common/async_flow.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/print.h"
#include "core/core_controller.h"

#include <QPointer>

namespace tessarin {
namespace {

std::string boolText(bool value) {
    return value ? "true" : "false";
}

}  // namespace

CoreListenerCalls CoreListenerCalls::of(CoreController& controller) {
    // The calls may outlive the controller (a queued event, a frame task):
    // once it is gone they do nothing and answer as a core that is away.
    const QPointer<CoreController> guarded(&controller);
    CoreListenerCalls calls;
    calls.getExternalProvider = [guarded](const std::string& name) {
        // An empty answer, not a failed one, so loadProvider() takes its normal path with no
        // provider.
        if (!guarded) return QtFuture::makeReadyFuture(std::optional<ExternalProvider>{});
        return guarded->getExternalProvider(name);
    };
    calls.shutdown = [guarded](bool isUser) {
        if (!guarded) return QtFuture::makeReadyFuture(false);
        return guarded->shutdown(isUser);
    };
    calls.startLog = [guarded] {
        if (guarded) guarded->startLog();
    };
    calls.stopLog = [guarded] {
        if (guarded) guarded->stopLog();
    };
    return calls;
}

CoreListener::CoreListener(CoreEventManager& events, CoreAppState& state, CoreListenerCalls calls,
                           Debouncer& debouncer, QObject* parent)
    : QObject(parent), events_(events), state_(state), calls_(std::move(calls)), debouncer_(debouncer) {
    events_.addListener(this);
    watches_.push_back(state_.watchCurrentProfileId(
        [this](std::optional<std::int64_t> previous, std::optional<std::int64_t> next) {
            // Going from no profile to profile 3 runs the set-up; a report of 3 after 3 does not.
            if (previous == next) return;
            // The frame may come after this listener is gone.
            state_.afterNextFrame([self = QPointer<CoreListener>(this)] {
                if (self) self->state_.fullSetup();
            });
        }));
    watches_.push_back(state_.watchUpdateParams(
        [this](const std::optional<UpdateParams>& previous, const UpdateParams& next) {
            onUpdateParams(previous, next);
        }));
    watches_.push_back(state_.watchOpenLogs([this](bool openLogs) {
        if (openLogs) {
            calls_.startLog();
        } else {
            calls_.stopLog();
        }
    }));
}

CoreListener::~CoreListener() {
    // The watches and the delayed refreshes capture this object directly, so all of them must go
    // before its members do. A refresh still waiting is dropped, not run.
    events_.removeListener(this);
    watches_.clear();
    debouncer_.cancel(FunctionTag::updateDelay);
    debouncer_.cancel(FunctionTag::loadedProvider);
}

void CoreListener::onLog(const Log& log) {
    // Core lines are not added to the in-app log list; errors are shown.
    if (log.logLevel == LogLevel::error) state_.showNotifier(log.payload);
}

void CoreListener::onDelay(const Delay& delay) {
    // Stored at once; only the refresh is delayed. A burst of 100 results makes 100 setDelay()
    // calls but one refresh.
    state_.setDelay(delay);
    debouncer_.call(FunctionTag::updateDelay, [this] { state_.updateGroupsDebounce(); }, kRefreshDebounce);
}

void CoreListener::onRequest(const TrackerInfo& request) {
    state_.addRequest(request);
}

void CoreListener::onLoaded(const std::string& providerName) {
    detach(loadProvider(providerName), "CoreListener::onLoaded");
}

// Takes the name by value, since the coroutine can outlive the event that the caller's reference
// points into.
QCoro::Task<void> CoreListener::loadProvider(std::string providerName) {
    const LifetimeGuard alive(this);
    std::optional<ExternalProvider> provider;
    std::exception_ptr failure;
    try {
        provider = co_await alive(calls_.getExternalProvider(providerName));
    } catch (const FlowCancelled&) {
        throw;
    } catch (...) {
        // Kept and rethrown inside guarded() below, so a failed request and a failed state change
        // are reported in the same place.
        failure = std::current_exception();
    }
    guarded("CoreListener::onLoaded", [&] {
        if (failure) std::rethrow_exception(failure);
        state_.setProvider(provider);
        debouncer_.call(FunctionTag::loadedProvider, [this] { state_.updateGroupsDebounce(); }, kRefreshDebounce);
    });
}

void CoreListener::onCrash(const std::string& message) {
    diagnosticLog().error("Core", "crash message=" + message);
    // The shutdown below can drop the connection, which sends another crash event. The status is
    // set to disconnected first, so that event is logged above and stops here instead of starting
    // a second shutdown.
    if (state_.coreStatus() != CoreStatus::connected) return;
    state_.setCoreStatus(CoreStatus::disconnected);
    if (state_.isForeground()) state_.showNotice(message);
    detach(shutdownAfterCrash(), "CoreListener::onCrash");
}

QCoro::Task<void> CoreListener::shutdownAfterCrash() {
    const LifetimeGuard alive(this);
    QFuture<bool> done = calls_.shutdown(false);
    co_await alive(settled(done));
    // The future has ended by now, so this does not block; it is called because it rethrows a
    // stored exception, here inside guarded().
    guarded("CoreListener::onCrash shutdown", [&] { done.waitForFinished(); });
}

void CoreListener::onUpdateParams(const std::optional<UpdateParams>& previous, const UpdateParams& next) {
    // The first report has no previous value, so it passes and applies the settings.
    if (previous && *previous == next) return;
    const std::string previousMode = previous ? std::string(enumText(previous->mode)) : std::string();
    const std::string nextMode(enumText(next.mode));
    const std::string previousTun =
        previous ? boolText(previous->tun.enable) + "/" + std::string(enumText(previous->tun.stack)) : "null/null";
    // Both sides are built the same way for the log. A first report shows an empty old mode,
    // "null/null" for tun and "null" for the port.
    const std::string nextTun = boolText(next.tun.enable) + "/" + std::string(enumText(next.tun.stack));
    const std::string previousPort = previous ? std::to_string(previous->mixedPort) : "null";
    if (kDeveloperLines)
        CommonPrint::log("[GlobalModeDebug] updateParamsProvider changed: mode=" + previousMode + "->" + nextMode +
                         " tun=" + previousTun + "->" + nextTun + " mixedPort=" + previousPort + "->" +
                         std::to_string(next.mixedPort));
    // Written whether or not developer lines are on. It leaves out the port, so a change from 7890
    // to 7891 alone shows equal values on both sides here.
    diagnosticLog().info("TunSwitch", "update params tun=" + previousTun + "->" + nextTun + " mode=" + previousMode +
                                          "->" + nextMode);
    state_.updateConfigDebounce();
}

}  // namespace tessarin
