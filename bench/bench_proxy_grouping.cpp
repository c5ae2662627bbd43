// Grouping and delay-sorting a large subscription as the core sends it:
// proxy objects with every field a core reports, and the GLOBAL group that
// lists every group and proxy. Two shapes: 200 groups of 100 proxies, and
// 20 groups that each list all 20,000 proxies. Timed as a refresh's worker
// runs it: the answer's text to sorted groups in one pass.
#include "core/proxy_grouping.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tessarin;

constexpr int kGroupedProxies = 20'000;

// One proxy entry with the fields a core's getProxies answer carries.
Json coreProxy(const std::string& name, int i) {
    return Json{{"alive", true},
                {"dialer-proxy", ""},
                {"extra", Json::object()},
                {"history", Json::array({Json{{"time", "2025-01-31T18:05:09.123456789+08:00"}, {"delay", 100 + i % 900}}})},
                {"id", "6c1f3b8e-" + std::to_string(100000 + i)},
                {"interface", ""},
                {"mptcp", false},
                {"name", name},
                {"routing-mark", 0},
                {"smux", false},
                {"tfo", false},
                {"type", "Shadowsocks"},
                {"udp", true},
                {"uot", false},
                {"xudp", true}};
}

struct Input {
    std::string text;  // the answer's data as the core writes it
    ComputeGroupsState settings;
};

struct Shape {
    int groups;
    int perGroup;  // members each group lists; kGroupedProxies means every proxy
};

// Groups list their share of the proxies (or all of them) plus the two
// groups after them, so delay keys follow selections through nested groups.
Input bigInput(Shape shape, ProxiesSortType sortType) {
    Json proxies = Json::object();
    ComputeGroupsState state;
    state.sortType = sortType;
    state.defaultTestUrl = "https://www.gstatic.com/generate_204";
    auto& delays = state.delayMap[state.defaultTestUrl];
    Json global = Json::array();
    for (int i = 0; i < kGroupedProxies; ++i) {
        const std::string proxy = "proxy-" + std::to_string(i);
        proxies[proxy] = coreProxy(proxy, i);
        // Every fifth untested, every seventh failed, the rest spread out.
        if (i % 5 == 0) continue;
        delays[proxy] = i % 7 == 0 ? -1 : (i * 104729) % 3000 + 1;
    }
    for (int g = 0; g < shape.groups; ++g) {
        const std::string name = "group-" + std::to_string(g);
        Json members = Json::array();
        const int first = shape.perGroup == kGroupedProxies ? 0 : g * shape.perGroup;
        for (int p = 0; p < shape.perGroup; ++p) members.push_back("proxy-" + std::to_string((first + p) % kGroupedProxies));
        for (int next = 1; next <= 2; ++next) members.push_back("group-" + std::to_string((g + next) % shape.groups));
        const char* type = g % 3 == 0 ? "URLTest" : "Selector";
        proxies[name] = {{"name", name}, {"type", type}, {"all", members}, {"now", members[g % shape.perGroup]},
                         {"udp", true}, {"history", Json::array()}};
        state.selectedMap[name] = members[(g * 13) % shape.perGroup].get<std::string>();
        global.push_back(name);
    }
    for (int i = 0; i < kGroupedProxies; ++i) global.push_back("proxy-" + std::to_string(i));
    proxies["GLOBAL"] = {{"name", "GLOBAL"}, {"type", "Selector"}, {"all", global}, {"now", "group-0"},
                         {"udp", true}, {"history", Json::array()}};
    return {Json{{"proxies", proxies}}.dump(), std::move(state)};
}

std::vector<Group> groupsOf(const Input& input) { return groupsOfAnswer(input.text, input.settings, false).groups; }

constexpr Shape kSmallGroups{200, 100};
constexpr Shape kEverythingGroups{20, kGroupedProxies};

void BM_GroupAndSortByDelay(benchmark::State& state) {
    const auto input = bigInput(kSmallGroups, ProxiesSortType::delay);
    for (auto _ : state) benchmark::DoNotOptimize(groupsOf(input));
}
BENCHMARK(BM_GroupAndSortByDelay)->Unit(benchmark::kMillisecond);

void BM_GroupAndSortByName(benchmark::State& state) {
    const auto input = bigInput(kSmallGroups, ProxiesSortType::name);
    for (auto _ : state) benchmark::DoNotOptimize(groupsOf(input));
}
BENCHMARK(BM_GroupAndSortByName)->Unit(benchmark::kMillisecond);

// 20 groups × 20,000 members, plus GLOBAL, unsorted and by delay.
void BM_GroupEverythingGroups(benchmark::State& state) {
    const auto input = bigInput(kEverythingGroups, ProxiesSortType(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(groupsOf(input));
}
BENCHMARK(BM_GroupEverythingGroups)
    ->Arg(int(ProxiesSortType::none))
    ->Arg(int(ProxiesSortType::delay))
    ->Unit(benchmark::kMillisecond);

// The sort step of a refresh alone, on groups already read.
void BM_SortByDelayOnly(benchmark::State& state) {
    const auto input = bigInput(kSmallGroups, ProxiesSortType::none);
    const auto groups = groupsOf(input);
    const ComputeGroupsState& s = input.settings;
    for (auto _ : state) {
        benchmark::DoNotOptimize(computeSort(s.defaultTestUrl, s.delayMap, groups, s.selectedMap, ProxiesSortType::delay));
    }
}
BENCHMARK(BM_SortByDelayOnly)->Unit(benchmark::kMillisecond);

}  // namespace
