// The proxies page's state with a large subscription live: 20,000 proxies in
// 500 groups, global mode, the list state with an empty and a "tok" search,
// and one delay entry per card. Times one delay result and one re-sorted
// group list as they reach the holders; both should stay far below a frame.
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tessarin;

// Measures how a single change to a source holder spreads through the providers derived from it.
// LivePage generates the groups, puts them in a container and subscribes to the derived entries,
// and each benchmark then writes to one holder in a loop. The subscribers do nothing, so the cost
// measured is the state's own and no widget is involved.
constexpr int kGroups = 500;
constexpr int kPerGroup = 40;
const std::string kTestUrl = "https://www.gstatic.com/generate_204";

std::vector<Group> bigGroups() {
    std::vector<Group> groups;
    const char* cities[] = {"Tokyo", "Paris", "Berlin", "Austin"};
    for (int g = 0; g < kGroups; ++g) {
        Group group;
        group.name = "group-" + std::to_string(g);
        group.type = g % 3 == 0 ? GroupType::URLTest : GroupType::Selector;
        group.hidden = false;
        for (int p = 0; p < kPerGroup; ++p)
            group.all.push_back(Proxy{std::string(cities[p % 4]) + "-" + std::to_string(g * kPerGroup + p), "ss",
                                      std::nullopt});
        // The selected member varies by group and stays in range: group 41 selects index 1,
        // "Paris-1641".
        group.now = group.all[g % kPerGroup].name;
        groups.push_back(std::move(group));
    }
    return groups;
}

// A container with the page's holders live for the life of the fixture.
struct LivePage {
    LivePage() {
        PatchClashConfig patch;
        patch.mode = Mode::global;
        Profile profile;
        profile.id = 1;
        profile.label = "big";
        groups = bigGroups();
        container = std::make_unique<StateContainer>(std::vector<Override>{
            groupsProvider.overrideWithValue(groups), patchClashConfigProvider.overrideWithValue(patch),
            profilesProvider.overrideWithValue({profile}), currentProfileIdProvider.overrideWithValue(1)});
        // A generic lambda, because the entries passed to it are of different types.
        auto keep = [this](const auto& entry) {
            subscriptions.push_back(container->listen(entry, [](const auto&, const auto&) {}));
        };
        keep(proxiesListStateProvider);
        keep(filterGroupsStateProvider(""));
        keep(filterGroupsStateProvider("tok"));
        for (const auto& group : groups)
            for (const auto& proxy : group.all) keep(delayProvider(DelayKey{proxy.name, std::nullopt}));
    }
    std::vector<Group> groups;
    std::unique_ptr<StateContainer> container;
    // Declared after the container so that the subscriptions are destroyed before it.
    std::vector<Subscription> subscriptions;
};

void BM_SetDelayWithThePageLive(benchmark::State& state) {
    LivePage page;
    auto& delays = page.container->holder(delayDataSourceProvider);
    std::int64_t value = 1;
    int proxy = 0;
    for (auto _ : state) {
        // Steps through the groups first, then the members: 0 to 499 hit member 0 of each group,
        // 500 hits member 1 of group 0, and 20,000 starts over.
        const auto& target = page.groups[proxy % kGroups].all[(proxy / kGroups) % kPerGroup];
        // The rising value means that a proxy visited again gets a different delay, never a repeat
        // of its last one.
        delays.setDelay({target.name, kTestUrl, value++});
        ++proxy;
    }
}
BENCHMARK(BM_SetDelayWithThePageLive)->Unit(benchmark::kMicrosecond);

void BM_ResortedGroupsWithThePageLive(benchmark::State& state) {
    LivePage page;
    auto& groups = page.container->holder(groupsProvider);
    std::vector<Group> sorted = page.groups;
    for (auto _ : state) {
        state.PauseTiming();
        // Rotation accumulates in sorted, so each iteration's order differs from the one before; a
        // group of 40 returns to its first order after 40 rounds.
        for (auto& group : sorted) {
            auto members = group.all.toVector();
            std::rotate(members.begin(), members.begin() + 1, members.end());
            group.all = std::move(members);
        }
        // Copied while the clock is stopped, since setState consumes its argument and sorted is
        // needed for the next rotation.
        std::vector<Group> next = sorted;
        state.ResumeTiming();
        groups.setState(std::move(next));
        // Reading the derived list inside the timed part counts its recomputation even if that
        // waits for a read.
        benchmark::DoNotOptimize(page.container->read(proxiesListStateProvider).groups.size());
    }
}
BENCHMARK(BM_ResortedGroupsWithThePageLive)->Unit(benchmark::kMillisecond);

}  // namespace
