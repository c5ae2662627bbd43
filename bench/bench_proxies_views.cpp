// The proxies page on large subscriptions, 1280 by 800 offscreen: opening
// the page and switching tabs, and the list layout built with every group
// unfolded, refreshed with a new answer while it is open, and scrolled top
// to bottom one 16-ms frame at a time, then jumped to the end. Goals: every
// scrolling frame at most 8 ms at p99; opening, a refresh with the page open
// and a tab switch at most 16 ms. Each step is timed in wall time and in
// UI-thread CPU time (the latter does not count waits for a CPU on a busy
// machine); the number of live widgets is reported too.
// Run: tessarin_bench --benchmark_filter=Proxies --benchmark_repetitions=5
#include "proxies_page_state.h"
#include "sample_profile.h"
#include "ui_stretch.h"

#include "core/proxy_grouping.h"
#include "pages/back_handling.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/settings/settings_holders.h"
#include "support/threaded_core_peer.h"
#include "views/proxies/proxies_list_view.h"
#include "views/proxies/proxies_tab_view.h"
#include "views/proxies/proxies_view.h"
#include "views/proxies/proxy_card.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tessarin;

std::unique_ptr<StateContainer> pageState(const std::vector<Group>& groups, ProxiesType type) {
    std::vector<std::string> unfolded;
    for (const auto& g : groups) unfolded.push_back(g.name);
    auto container = proxiesPageState(unfolded, Mode::global, type);
    // Set as a refresh sets it, so a later refresh can replace it.
    container->holder(groupsProvider).setState(GroupList(groups));
    return container;
}

// The groups of a core's answer as a refresh's worker makes them: `groups`
// groups of `members` proxies (0: every proxy), members pointing into one
// table of the proxies.
std::vector<Group> answerGroups(int proxies, int groups, int members) {
    const std::string text = test::makeProxiesData(proxies, groups, members);
    ComputeGroupsState settings;
    settings.sortType = ProxiesSortType::none;
    auto answer = groupsOfAnswer(text, settings, false);
    // GLOBAL lists everything once more; the page in rule mode does not show it.
    std::erase_if(answer.groups, [](const Group& g) { return g.name == "GLOBAL"; });
    return std::move(answer.groups);
}

// One timed step: the work and the frame after it.
struct Step {
    double wallMs = 0;
    double cpuMs = 0;
};

template <typename F>
Step timeStep(F&& step) {
    QElapsedTimer timer;
    const double cpu = stretch::threadCpuMs();
    timer.start();
    step();
    QApplication::processEvents();
    // Widgets scrolled away are deleted later, as the event loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return {double(timer.nsecsElapsed()) / 1e6, stretch::threadCpuMs() - cpu};
}

struct Steps {
    std::vector<Step> steps;
    template <typename F>
    void time(F&& step) {
        steps.push_back(timeStep(std::forward<F>(step)));
    }
    static double at(std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    }
    // Counters `<name>_p99_ms`, `<name>_max_ms`, `<name>_median_ms` (wall)
    // and `<name>_p99_cpu_ms`.
    void report(benchmark::State& state, const std::string& name) const {
        if (steps.empty()) return;
        std::vector<double> wall;
        std::vector<double> cpu;
        for (const Step& s : steps) wall.push_back(s.wallMs), cpu.push_back(s.cpuMs);
        state.counters[name + "_median_ms"] = at(wall, 0.5);
        state.counters[name + "_p99_ms"] = at(wall, 0.99);
        state.counters[name + "_max_ms"] = at(wall, 1.0);
        state.counters[name + "_p99_cpu_ms"] = at(cpu, 0.99);
        state.counters[name + "_steps"] = double(steps.size());
    }
};

void BM_ProxiesPageOpenAndSwitchTabs(benchmark::State& state) {
    const auto groups = bench::sampleGroups(500, 40);
    for (auto _ : state) {
        auto container = pageState(groups, ProxiesType::tab);
        std::unique_ptr<ProxiesView> page;
        const Step open = timeStep([&] {
            page = std::make_unique<ProxiesView>(container.get());
            page->resize(kPageWidth, kPageHeight);
            page->show();
        });
        Steps tabs;
        for (int tab = 1; tab < 60; ++tab) tabs.time([&] { page->tabView()->selectTab(tab * 7 % 500); });
        state.counters["open_ms"] = open.wallMs;
        state.counters["open_cpu_ms"] = open.cpuMs;
        tabs.report(state, "tab");
        page.reset();
    }
}
BENCHMARK(BM_ProxiesPageOpenAndSwitchTabs)->Unit(benchmark::kMillisecond)->Iterations(1);

