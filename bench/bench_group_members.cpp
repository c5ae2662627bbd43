// The member picker of a custom group over the 20,000-proxy sample profile,
// 400 by 800 offscreen: opening it, then scrolling it top to bottom a screen
// per 16-ms frame. Reports the longest UI-thread stretch and the median step
// (goal: no stretch over 16 ms) and the most rows alive at once.
#include "sample_profile.h"

#include "providers/database/proxy_groups.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "views/profiles/overwrite/custom/group_members_picker.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace tessarin;

void BM_GroupMembersPickerOpenAndScroll(benchmark::State& state) {
    const int total = int(state.range(0));
    ClashConfig config;
    for (int i = 0; i < total; ++i) config.proxies.push_back(Proxy{bench::sampleProxyName(i), "vmess", std::nullopt});
    config = config.withProxyTypeMap();
    std::vector<ProxyGroup> groups;
    for (int g = 0; g < 40; ++g) {
        ProxyGroup group;
        group.id = 1000 + g;
        group.name = "custom-" + std::to_string(g);
        group.proxies = std::vector<std::string>{bench::sampleProxyName(g)};
        groups.push_back(group);
    }
    ProxyGroup edited = groups.front();
    for (auto _ : state) {
        StateContainer root({clashConfigProvider(1).overrideWithValue(AsyncValue<ClashConfig>::data(config)),
                             proxyGroupsProvider(1).overrideWithValue(AsyncValue<std::vector<ProxyGroup>>::data(groups))});
        QObject owner;
        auto* scope = new StateContainer(root, {proxyGroupProvider.overrideWithValue(edited)}, &owner);
        std::vector<double> ms;
        const auto time = [&](auto&& step) {
            QElapsedTimer timer;
            timer.start();
            step();
            QApplication::processEvents();
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        };
        std::unique_ptr<GroupMembersPicker> page;
        time([&] {
            page = std::make_unique<GroupMembersPicker>(*scope, 1, GroupMembersKind::proxies);
            page->resize(400, 800);
            page->show();
        });
        PickerList* list = page->list();
        std::size_t live = list->liveRowCount();
        const int step = 700;
        for (int y = 0; y < list->extent(); y += step) {
            time([&] { list->jumpTo(y); });
            live = std::max(live, list->liveRowCount());
        }
        std::sort(ms.begin(), ms.end());
        state.counters["longest_ms"] = ms.back();
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["steps"] = double(ms.size());
        state.counters["live_rows"] = double(live);
        page.reset();
    }
}
BENCHMARK(BM_GroupMembersPickerOpenAndScroll)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
