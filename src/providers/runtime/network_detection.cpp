/*
 * Looks up the public address and publishes a loading, found or no-result state. startCheck
 * debounces into checkIp, which opens a numbered session with its own cancel token. The reply and
 * the timeout timer both compare that number before writing, so a superseded check cannot
 * overwrite a newer one. Disposal resets the session as well, which makes anything still in flight
 * stale.
 */
#include "providers/runtime/network_detection.h"

#include "common/print.h"
#include "providers/app_services.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/view_holders.h"

#include <QCoreApplication>

namespace tessarin {

NetworkDetectionState NetworkDetection::build() {
    services_ = ref().read(servicesProvider);
    ref().onDispose([this] { resetCheckSession(nullptr); });
    return NetworkDetectionState{true, std::nullopt};
}

void NetworkDetection::startCheck() {
    services_->debouncerOrGlobal().call(
        FunctionTag::checkIp,
        [this, token = ref().mountToken()] {
            if (token.mounted()) checkIp();
        },
        kDebounce);
}

void NetworkDetection::checkIp() {
    if (!ref().read(initProvider)) return;
    const bool running = ref().read(isStartProvider);
    // Stopped, and the last check was stopped too and found an address:
    // the direct route's address cannot have changed by starting nothing.
    if (!running && previousRun_ == false && state().ipInfo) return;
    if (!services_->checkIp) return;

    auto token = std::make_shared<CancelToken>();
    // Opening the session first cancels the older lookup and its timer before the state returns to
    // loading.
    const std::int64_t number = resetCheckSession(token);
    CommonPrint::log("checkIp start", LogLevel::info);
    setState(NetworkDetectionState{true, std::nullopt});
    previousRun_ = running;
    services_->checkIp(token).then(
        QCoreApplication::instance(), [this, mount = ref().mountToken(), number, token](const Result<IpInfo>& result) {
            CommonPrint::log("checkIp res: " + toString(result), LogLevel::info);
            if (!mount.mounted() || number != checkNumber_ || cancelToken_ != token) return;
            if (!result.data) {
                delayTimeoutDisplay(number);
                return;
            }
            setState(NetworkDetectionState{false, result.data});
        });
}

void NetworkDetection::delayTimeoutDisplay(std::int64_t checkNumber) {
    cancelTimeoutTimer();
    Scheduler& scheduler = services_->schedulerOrUi();
    timeoutTimer_ = scheduler.schedule(kTimeoutDisplayDelay, [this, mount = ref().mountToken(), checkNumber] {
        if (!mount.mounted()) return;
        // The timer has fired, so its id is dropped even when the check is stale; otherwise a
        // later cancelTimeoutTimer would cancel a spent id.
        timeoutTimer_.reset();
        if (checkNumber != checkNumber_ || state().ipInfo) return;
        setState(NetworkDetectionState{false, std::nullopt});
    });
}

void NetworkDetection::cancelTimeoutTimer() {
    if (!timeoutTimer_) return;
    services_->schedulerOrUi().cancel(*timeoutTimer_);
    timeoutTimer_.reset();
}

std::int64_t NetworkDetection::resetCheckSession(std::shared_ptr<CancelToken> token) {
    cancelTimeoutTimer();
    ++checkNumber_;
    // The new token and number are in place before the old token is cancelled, so a reply set off
    // by the cancelling already counts as stale.
    auto replaced = std::exchange(cancelToken_, std::move(token));
    if (replaced) replaced->cancel();
    return checkNumber_;
}

}  // namespace tessarin
