// The proxies page on large subscriptions, 1280 by 800 offscreen: opening
// the page and switching tabs, and the list layout built with every group
// unfolded and scrolled top to bottom one 16-ms frame at a time, then jumped
// to the end. Each reports its longest UI-thread stretch and the median step
// (goal: no stretch over 16 ms) and the number of live widgets.
#include "sample_profile.h"

#include "common/frame_clock.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/settings/settings_holders.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_tab_view.h"
#include "views/proxies/proxies_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace tessarin;

std::unique_ptr<StateContainer> pageState(const std::vector<Group>& groups, ProxiesType type) {
    PatchClashConfig patch;
    patch.mode = Mode::global;
    Profile profile;
    profile.id = 1;
    profile.label = "big";
    for (const auto& g : groups) profile.unfoldSet.insert(g.name);
    ProxiesStyleProps style;
    style.type = type;
    style.cardType = ProxyCardType::expand;
    Config config;
    config.currentProfileId = 1;
    config.proxiesStyleProps = style;
    config.patchClashConfig = patch;
    std::vector<Override> overrides{groupsProvider.overrideWithValue(GroupList(groups)),
                                    profilesProvider.overrideWithValue({profile})};
    for (auto& o : buildConfigOverrides(config)) overrides.push_back(std::move(o));
    return std::make_unique<StateContainer>(std::move(overrides));
}

struct Stretches {
    std::vector<double> ms;
    template <typename F>
    void time(F&& step) {
        QElapsedTimer timer;
        timer.start();
        step();
        QApplication::processEvents();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    void report(benchmark::State& state) const {
        if (ms.empty()) return;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        state.counters["longest_ms"] = sorted.back();
        state.counters["median_ms"] = sorted[sorted.size() / 2];
        state.counters["steps"] = double(sorted.size());
    }
};

void BM_ProxiesPageOpenAndSwitchTabs(benchmark::State& state) {
    const auto groups = bench::sampleGroups(500, 40);
    for (auto _ : state) {
        auto container = pageState(groups, ProxiesType::tab);
        Stretches stretches;
        std::unique_ptr<ProxiesView> page;
        stretches.time([&] {
            page = std::make_unique<ProxiesView>(container.get());
            page->resize(1280, 800);
            page->show();
        });
        for (int tab = 1; tab < 60; ++tab) stretches.time([&] { page->tabView()->selectTab(tab * 7 % 500); });
        stretches.report(state);
        page.reset();
    }
}
BENCHMARK(BM_ProxiesPageOpenAndSwitchTabs)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProxiesListBuildAndScroll(benchmark::State& state) {
    const int total = int(state.range(0));
    const auto groups = bench::sampleGroups(total / 40, 40);
    for (auto _ : state) {
        auto container = pageState(groups, ProxiesType::list);
        Stretches stretches;
        std::unique_ptr<ProxiesListView> list;
        stretches.time([&] {
            list = std::make_unique<ProxiesListView>(*container);
            list->resize(1280, 800);
            list->show();
        });
        // A fast fling: about a screen every 16-ms frame.
        const int step = 700;
        int live = list->liveWidgetCount();
        for (int y = 0; y < list->maxScroll(); y += step) {
            stretches.time([&] { list->jumpTo(y); });
            live = std::max(live, list->liveWidgetCount());
        }
        stretches.time([&] { list->jumpTo(list->maxScroll()); });
        stretches.report(state);
        state.counters["live_widgets"] = double(live);
        state.counters["live_card_kib"] = double(live) * double(sizeof(ProxyCard)) / 1024.0;
        list.reset();
    }
}
BENCHMARK(BM_ProxiesListBuildAndScroll)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
