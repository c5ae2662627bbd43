/*
 * Binds the steps of the logout clean-up to the application's holders and services. Nothing is
 * read while the ports are built: each lambda looks up its holder or service when its step runs,
 * and those that need the container keep a reference to it.
 */
#include "accel/module/full_logout_ports.h"

#include "accel/subscription/subscription_ports.h"
#include "common/app_path.h"
#include "common/print.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"

#include <stdexcept>

namespace tessarin {
namespace {

// The capacity given to the fresh log and request lists that replace the old ones on logout.
constexpr std::size_t kListCapacity = 500;

}  // namespace

FullLogout::Ports applicationLogoutPorts(StateContainer& container) {
    FullLogout::Ports p;
    p.stop = [&container] { return container.holder(setupActionProvider).handleStop(); };
    p.resetTraffic = [&container] {
        CoreOperations* core = container.read(servicesProvider)->core;
        // The throw is caught by the clean-up's step wrapper, which logs it and goes on to clear
        // the local traffic figures.
        if (!core) throw std::logic_error("no core handed in");
        core->resetTraffic();
    };
    p.clearTraffic = [&container] {
        container.holder(trafficsProvider).clear();
        container.holder(totalTrafficProvider).setState(Traffic{});
        // No value stands for "not running", which differs from a run time of zero.
        container.holder(runTimeProvider).setState(std::nullopt);
    };
    p.profiles = [&container] { return container.read(profilesProvider); };
    // The future is handed on as it is, because the clean-up removes the profile's file only after
    // this one succeeds.
    p.deleteRow = [&container](std::int64_t id) { return container.holder(profilesProvider).del(id); };
    p.profilePath = [](std::int64_t id) { return appPath().getProfilePath(id); };
    p.clearRuntime = [&container] {
        // The selection is cleared along with the groups and delays, so none of them still refers
        // to a deleted profile.
        container.holder(currentProfileIdProvider).setState(std::nullopt);
        container.holder(groupsProvider).setState({});
        container.holder(delayDataSourceProvider).setState({});
        container.holder(logsProvider).setState(FixedList<Log>(kListCapacity));
        container.holder(requestsProvider).setState(FixedList<TrackerInfo>(kListCapacity));
        // The next login's import starts a profile of its own.
        (void)forgetSubscriptionProfile();
    };
    p.log = [](LogLevel level, const std::string& line) { commonPrint(line, level); };
    return p;
}

}  // namespace tessarin
