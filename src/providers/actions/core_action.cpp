#include "providers/actions/core_action.h"

#include "common/diagnostic_log.h"
#include "common/print.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/proxies_action.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"

#include <QPointer>
#include <QPromise>

#include <memory>

namespace tessarin {

namespace {

constexpr auto kCategory = "Core";

std::string word(bool value) { return value ? "true" : "false"; }

}  // namespace

QFuture<void> CoreAction::connectCore() {
    diagnosticLog().info(kCategory, "connect start");
    ref().holder(coreStatusProvider).setState(CoreStatus::connecting);
    auto services = ref().read(servicesProvider);
    CoreOperations& core = AppServices::need(services->core, "core");

    // Both the start and a 300 ms wait must be over.
    struct Both {
        QPromise<void> promise;
        int pending = 2;
        std::exception_ptr error;
        void settle() {
            if (--pending > 0) return;
            if (error) promise.setException(error);
            promise.finish();
        }
    };
    auto both = std::make_shared<Both>();
    both->promise.start();
    QFuture<void> done = both->promise.future();
    services->schedulerOrUi().schedule(kMinimumConnect, [both] { both->settle(); });
    guardedStart([&] { return core.preload(); })
        .then(&ref().container(), [both](QFuture<std::string> started) {
            try {
                started.waitForFinished();
            } catch (...) {
                both->error = std::current_exception();
            }
            both->settle();
        })
        .onCanceled([both] {
            both->error = std::make_exception_ptr(std::runtime_error("the core's start was cancelled"));
            both->settle();
        });
    QPointer<StateContainer> container(&ref().container());
    return chain(&ref().container(), done, [container] {
        if (container) container->holder(coreStatusProvider).setState(CoreStatus::connected);
        diagnosticLog().info(kCategory, "connected");
        return readyVoid();
    });
}

QFuture<void> CoreAction::initCore() {
    diagnosticLog().info(kCategory, "init start");
    CoreOperations* core = &AppServices::need(ref().read(servicesProvider)->core, "core");
    const std::int64_t version = ref().read(versionProvider);
    QPointer<StateContainer> container(&ref().container());
    return chain(&ref().container(), guardedStart([&] { return core->isInit(); }),
                 [container, core, version](bool initialised) -> QFuture<void> {
                     if (!container) return readyVoid();
                     if (initialised) {
                         diagnosticLog().info(kCategory, "already init update groups");
                         return container->holder(proxiesActionProvider).updateGroups();
                     }
                     return chain(container.data(), core->init(version), [version](bool result) {
                         CommonPrint::log("init result: " + word(result));
                         diagnosticLog().info(kCategory, "init result=" + word(result) +
                                                             " version=" + std::to_string(version));
                         return readyVoid();
                     });
                 });
}

QFuture<void> CoreAction::restartCore(bool startAfterRestart) {
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    if (restarting_) {
        // Wait for the running restart; it has brought the core up again, so
        // only a start still asked for is left to do.
        auto waiter = std::make_shared<QPromise<void>>();
        waiter->start();
        waiters_.push_back(waiter);
        return chain(&here, waiter->future(), [container, startAfterRestart]() -> QFuture<void> {
            if (!container || !startAfterRestart || container->read(isStartProvider)) return readyVoid();
            return container->holder(setupActionProvider).updateStatus(true, true);
        });
    }
    restarting_ = true;
    // A future has one continuation: callers get their own.
    auto result = std::make_shared<QPromise<void>>();
    result->start();
    guardedStart([&] { return runRestart(startAfterRestart); })
        .then(&here, [this, token = ref().mountToken(), result](QFuture<void> done) {
            if (token.mounted()) {
                restarting_ = false;
                auto waiting = std::move(waiters_);
                waiters_.clear();
                for (auto& waiter : waiting) waiter->finish();
            }
            try {
                done.waitForFinished();
            } catch (...) {
                result->setException(std::current_exception());
            }
            result->finish();
        });
    return result->future();
}

QFuture<void> CoreAction::runRestart(bool startAfterRestart) {
    diagnosticLog().info(kCategory, "restart start startAfterRestart=" + word(startAfterRestart));
    auto& status = ref().holder(coreStatusProvider);
    const bool isUser = status.state() != CoreStatus::disconnected;
    status.setState(CoreStatus::disconnected);
    CoreOperations* core = &AppServices::need(ref().read(servicesProvider)->core, "core");
    QPointer<StateContainer> container(&ref().container());
    auto token = ref().mountToken();
    QObject* context = &ref().container();
    QFuture<void> shutDown = chain(context, guardedStart([&] { return core->shutdown(isUser); }), [isUser](bool) {
        diagnosticLog().info(kCategory, "shutdown before restart done isUser=" + word(isUser));
        return readyVoid();
    });
    QFuture<void> connected = chain(context, shutDown, [this, token] {
        if (!token.mounted()) return readyVoid();
        return connectCore();
    });
    QFuture<void> initialised = chain(context, connected, [this, token] {
        if (!token.mounted()) return readyVoid();
        return initCore();
    });
    QFuture<void> resumed = chain(context, initialised, [container, startAfterRestart]() -> QFuture<void> {
        if (!container) return readyVoid();
        auto& setup = container->holder(setupActionProvider);
        if (!startAfterRestart && !container->read(isStartProvider)) {
            SetupAction::ApplyOptions options;
            options.force = true;
            return setup.applyProfile(options);
        }
        return setup.updateStatus(true, true);
    });
    return chain(context, resumed, [] {
        diagnosticLog().info(kCategory, "restart done");
        return readyVoid();
    });
}

QFuture<bool> CoreAction::tryStartCore() {
    if (AppServices::need(ref().read(servicesProvider)->core, "core").isCompleted()) return readyFuture(false);
    return chain(&ref().container(), restartCore(true), [] { return readyFuture(true); });
}

}  // namespace tessarin
