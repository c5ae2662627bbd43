/*
 * Carries group refreshes, proxy choices and provider updates between the user interface and the
 * core, and stores the outcome in the container. Picks made in a burst collect in a map until the
 * debounce fires, are then sent one by one, and are followed by a debounced group refresh. Answers
 * arrive later, so continuations check a container pointer or a mount token before they touch
 * state. The core pointer is kept raw across these calls and must outlive them.
 */
#include "providers/actions/proxies_action.h"

#include "common/error_sink.h"
#include "common/freed_memory.h"
#include "providers/actions/async_chain.h"
#include "common/print.h"
#include "common/timing.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/network_state.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>

#include <memory>

#include <stdexcept>

namespace tessarin {

namespace {
// Below this many proxies an answer frees too little to be worth a trim.
constexpr std::size_t kTrimAfterProxies = 2000;
}  // namespace

QFuture<void> ProxiesAction::updateGroups() {
    CommonPrint::log("updateGroups");
    StateContainer& here = ref().container();
    // A QPointer turns null when the container is destroyed, which the task and the continuation
    // test before they read or write.
    QPointer<StateContainer> container(&here);
    auto services = ref().read(servicesProvider);
    CoreOperations* core = services->core;
    // The answer arrives finished and shared: the UI thread only swaps it in.
    std::function<QFuture<SharedGroups>()> task = [container, core]() -> QFuture<SharedGroups> {
        // The task runs once per try and reads the settings, delays and profile afresh, so a retry
        // uses the values of that moment. Both throws end up as a logged error and an empty list,
        // not as a failure for the caller.
        if (!container) throw std::runtime_error("the application state is gone");
        if (!core) throw std::logic_error("no core was handed to the state container");
        const AppSettingProps settings = container->read(appSettingProvider);
        const DelayMap delays = container->read(delayDataSourceProvider);
        const std::optional<Profile> profile = container->read(currentProfileProvider);
        const ProxiesSortType sortType = container->read(proxiesStyleSettingProvider).sortType;
        return core->getProxiesGroups(settings.testUrl, delays, profile ? profile->selectedMap : SelectedMap{},
                                      sortType);
    };
    std::function<QFuture<SharedGroups>()> guardedTask = [task] { return guardedStart(task); };
    return retry<SharedGroups>(
               guardedTask, [](const SharedGroups& groups) { return !groups || groups->empty(); }, 3,
               std::chrono::milliseconds(200), services->schedulerOrUi())
        .then(&here, [container](QFuture<SharedGroups> done) {
            // Stays empty when the fetch failed and is stored all the same, so groups from an
            // earlier fetch do not remain on show.
            GroupList groups;
            try {
                groups = done.result();
            } catch (...) {
                CommonPrint::log("updateGroups error: " + ErrorSink::describe(std::current_exception()));
            }
            // Takes the largest group, not the sum: groups of 1500 and 1800 proxies give 1800 and
            // no trim, while a single group of 2000 reaches the limit. It is measured before the
            // list is moved into the holder.
            std::size_t proxies = 0;
            for (const auto& group : groups)
                if (group.all.table()) proxies = std::max(proxies, group.all.table()->size());
            if (container) container->holder(groupsProvider).setState(std::move(groups));
            // The decode of a big answer and the groups it replaced leave
            // megabytes free in the arenas.
            if (proxies >= kTrimAfterProxies) trimFreedMemoryWhenIdle();
        });
}

void ProxiesAction::updateGroupsDebounce() {
    auto services = ref().read(servicesProvider);
    services->debouncerOrGlobal().call(FunctionTag::updateGroups, [this, token = ref().mountToken()] {
        // The debouncer can fire after the notifier is gone, so the token is tested before the
        // call.
        if (token.mounted()) (void)updateGroups();
    });
}

void ProxiesAction::updateCurrentGroupName(const std::string& groupName) {
    const std::optional<Profile> profile = ref().read(currentProfileProvider);
    if (!profile || profile->currentGroupName == groupName) return;
    Profile changed = *profile;
    changed.currentGroupName = groupName;
    ref().holder(profilesProvider).put(std::move(changed));
}

void ProxiesAction::setDelay(const Delay& delay) { ref().holder(delayDataSourceProvider).setDelay(delay); }

// Runs in a fixed order: select the proxy, close or reset the connections, ask for the address
// check, finish the future. A failed selection is only reported and the rest still runs; a failure
// in the connection step is what fails the future.
QFuture<void> ProxiesAction::changeProxy(const std::string& groupName, const std::string& proxyName) {
    CoreOperations* core = &AppServices::need(ref().read(servicesProvider)->core, "core");
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto finish = [container, promise](std::exception_ptr error) {
        // Also after a refused or failed change: the route may have moved.
        if (container) container->holder(checkIpNumProvider).add();
        if (error) promise->setException(error);
        promise->finish();
    };
    guardedStart([&] { return core->changeProxy(ChangeProxyParams{groupName, proxyName}); })
        .then(&here, [container, core, finish](QFuture<std::string> changed) {
            try {
                (void)changed.result();  // the core's answer is not looked at
            } catch (...) {
                ErrorSink::report(std::current_exception(), "ProxiesAction.changeProxy");
            }
            // Read after the core has answered, so the setting of that moment counts. Without a
            // container it is false and the connections are reset.
            const bool close = container && container->read(appSettingProvider).closeConnections;
            guardedStart([&] { return close ? core->closeConnections() : core->resetConnections(); })
                .then(QCoreApplication::instance(), [finish](QFuture<void> done) {
                    std::exception_ptr error;
                    try {
                        done.waitForFinished();
                    } catch (...) {
                        error = std::current_exception();
                    }
                    finish(error);
                });
        });
    return result;
}

void ProxiesAction::changeProxyDebounce(const std::string& groupName, const std::string& proxyName) {
    // Picking X and then Y in group A and Z in group B leaves A to Y and B to Z, so two changes
    // are sent.
    pendingChanges_[groupName] = proxyName;
    auto services = ref().read(servicesProvider);
    services->debouncerOrGlobal().call(FunctionTag::changeProxy, [this, token = ref().mountToken()] {
        if (!token.mounted()) return;
        // The refresh is requested only after the last change has been answered, so that the
        // fetched groups can show the new choices. It is requested after an error too.
        sendPendingChanges().then(QCoreApplication::instance(), [this, token](QFuture<void> sent) {
            try {
                sent.waitForFinished();
            } catch (...) {
                ErrorSink::report(std::current_exception(), "ProxiesAction.changeProxyDebounce");
            }
            if (token.mounted()) updateGroupsDebounce();
        });
    });
}

// The pending map is taken and emptied in one step at the start. Picks made while these changes
// are being sent go into the emptied map and wait for the next debounce.
QFuture<void> ProxiesAction::sendPendingChanges() {
    // One after the other, in group-name order, each awaited.
    auto changes = std::make_shared<std::map<std::string, std::string>>(std::exchange(pendingChanges_, {}));
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    auto next = std::make_shared<std::function<void()>>();
    // The function stored in next captures only a weak pointer to itself; a strong one would make
    // it own itself and never be freed.
    std::weak_ptr<std::function<void()>> weakNext = next;
    *next = [this, token = ref().mountToken(), changes, promise, weakNext] {
        // Also ends the chain when the notifier is gone: the remaining changes are dropped and the
        // future finishes without an error.
        if (changes->empty() || !token.mounted()) {
            promise->finish();
            return;
        }
        // Copies the pair, because the entry is erased before its names are used.
        auto [group, proxy] = *changes->begin();
        changes->erase(changes->begin());
        // The strong pointer goes into the continuation and keeps the function alive until the
        // change is answered. For the first call the local variable below still holds it.
        auto self = weakNext.lock();
        changeProxy(group, proxy).then(QCoreApplication::instance(), [self](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (...) {
                ErrorSink::report(std::current_exception(), "ProxiesAction.changeProxy");
            }
            // Reached after a failed change as well, so one group's error does not hold back the
            // others.
            if (self) (*self)();
        });
    };
    // The chain keeps itself alive through each continuation's copy.
    (*next)();
    return result;
}

void ProxiesAction::updateCurrentUnfoldSet(const OrderedSet<std::string>& unfoldSet) {
    const std::optional<Profile> profile = ref().read(currentProfileProvider);
    if (!profile) return;
    Profile changed = *profile;
    changed.unfoldSet = unfoldSet;
    ref().holder(profilesProvider).put(std::move(changed));
}

// Has the core refresh the provider and, if that gave no message, fetches the provider again and
// stores it. A message from the core is a normal result, while an exception fails the future.
QFuture<std::string> ProxiesAction::updateProvider(const ExternalProvider& provider) {
    CoreOperations* core = &AppServices::need(ref().read(servicesProvider)->core, "core");
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    // Copied because the continuations run after this call has returned, when the caller's
    // provider may no longer exist.
    const std::string name = provider.name;
    const std::string key = provider.updatingKey();
    // The Sync chip watches this flag; settle clears it on every path.
    here.holder(isUpdatingProvider(key)).setState(true);
    auto promise = std::make_shared<QPromise<std::string>>();
    promise->start();
    QFuture<std::string> result = promise->future();
    // Called once on each path. It clears the flag first and finishes the promise last, so whoever
    // waits on the result finds the flag already false.
    auto settle = [container, key, promise](std::optional<std::string> answer, std::exception_ptr error) {
        if (container) container->holder(isUpdatingProvider(key)).setState(false);
        if (error) promise->setException(error);
        else promise->addResult(answer.value_or(std::string()));
        promise->finish();
    };
    guardedStart([&] { return core->updateExternalProvider(name); })
        .then(&here, [container, core, name, settle](QFuture<std::string> updated) {
            std::string message;
            try {
                message = updated.result();
            } catch (...) {
                settle(std::nullopt, std::current_exception());
                return;
            }
            if (!message.empty()) {
                // The refresh was refused, so the provider is not fetched and its stored entry
                // stays as it was.
                settle(message, nullptr);
                return;
            }
            guardedStart([&] { return core->getExternalProvider(name); })
                .then(QCoreApplication::instance(),
                      [container, settle](QFuture<std::optional<ExternalProvider>> fetched) {
                          try {
                              const std::optional<ExternalProvider> fresh = fetched.result();
                              // Without a container the fetched provider is dropped, yet the
                              // caller still gets its answer.
                              if (container) container->holder(providersProvider).setProvider(fresh);
                          } catch (...) {
                              settle(std::nullopt, std::current_exception());
                              return;
                          }
                          // Kept outside the try, so that settle cannot be called a second time by
                          // the handler above.
                          settle(std::string(), nullptr);
                      });
        });
    return result;
}

}  // namespace tessarin
