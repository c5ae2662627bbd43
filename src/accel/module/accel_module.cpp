/*
 * Fetches the remote configuration for start-up and for the update check, and adapts measured
 * delays to the int-based display calculation. Both fetching methods first reduce the fetch to a
 * future without a value, because the document is read from AppConfigService afterwards. They
 * differ in patience: init gives up waiting after its limit, while checkForUpdate waits until the
 * fetch has ended.
 */
#include "accel/module/accel_module.h"

#include "accel/config/app_config_service.h"
#include "accel/module/displayed_delay.h"
#include "providers/actions/async_chain.h"

#include <QCoreApplication>
#include <QPromise>

#include <limits>
#include <memory>

namespace tessarin {

QFuture<bool> boundedWait(QFuture<void> work, Scheduler& scheduler, std::chrono::milliseconds limit) {
    // Shared by the timer and the work's continuation, so it lives until both have let go of it.
    struct State {
        QPromise<bool> promise;
        bool open = true;
        Scheduler::TimerId timer = 0;
    };
    auto state = std::make_shared<State>();
    state->promise.start();
    auto settle = [state](bool ended) {
        // The first end wins. Work ending after 1 s of a 3 s limit cancels the timer and answers
        // true; if the limit passes first the answer is false, and the later end of the work finds
        // open cleared and changes nothing.
        if (!state->open) return;
        state->open = false;
        state->promise.addResult(ended);
        state->promise.finish();
    };
    state->timer = scheduler.schedule(limit, [settle] { settle(false); });
    // On the loop the timers run on, so the two ends never race.
    work.then(QCoreApplication::instance(), [settle, state, &scheduler](QFuture<void>) {
        if (state->open) scheduler.cancel(state->timer);
        settle(true);
    });
    return state->promise.future();
}

QFuture<void> AccelModule::init(Scheduler& scheduler) {
    QFuture<void> fetch;
    try {
        fetch = AppConfigService::fetchConfig().then([](const std::optional<AppConfig>&) {});
    } catch (...) {
        // A fetch that throws before returning a future counts as finished, so the start goes on.
        return readyVoid();
    }
    return boundedWait(fetch, scheduler, kInitLimit).then([](bool) {});
}

QFuture<std::optional<UpdateCheckResult>> AccelModule::checkForUpdate(const std::string& installedVersion) {
    QFuture<void> fetch;
    try {
        fetch = AppConfigService::fetchConfig().then([](const std::optional<AppConfig>&) {});
    } catch (...) {
        fetch = readyVoid();
    }
    // Taking the future instead of its value makes this run after a failed fetch too; the stored
    // error is never read here.
    return fetch.then(QCoreApplication::instance(), [installedVersion](QFuture<void>) { return AppConfigService::checkForUpdate(installedVersion); });
}

std::optional<std::int64_t> AccelModule::getDisplayedDelay(std::optional<std::int64_t> delay,
                                                           const std::string& proxyName, const std::string& testUrl) {
    // Measured delays are milliseconds of one test; a figure beyond int is
    // shown as it is.
    if (!delay || *delay > std::numeric_limits<int>::max() || *delay < std::numeric_limits<int>::min()) return delay;
    // The range check above keeps this narrowing from changing the value.
    const std::optional<int> shown = tessarin::getDisplayedDelay(static_cast<int>(*delay), proxyName, testUrl);
    return shown ? std::optional<std::int64_t>(*shown) : std::nullopt;
}

}  // namespace tessarin
