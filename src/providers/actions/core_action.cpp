/*
 * Brings the core up, initialises it and restarts it, as coroutines behind methods that return
 * futures. A restart runs shutdown, connect, init and then a profile apply or a proxy start, in
 * that order, while the shared core status follows along. One restart runs at a time: later
 * callers queue as waiters and are released when it ends. Awaits pass through a guard built from
 * the mount token, since the action may go away while a step is pending.
 */
#include "providers/actions/core_action.h"

#include "common/async_flow.h"
#include "common/diagnostic_log.h"
#include "common/print.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/proxies_action.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"

#include <QPromise>

#include <memory>
#include <stdexcept>
#include <utility>

namespace tessarin {

namespace {

constexpr auto kCategory = "Core";

std::string word(bool value) { return value ? "true" : "false"; }

}  // namespace

QFuture<void> CoreAction::connectCore() { return asFuture(connectFlow()); }

QCoro::Task<void> CoreAction::connectFlow() {
    const LifetimeGuard alive(ref().mountToken());
    diagnosticLog().info(kCategory, "connect start");
    ref().holder(coreStatusProvider).setState(CoreStatus::connecting);
    auto services = ref().read(servicesProvider);
    CoreOperations& core = AppServices::need(services->core, "core");
    // Both the start and a 300 ms wait must be over.
    QFuture<std::string> started = guardedStart([&] { return core.preload(); });
    co_await alive(after(services->schedulerOrUi(), kMinimumConnect));
    co_await alive(settled(started));
    // Qt marks a future with an exception as cancelled too. The wait rethrows such an exception;
    // only a plain cancel gets past it to the error below.
    if (started.isCanceled()) {
        started.waitForFinished();  // its failure
        throw std::runtime_error("the core's start was cancelled");
    }
    ref().holder(coreStatusProvider).setState(CoreStatus::connected);
    diagnosticLog().info(kCategory, "connected");
}

QFuture<void> CoreAction::initCore() { return asFuture(initFlow()); }

QCoro::Task<void> CoreAction::initFlow() {
    const LifetimeGuard alive(ref().mountToken());
    diagnosticLog().info(kCategory, "init start");
    CoreOperations& core = AppServices::need(ref().read(servicesProvider)->core, "core");
    // Taken before the first suspension, so the init uses the version as it was when the flow
    // began.
    const std::int64_t version = ref().read(versionProvider);
    const bool initialised = co_await alive(core.isInit());
    if (initialised) {
        diagnosticLog().info(kCategory, "already init update groups");
        // A core that is already initialised keeps its state; only the proxy groups are fetched
        // again.
        co_await alive(ref().holder(proxiesActionProvider).updateGroups());
        co_return;
    }
    // A false result is logged and doesn't fail the flow; callers see an error only when the call
    // throws.
    const bool result = co_await alive(core.init(version));
    CommonPrint::log("init result: " + word(result));
    diagnosticLog().info(kCategory, "init result=" + word(result) + " version=" + std::to_string(version));
}

QFuture<void> CoreAction::restartCore(bool startAfterRestart) { return asFuture(restartFlow(startAfterRestart)); }

QCoro::Task<void> CoreAction::restartFlow(bool startAfterRestart) {
    const LifetimeGuard alive(ref().mountToken());
    if (restarting_) {
        // Wait for the running restart; it has brought the core up again, so
        // only a start still asked for is left to do.
        auto waiter = std::make_shared<QPromise<void>>();
        waiter->start();
        // Queued before suspending, so the running restart finds this waiter when it empties the
        // list.
        waiters_.push_back(waiter);
        co_await alive(waiter->future());
        // The state is read after the wait: a caller wanting a start has nothing left to do if the
        // restart already left the proxy started.
        if (!startAfterRestart || ref().read(isStartProvider)) co_return;
        co_await alive(ref().holder(setupActionProvider).updateStatus(true, true));
        co_return;
    }
    restarting_ = true;
    std::exception_ptr failure;
    try {
        co_await runRestart(startAfterRestart);
    } catch (const FlowCancelled&) {
        // A cancelled step ends the restart too; the guard below decides
        // whether anything is left to release.
    } catch (const std::exception&) {
        // Kept for later, so that the flag is cleared and the waiters are released before the
        // error leaves.
        failure = std::current_exception();
    }
    // Must come before the members below are touched, because the action may have been unmounted
    // during the restart.
    alive.check();
    restarting_ = false;
    // The flag is cleared first and the list is swapped out, since a released waiter may resume at
    // once and call back into this action. The failure goes only to the caller that ran the
    // restart.
    for (auto& waiter : std::exchange(waiters_, {})) waiter->finish();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> CoreAction::runRestart(bool startAfterRestart) {
    const LifetimeGuard alive(ref().mountToken());
    diagnosticLog().info(kCategory, "restart start startAfterRestart=" + word(startAfterRestart));
    auto& status = ref().holder(coreStatusProvider);
    // Read before the next line overwrites it: true unless the core was already marked
    // disconnected.
    const bool isUser = status.state() != CoreStatus::disconnected;
    status.setState(CoreStatus::disconnected);
    CoreOperations& core = AppServices::need(ref().read(servicesProvider)->core, "core");
    co_await alive(core.shutdown(isUser));
    diagnosticLog().info(kCategory, "shutdown before restart done isUser=" + word(isUser));
    co_await alive(connectFlow());
    // Init asks the core questions, so it has to follow the connect that starts it.
    co_await alive(initFlow());
    auto& setup = ref().holder(setupActionProvider);
    // Only a stopped proxy with no start asked for gets the forced profile apply. A restart with
    // false while the proxy is started still starts it again on the new core.
    if (!startAfterRestart && !ref().read(isStartProvider)) {
        SetupAction::ApplyOptions options;
        options.force = true;
        co_await alive(setup.applyProfile(options));
    } else {
        co_await alive(setup.updateStatus(true, true));
    }
    diagnosticLog().info(kCategory, "restart done");
}

QFuture<bool> CoreAction::tryStartCore() {
    // False means the core was already complete and nothing was done; true comes only after a
    // successful restart, and a failed one passes its error on.
    if (AppServices::need(ref().read(servicesProvider)->core, "core").isCompleted()) return readyFuture(false);
    return chain(&ref().container(), restartCore(true), [] { return readyFuture(true); });
}

}  // namespace tessarin
