// The core listener's view of the run's state container: what it writes
// lands in the holders, and its watches tell previous and next values.
#include "app/core_app_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"
#include "support/fake_services.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace tessarin {
namespace {

TEST(ContainerCoreAppState, WritesReachTheHoldersAndWatchesTellEachChange) {
    StateContainer container;
    test::ManualFrameTasks frames;
    ContainerCoreAppState state(container, frames);
    // The listener keeps the holders it reads alive, as the running root does.
    auto keepStatus = container.listen(coreStatusProvider, [](const auto&, const auto&) {});
    auto keepRequests = container.listen(requestsProvider, [](const auto&, const auto&) {});

    state.setCoreStatus(CoreStatus::connected);
    EXPECT_EQ(state.coreStatus(), CoreStatus::connected);
    EXPECT_EQ(container.read(coreStatusProvider), CoreStatus::connected);

    state.addRequest(TrackerInfo{});
    state.addRequest(TrackerInfo{});
    EXPECT_EQ(container.read(requestsProvider).size(), 2u);

    std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> ids;
    WatchHandle idWatch = state.watchCurrentProfileId(
        [&](std::optional<std::int64_t> previous, std::optional<std::int64_t> next) { ids.emplace_back(previous, next); });
    container.holder(currentProfileIdProvider).setState(3);
    container.holder(currentProfileIdProvider).setState(std::nullopt);
    using Pair = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    EXPECT_EQ(ids, (std::vector<Pair>{{std::nullopt, 3}, {3, std::nullopt}}));

    // The log switch is told at once, then on each change.
    std::vector<bool> openLogs;
    WatchHandle logWatch = state.watchOpenLogs([&](bool on) { openLogs.push_back(on); });
    container.holder(appSettingProvider).update([](AppSettingProps p) {
        p.openLogs = true;
        return p;
    });
    container.holder(appSettingProvider).update([](AppSettingProps p) {
        p.locale = "en";  // another field: no call
        return p;
    });
    EXPECT_EQ(openLogs, (std::vector<bool>{false, true}));

    // A dropped handle ends its watch.
    idWatch.reset();
    container.holder(currentProfileIdProvider).setState(4);
    EXPECT_EQ(ids.size(), 2u);

    bool ran = false;
    state.afterNextFrame([&] { ran = true; });
    EXPECT_FALSE(ran);
    frames.frame();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tessarin
