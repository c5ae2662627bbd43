// The member picker of a custom group over the 20,000-proxy sample profile,
// 400 by 800 offscreen: opening it, then scrolling it a screen per 16-ms
// frame at its top, middle and end. Reports the opening, the longest, p99
// and median scroll step (goal: none over 16 ms) and the most rows alive at
// once.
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
            // Rows scrolled away are deleted later, which processEvents outside
            // an event loop never does: they piled up under the viewport, and
            // every row's scope lookup walked them all (hours for 20,000).
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
        const auto fling = [&](int from, int screens) {
            for (int y = from, n = 0; y < list->extent() && n < screens; y += step, ++n) {
                time([&] { list->jumpTo(y); });
                live = std::max(live, list->liveRowCount());
            }
        };
        // Every step costs a walk of the whole list, so 20,000 rows (some
        // 1,600 screens) are flung through 150 screens at the top, the
        // middle and the end, not end to end.
        constexpr int kScreens = 150;
        fling(0, kScreens);
        fling(list->extent() / 2, kScreens);
        fling(std::max(0, list->extent() - kScreens * step), kScreens);
        state.counters["open_ms"] = ms.front();
        std::sort(ms.begin() + 1, ms.end());
        state.counters["scroll_longest_ms"] = ms.back();
        state.counters["scroll_p99_ms"] = ms[1 + std::size_t(0.99 * double(ms.size() - 1))];
        state.counters["scroll_median_ms"] = ms[1 + (ms.size() - 1) / 2];
        state.counters["steps"] = double(ms.size() - 1);
        state.counters["live_rows"] = double(live);
        page.reset();
    }
}
BENCHMARK(BM_GroupMembersPickerOpenAndScroll)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
