#include "providers/actions/proxies_action.h"

#include "common/error_sink.h"
#include "providers/actions/async_chain.h"
#include "common/print.h"
#include "common/timing.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/settings/settings_holders.h"

#include <QPointer>

#include <stdexcept>

namespace tessarin {

namespace {

// The one place the core's group answer is taken apart.
QFuture<std::vector<Group>> groupsOf(QFuture<std::vector<Group>> answer) { return answer; }

}  // namespace

QFuture<void> ProxiesAction::updateGroups() {
    CommonPrint::log("updateGroups");
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    auto services = ref().read(servicesProvider);
    CoreOperations* core = services->core;
    std::function<QFuture<std::vector<Group>>()> task = [container, core]() -> QFuture<std::vector<Group>> {
        if (!container) throw std::runtime_error("the application state is gone");
        if (!core) throw std::logic_error("no core was handed to the state container");
        const AppSettingProps settings = container->read(appSettingProvider);
        const DelayMap delays = container->read(delayDataSourceProvider);
        const std::optional<Profile> profile = container->read(currentProfileProvider);
        const ProxiesSortType sortType = container->read(proxiesStyleSettingProvider).sortType;
        return groupsOf(core->getProxiesGroups(settings.testUrl, delays, profile ? profile->selectedMap : SelectedMap{},
                                               sortType));
    };
    std::function<QFuture<std::vector<Group>>()> guardedTask = [task] { return guardedStart(task); };
    return retry<std::vector<Group>>(
               guardedTask, [](const std::vector<Group>& groups) { return groups.empty(); }, 3,
               std::chrono::milliseconds(200), services->schedulerOrUi())
        .then(&here, [container](QFuture<std::vector<Group>> done) {
            std::vector<Group> groups;
            try {
                groups = done.result();
            } catch (...) {
                CommonPrint::log("updateGroups error: " + ErrorSink::describe(std::current_exception()));
            }
            if (container) container->holder(groupsProvider).setState(std::move(groups));
        });
}

void ProxiesAction::updateGroupsDebounce() {
    auto services = ref().read(servicesProvider);
    services->debouncerOrGlobal().call(FunctionTag::updateGroups, [this, token = ref().mountToken()] {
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

}  // namespace tessarin
