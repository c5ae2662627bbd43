/*
 * Carries out small user and timer actions by reading state from the container, calling the core
 * or the setup action and writing the outcome back into state holders. Toggling and traffic
 * sampling are asynchronous; mode and run time change at once. The one piece of own state is a
 * flag that keeps traffic samples from overlapping.
 */
#include "providers/actions/common_action.h"

#include "common/error_sink.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"

#include <QPointer>

#include <array>
#include <memory>

namespace tessarin {

namespace {

constexpr std::array<Mode, 3> kModeCycle{Mode::rule, Mode::global, Mode::direct};

}  // namespace

void CommonAction::updateStart() {
    const bool started = ref().read(isStartProvider);
    // A throw from the call itself becomes a failed future, so it reaches the same error sink as a
    // later failure.
    QFuture<void> toggling = guardedStart([&] { return ref().holder(setupActionProvider).updateStatus(!started); });
    // Nobody awaits the toggle: its error goes to the error sink.
    toggling.then(QtFuture::Launch::Sync, [](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            ErrorSink::reportAndShow(std::current_exception(), "CommonAction.updateStart");
        }
    });
}

void CommonAction::updateMode() {
    ref().holder(patchClashConfigProvider).update([](const PatchClashConfig& config) {
        for (std::size_t i = 0; i < kModeCycle.size(); ++i) {
            if (kModeCycle[i] != config.mode) continue;
            PatchClashConfig next = config;
            // The remainder wraps the end round: direct is at index 2, and (2 + 1) % 3 = 0 gives
            // rule.
            next.mode = kModeCycle[(i + 1) % kModeCycle.size()];
            return next;
        }
        // A mode outside the cycle leaves the configuration as it was.
        return config;
    });
}

void CommonAction::updateRunTime() {
    const std::optional<std::int64_t> start = ref().holder(setupActionProvider).startTimeMs();
    auto& runTime = ref().holder(runTimeProvider);
    if (!start) {
        runTime.setState(std::nullopt);
        return;
    }
    // With a start at 60,000 and the clock at 65,000 the run time is 5,000 ms. The clock must be
    // the one the start time was taken from.
    runTime.setState(ref().read(servicesProvider)->schedulerOrUi().nowMs() - *start);
}

QFuture<void> CommonAction::updateTraffic() {
    // A slow core would otherwise pile up one request pair per tick.
    if (trafficInFlight_) return readyVoid();
    trafficInFlight_ = true;
    // Read once, so the current and the total figure of a sample count the same traffic even if
    // the setting changes between the requests.
    const bool onlyProxy = ref().read(appSettingProvider).onlyStatisticsProxy;
    StateContainer& here = ref().container();
    // The container can be destroyed while the core works; the pointer then turns null and the
    // holders are left alone.
    QPointer<StateContainer> container(&here);
    CoreOperations* core = &AppServices::need(ref().read(servicesProvider)->core, "core");
    auto token = ref().mountToken();
    // The total is asked for only after the current figure has arrived, so one sample has one
    // request open at a time.
    QFuture<void> sample = chain(&here, guardedStart([&] { return core->getTraffic(onlyProxy); }),
                                 [container, core, onlyProxy](Traffic traffic) {
                                     if (container) container->holder(trafficsProvider).addTraffic(traffic);
                                     return core->getTotalTraffic(onlyProxy);
                                 })
                             .then(&here, [container](QFuture<Traffic> done) {
                                 Traffic total = done.result();
                                 if (container) container->holder(totalTrafficProvider).setState(total);
                             });
    return sample.then(QtFuture::Launch::Sync, [this, token](QFuture<void> done) {
        // Cleared before the wait below, which rethrows a failed sample's error; in the other
        // order one failure would block later samples. The token guards against writing to an
        // action that is gone.
        if (token.mounted()) trafficInFlight_ = false;
        done.waitForFinished();
    });
}

QFuture<void> CommonAction::autoCheckUpdate() {
    if (!ref().read(appSettingProvider).autoCheckUpdate) return readyVoid();
    auto services = ref().read(servicesProvider);
    // The check is an optional hook; without one the call is finished at once.
    if (!services->checkForUpdate) return readyVoid();
    return services->checkForUpdate();
}

}  // namespace tessarin