// Runs the event loop for `ms`, waiting as the application's does: a
// stretch then counts the work, not a polling loop around it.
void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A page's first opening in a process, as the application opens it: a
// window whose home has shown and warmed the cards' faces as the
// application's does at its start, then the page pushed through the
// navigator, in the route the application picks for the window's width, as
// the navigator's first push, and its motion run to the end. The longest
// stretch of UI-thread CPU from the push on.
double firstOpeningLongestCpuMs(StateContainer& container, const std::function<QWidget*()>& make) {
    // The home paints over the window's background, as the application's
    // does, so the navigator is painted when the window shows and the faces
    // load then. A home that covered it opaquely kept them from loading until
    // the first push.
    auto* home = new QWidget;
    Navigator window(home);
    window.resize(kPageWidth, kPageHeight);
    window.show();
    warmProxyCardFacesSoon(&window);
    idleFor(1500);
    // 1280 wide is a wide layout: the page fades in over the home, which
    // stays live. The narrow layout's slide also pictures the home it covers.
    const bool narrow = container.read(isMobileViewProvider);
    stretch::UiStretch stretch;
    stretch.start();
    (void)window.push<QVariant>(BaseNavigator::routeFor(make(), narrow));
    idleFor(600);
    stretch.stop();
    return stretch.longestMs();
}

// The proxies page's first opening (`open_longest_cpu_ms`, goal 16), beside
// an empty page's (`baseline_longest_cpu_ms`), each first in its own
// process: the application's first opening also takes the navigator's first
// picture, a window's size of memory fresh from the system. Run each once
// per process, as
//   tessarin_bench --benchmark_filter='ProxiesPageFirstOpenThroughTheNavigator/groups:500/'
//   tessarin_bench --benchmark_filter=EmptyPageFirstOpenThroughTheNavigator
void BM_ProxiesPageFirstOpenThroughTheNavigator(benchmark::State& state) {
    const auto groups = bench::sampleGroups(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto container = pageState(groups, ProxiesType::tab);
        state.counters["open_longest_cpu_ms"] =
            firstOpeningLongestCpuMs(*container, [&] { return new ProxiesView(container.get()); });
    }
}
BENCHMARK(BM_ProxiesPageFirstOpenThroughTheNavigator)
    ->ArgNames({"groups", "proxies"})
    ->Args({500, 40})
    ->Args({20, 5'000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_EmptyPageFirstOpenThroughTheNavigator(benchmark::State& state) {
    for (auto _ : state) {
        auto container = pageState({}, ProxiesType::tab);
        state.counters["baseline_longest_cpu_ms"] = firstOpeningLongestCpuMs(*container, [] { return new QWidget; });
    }
}
BENCHMARK(BM_EmptyPageFirstOpenThroughTheNavigator)->Unit(benchmark::kMillisecond)->Iterations(1);

// Args: proxies, groups, members per group (0: every proxy). 100,000 in
// groups of 40 and 100,000 in 20 groups listing all (2,000,000 cards).
void BM_ProxiesListBuildAndScroll(benchmark::State& state) {
    const int proxies = int(state.range(0));
    const int groupCount = int(state.range(1));
    const int members = int(state.range(2));
    const auto groups = answerGroups(proxies, groupCount, members);
    // A refresh's answer: the same subscription decoded again, a new list.
    const auto refreshed = answerGroups(proxies, groupCount, members);
    std::size_t cards = 0;
    for (const auto& g : groups) cards += g.all.size();
    for (auto _ : state) {
        auto container = pageState(groups, ProxiesType::list);
        std::unique_ptr<ProxiesListView> list;
        const Step open = timeStep([&] {
            list = std::make_unique<ProxiesListView>(*container);
            list->resize(kPageWidth, kPageHeight);
            list->show();
        });
        // The worker hands the finished list over; making it is not the UI's work.
        GroupList next(shareGroups(refreshed));
        const Step refresh = timeStep([&] { container->holder(groupsProvider).setState(std::move(next)); });
        // A fast fling: about a screen every 16-ms frame.
        const int step = 700;
        Steps scroll;
        int live = list->liveWidgetCount();
        const auto fling = [&](int from, int screens) {
            for (int y = from + step, n = 0; y < list->maxScroll() && n < screens; y += step, ++n) {
                scroll.time([&] { list->jumpTo(y); });
                live = std::max(live, list->liveWidgetCount());
            }
        };
        // Top to bottom; a list too long for that (2,000,000 cards are some
        // 60,000 screens) is flung through 1,000 screens at its top, middle
        // and end.
        constexpr int kScreens = 1'000;
        if (list->maxScroll() / step <= 3 * kScreens) {
            fling(0, list->maxScroll() / step + 1);
        } else {
            fling(0, kScreens);
            fling(list->maxScroll() / 2, kScreens);
            fling(list->maxScroll() - (kScreens + 1) * step, kScreens);
        }
        scroll.time([&] { list->jumpTo(list->maxScroll()); });
        state.counters["extent_screens"] = double(list->maxScroll()) / double(step);
        state.counters["open_ms"] = open.wallMs;
        state.counters["open_cpu_ms"] = open.cpuMs;
        state.counters["refresh_ms"] = refresh.wallMs;
        state.counters["refresh_cpu_ms"] = refresh.cpuMs;
        scroll.report(state, "scroll");
        state.counters["cards"] = double(cards);
        state.counters["columns"] = double(container->read(proxiesColumnsProvider));
        state.counters["live_widgets"] = double(live);
        list.reset();
        container.reset();
    }
}
BENCHMARK(BM_ProxiesListBuildAndScroll)
    ->ArgNames({"proxies", "groups", "members"})
    ->Args({100'000, 2'500, 40})
    ->Args({100'000, 20, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
