// Choosing a proxy with the proxies page open, at 100,000 proxies in 20
// groups that each list every proxy: the refresh that follows brings a new
// answer in which one group's selection changed, decoded on a worker as the
// application's refresh decodes it, and the UI thread swaps it in. Timed in
// UI-thread CPU: the swap, everything its subscribers do, and the frame
// after it (goal: 8 ms).
// Arg 1: the application's container and subscribers: its state overrides,
// the page shown at 1280 by 800 with every group unfolded, the home's node
// card (the current groups and the first group's selection) and the tray.
// Arg 0: the baseline, the same swap into a container with no subscriber.
// Run: tessarin_bench --benchmark_filter=ProxiesChoose --benchmark_repetitions=5
#include "proxies_page_state.h"
#include "ui_stretch.h"

#include "core/proxy_grouping.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/runtime/app_state_overrides.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "support/threaded_core_peer.h"
#include "views/proxies/proxies_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tessarin;

constexpr int kChooseProxies = 100'000;
constexpr int kChooseGroups = 20;

// The groups of one core answer as the refresh's worker makes them, each
// decoded afresh as every refresh is; the first group has chosen proxy
// `chosen`.
GroupList chooseAnswer(int chosen) {
    static const std::string made = test::makeProxiesData(kChooseProxies, kChooseGroups, 0);
    std::string text = made;
    const std::string was = R"("now":)" + Json("🇭🇰 香港 Node 0 | x1.5").dump();
    const std::string now = R"("now":)" + Json("🇭🇰 香港 Node " + std::to_string(chosen) + " | x1.5").dump();
    const auto at = text.find(was);
    if (at != std::string::npos) text.replace(at, was.size(), now);
    ComputeGroupsState settings;
    settings.sortType = ProxiesSortType::none;
    return shareGroups(groupsOfAnswer(text, settings, false).groups);
}

std::unique_ptr<StateContainer> chooseState(const GroupList& groups) {
    std::vector<std::string> unfolded;
    for (const auto& g : groups) unfolded.push_back(g.name);
    Profile profile;
    profile.id = 1;
    profile.label = "big";
    for (const auto& name : unfolded) profile.unfoldSet.insert(name);
    ProxiesStyleProps style;
    style.type = ProxiesType::list;
    style.cardType = ProxyCardType::expand;
    Config config;
    config.currentProfileId = 1;
    config.proxiesStyleProps = style;
    config.patchClashConfig.mode = Mode::rule;
    AppState app;
    app.pageLabel = PageLabel::proxies;
    app.viewSize = Size{kPageWidth, kPageHeight};
    std::vector<Override> overrides = buildAppStateOverrides(app);
    overrides.push_back(profilesProvider.overrideWithValue({profile}));
    for (auto& o : buildConfigOverrides(config)) overrides.push_back(std::move(o));
    auto container = std::make_unique<StateContainer>(std::move(overrides));
    container->holder(groupsProvider).setState(groups);
    return container;
}

void BM_ProxiesChooseWithThePageOpen(benchmark::State& state) {
    const bool application = state.range(0) == 1;
    const GroupList start = chooseAnswer(0);
    std::unique_ptr<StateContainer> container;
    if (application) {
        container = chooseState(start);
    } else {
        container = proxiesPageState({}, Mode::rule, ProxiesType::list);
        container->holder(groupsProvider).setState(start);
    }
    std::unique_ptr<ProxiesView> page;
    std::vector<Subscription> subscriptions;
    const std::string first = start[0].name;
    if (application) {
        page = std::make_unique<ProxiesView>(container.get());
        page->resize(kPageWidth, kPageHeight);
        page->show();
        subscriptions.push_back(container->listen(currentGroupsStateProvider, [](const auto&, const auto&) {}));
        subscriptions.push_back(container->listen(selectedProxyNameProvider(first), [](const auto&, const auto&) {}));
        subscriptions.push_back(container->listen(trayStateProvider, [](const auto&, const auto&) {}));
        QApplication::processEvents();
    }
    std::vector<double> cpu;
    int chosen = 0;
    for (auto _ : state) {
        // Each choice's answer differs from the one before in the first group's selection.
        state.PauseTiming();
        const GroupList swapped = chooseAnswer(chosen += 7);
        state.ResumeTiming();
        const double before = stretch::threadCpuMs();
        container->holder(groupsProvider).setState(swapped);
        QApplication::processEvents();
        cpu.push_back(stretch::threadCpuMs() - before);
        const auto shown = container->read(selectedProxyNameProvider(first));
        if (!shown || *shown != *swapped[0].now) {
            state.SkipWithError("the new selection did not reach the state");
            return;
        }
    }
    std::sort(cpu.begin(), cpu.end());
    state.counters["ui_cpu_median_ms"] = cpu[cpu.size() / 2];
    state.counters["ui_cpu_max_ms"] = cpu.back();
    page.reset();
}
BENCHMARK(BM_ProxiesChooseWithThePageOpen)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("application")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
