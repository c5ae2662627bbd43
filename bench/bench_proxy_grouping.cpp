// Grouping and delay-sorting a large subscription: 20,000 proxies in 200
// groups, as the proxies page refreshes it after a burst of delay results.
#include "core/proxy_grouping.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tessarin;

// Each group lists 100 proxies of its own plus the two groups after it, so
// delay keys follow selections through nested groups.
ComputeGroupsState bigState(ProxiesSortType sortType) {
    constexpr int kGroups = 200;
    constexpr int kPerGroup = 100;
    Json proxies = Json::object();
    Json all = Json::array();
    ComputeGroupsState state;
    state.sortType = sortType;
    state.defaultTestUrl = "https://www.gstatic.com/generate_204";
    auto& delays = state.delayMap[state.defaultTestUrl];
    for (int g = 0; g < kGroups; ++g) {
        const std::string name = "group-" + std::to_string(g);
        Json members = Json::array();
        for (int p = 0; p < kPerGroup; ++p) {
            const std::string proxy = "proxy-" + std::to_string(g * kPerGroup + p);
            members.push_back(proxy);
            proxies[proxy] = {{"name", proxy}, {"type", "Shadowsocks"}, {"udp", true}};
            // Every fifth untested, every seventh failed, the rest spread out.
            if (p % 5 == 0) continue;
            delays[proxy] = p % 7 == 0 ? -1 : (g * 7919 + p * 104729) % 3000 + 1;
        }
        for (int next = 1; next <= 2; ++next) members.push_back("group-" + std::to_string((g + next) % kGroups));
        const char* type = g % 3 == 0 ? "URLTest" : "Selector";
        proxies[name] = {{"name", name}, {"type", type}, {"all", members}, {"now", members[g % kPerGroup]}};
        state.selectedMap[name] = members[(g * 13) % kPerGroup].get<std::string>();
        all.push_back(name);
    }
    state.proxiesData = ProxiesData::fromRaw(Json{{"proxies", proxies}, {"all", all}});
    return state;
}

void BM_GroupAndSortByDelay(benchmark::State& state) {
    const auto input = bigState(ProxiesSortType::delay);
    for (auto _ : state) benchmark::DoNotOptimize(computeGroups(input));
}
BENCHMARK(BM_GroupAndSortByDelay)->Unit(benchmark::kMillisecond);

void BM_GroupAndSortByName(benchmark::State& state) {
    const auto input = bigState(ProxiesSortType::name);
    for (auto _ : state) benchmark::DoNotOptimize(computeGroups(input));
}
BENCHMARK(BM_GroupAndSortByName)->Unit(benchmark::kMillisecond);

// The sort alone, as the views re-sort already decoded groups.
void BM_SortByDelayOnly(benchmark::State& state) {
    auto input = bigState(ProxiesSortType::none);
    const auto groups = computeGroups(input);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            computeSort(input.defaultTestUrl, input.delayMap, groups, input.selectedMap, ProxiesSortType::delay));
    }
}
BENCHMARK(BM_SortByDelayOnly)->Unit(benchmark::kMillisecond);

}  // namespace
