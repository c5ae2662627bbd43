// 100,000 proxies in 20 groups that each list all of them (2,000,000 cards),
// loaded as the application loads them: CoreController::getProxiesGroups
// against a core answering from its own process over the real local socket,
// the groups swapped into the state and the proxies list (every group
// unfolded) shown with them. Reports this process's peak resident memory
// during the load (VmHWM, reset just before it; goal: 250 MB), which holds
// no copy of the core's (it lives in the peer's process, as a real core's
// does), the resident size before the load, the answer's size, the load's
// wall time and its longest UI-thread stretch.
// Run alone, so no earlier benchmark's memory is in the figure, and once per
// process: a repetition in the same process starts from the heap the last
// one left (about 16 MB more at its peak).
//   for i in 1 2 3 4 5; do tessarin_bench --benchmark_filter=^BM_ProxiesLoadPeakMemory; done
#include "event_spin.h"
#include "no_core_helper.h"
#include "process_status.h"
#include "proxies_page_state.h"
#include "ui_stretch.h"

#include "common/diagnostic_log.h"
#include "common/print.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "providers/settings/settings_holders.h"
#include "platform/native_ipc.h"
#include "views/proxies/proxies_list_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>

#include <malloc.h>

#include <memory>

namespace tessarin {
namespace {

std::unique_ptr<StateContainer> listPage() {
    std::vector<std::string> unfolded;
    for (int g = 0; g < 20; ++g) unfolded.push_back("Group " + std::to_string(g));
    return proxiesPageState(unfolded, Mode::rule, ProxiesType::list);
}

void BM_ProxiesLoadPeakMemory(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(false);
    const int proxies = int(state.range(0));
    const int groups = int(state.range(1));
    QTemporaryDir dir;
    NativeIpcLib lib;
    lib.init();
    QtScheduler scheduler;
    CoreEventManager events;
    bench::NoHelper helper;
    bench::NotAdmin admin;
    CoreService service(lib, dir.filePath(QStringLiteral("bench.sock")), events, scheduler);
    CoreLifecycle lifecycle(service, events, helper, admin, scheduler, QStringLiteral("/nonexistent"));
    CoreController controller(service, lifecycle);
    QProcess core;
    core.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    core.start(QStringLiteral(TESSARIN_BENCH_ANSWER_PEER),
               {service.transport().pipeName(), QString::number(proxies), QString::number(groups)});
    const auto stopCore = qScopeGuard([&] {
        core.kill();
        core.waitForFinished(5'000);
    });
    if (!spinUntil([&] { return service.transport().isConnected(); }, 60'000)) {
        state.SkipWithError("the core did not connect");
        return;
    }
    // The peer tells the answer's size as it starts.
    spinUntil([&] { return core.canReadLine(); }, 5'000);
    const double answerMb = core.readLine().trimmed().split('=').value(1).toDouble() / (1024.0 * 1024.0);
    double peakMb = 0;
    double beforeMb = 0;
    double longestStretch = 0;
    std::size_t cards = 0;
    int live = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container = listPage();
        auto list = std::make_unique<ProxiesListView>(*container);
        list->resize(kPageWidth, kPageHeight);
        list->show();
        QApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        ::malloc_trim(0);
        if (!resetPeak()) {
            state.SkipWithError("the peak resident size cannot be reset");
            return;
        }
        beforeMb = statusMb("VmRSS:");
        state.ResumeTiming();

        stretch::UiStretch stretch;
        stretch.start();
        bool done = false;
        bool failed = false;
        StateContainer* page = container.get();
        controller.getProxiesGroups("", {}, {}, ProxiesSortType::none)
            .then(&controller,
                  [&, page](SharedGroups loaded) {
                      // As the refresh action hands the answer over.
                      page->holder(groupsProvider).setState(GroupList(std::move(loaded)));
                      done = true;
                  })
            .onFailed(&controller, [&] {
                failed = true;
                done = true;
            });
        if (!spinUntil([&] { return done; }) || failed) {
            state.SkipWithError("the groups did not load");
            return;
        }
        // The frame that shows them.
        QApplication::processEvents();
        stretch.stop();

        state.PauseTiming();
        peakMb = std::max(peakMb, statusMb("VmHWM:"));
        longestStretch = std::max(longestStretch, stretch.longestMs());
        cards = 0;
        for (const auto& g : container->read(groupsProvider)) cards += g.all.size();
        live = list->liveWidgetCount();
        list.reset();
        container.reset();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThreadPool::globalInstance()->waitForDone();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peakMb;
    state.counters["before_MB"] = beforeMb;
    state.counters["rise_MB"] = peakMb - beforeMb;
    state.counters["answer_MB"] = answerMb;
    state.counters["ui_stretch_ms"] = longestStretch;
    state.counters["cards"] = double(cards);
    state.counters["live_widgets"] = double(live);
}
BENCHMARK(BM_ProxiesLoadPeakMemory)
    ->ArgNames({"proxies", "groups"})
    ->Args({100'000, 20})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin
