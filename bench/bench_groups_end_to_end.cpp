// The whole path of a proxies refresh as the application runs it:
// CoreController::getProxiesGroups against a core answering from another
// thread over the real local socket, until the finished groups are back on
// the UI thread. Reports the wall time and the longest stretch the UI thread
// was busy in one go: the most CPU time it spent between two ticks of a 1 ms
// UI timer (ui_longest_ms), and the longest wall-clock gap between ticks,
// which on a loaded machine also counts time the thread waited for a CPU
// (ui_longest_gap_ms).
// Arguments: proxies, groups, members per group (0: every proxy), and
// whether each run follows an idle trim (1), which returned the last run's
// memory to the system, as the first refresh after a pause does in the
// application; else it follows the last run at once, as in a burst. Each line
// carries its goals as its label; the 50,000 and 100,000 lines also report
// their cost against the 20,000 line of the same shape (vs_20k).
// Run: scripts/bench.sh --benchmark_filter=GroupsEndToEnd --benchmark_repetitions=3
#include "common/diagnostic_log.h"
#include "common/print.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/app_state_port.h"
#include "core/helper_client.h"
#include "core/proxy_grouping.h"
#include "platform/frame_codec.h"
#include "platform/native_ipc.h"
#include "support/threaded_core_peer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace tessarin {
namespace {

// Never asked: getProxiesGroups needs a connected pipe, not a started core.
class NoHelper final : public CoreHelperClient {
public:
    QFuture<bool> startCoreByHelper(const QString&) override { return QtFuture::makeReadyFuture(false); }
    QFuture<bool> stopCoreByHelper() override { return QtFuture::makeReadyFuture(true); }
};
class NoAdmin final : public AdminCheck {
public:
    QFuture<bool> checkIsAdmin() override { return QtFuture::makeReadyFuture(false); }
};

// Minor faults of the whole process: every fresh page a run touches.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The goals of one line, printed beside its figures.
std::string goalsOf(int proxies) {
    std::string goals = "goals: ui_longest_ms <= 8";
    if (proxies == 20'000) goals += ", time <= 100 ms";
    if (proxies == 50'000) goals += ", vs_20k <= 2.5";
    if (proxies == 100'000) goals += ", time <= 500 ms";
    return goals;
}

// Milliseconds per run of each 20,000 line, by shape (groups, members, trim).
std::map<std::tuple<int, int, int>, std::vector<double>>& twentyThousandRuns() {
    static std::map<std::tuple<int, int, int>, std::vector<double>> runs;
    return runs;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_GroupsEndToEnd(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(false);
    const int proxies = int(state.range(0));
    const int groups = int(state.range(1));
    const int members = int(state.range(2));
    const bool afterTrim = state.range(3) != 0;

    QTemporaryDir dir;
    NativeIpcLib lib;
    lib.init();
    QtScheduler scheduler;
    CoreEventManager events;
    NoHelper helper;
    NoAdmin admin;
    CoreService service(lib, dir.filePath(QStringLiteral("bench.sock")), events, scheduler);
    CoreLifecycle lifecycle(service, events, helper, admin, scheduler, QStringLiteral("/nonexistent"));
    CoreController controller(service, lifecycle);
    test::ThreadedCorePeer core(service.transport().pipeName(), test::makeProxiesData(proxies, groups, members));
    if (core.answerBytes() + 4 > qsizetype(kMaxFrameSize)) {
        // Kept: the reporter reads the message after this run.
        static std::string tooLarge;
        tooLarge = "the answer's " + std::to_string(core.answerBytes() / 1'000'000) +
                   " MB exceed the pipe's frame limit of " + std::to_string(kMaxFrameSize >> 20) + " MiB";
        state.SkipWithError(tooLarge.c_str());
        return;
    }
    {
        QElapsedTimer waited;
        waited.start();
        while (!service.transport().isConnected() && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (!service.transport().isConnected()) {
        state.SkipWithError("the core did not connect");
        return;
    }

    double longestStretchMs = 0;
    double longestGapMs = 0;
    double totalMs = 0;
    long faults = 0;
    std::size_t memberCount = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longest = 0;
        qint64 lastCpu = threadCpuNs();
        qint64 longestCpu = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            longest = std::max(longest, now - lastTick);
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            lastTick = now;
            lastCpu = cpu;
        });
        QEventLoop loop;
        SharedGroups result;
        bool failed = false;
        const long faultsBefore = minorFaults();
        clock.start();
        lastCpu = threadCpuNs();
        ticker.start();
        controller.getProxiesGroups("", {}, {}, ProxiesSortType::delay)
            .then(&loop,
                  [&](SharedGroups groups) {
                      result = std::move(groups);
                      loop.quit();
                  })
            .onFailed(&loop, [&] {
                failed = true;
                loop.quit();
            });
        loop.exec();
        const qint64 end = clock.nsecsElapsed();
        faults += minorFaults() - faultsBefore;
        longest = std::max(longest, end - lastTick);
        longestCpu = std::max(longestCpu, threadCpuNs() - lastCpu);
        state.SetIterationTime(double(end) / 1e9);
        totalMs += double(end) / 1e6;
        ticker.stop();
        if (failed || !result) {
            state.SkipWithError("no groups");
            return;
        }
        memberCount = 0;
        for (const auto& group : *result) memberCount += group.all.size();
        longestStretchMs = std::max(longestStretchMs, double(longestCpu) / 1e6);
        longestGapMs = std::max(longestGapMs, double(longest) / 1e6);
        result.reset();  // freed on a pool thread, outside the next iteration's clock
        QCoreApplication::processEvents();
        if (afterTrim) {
            QThreadPool::globalInstance()->waitForDone();
            ::malloc_trim(0);
        }
    }
    const double meanMs = state.iterations() ? totalMs / double(state.iterations()) : 0;
    const auto shape = std::make_tuple(groups, members, int(afterTrim));
    if (proxies == 20'000) twentyThousandRuns()[shape].push_back(meanMs);
    if (proxies > 20'000 && !twentyThousandRuns()[shape].empty())
        state.counters["vs_20k"] = meanMs / median(twentyThousandRuns()[shape]);
    state.SetLabel(goalsOf(proxies));
    state.counters["ui_longest_ms"] = longestStretchMs;
    state.counters["ui_longest_gap_ms"] = longestGapMs;
    state.counters["answer_MB"] = double(core.answerBytes()) / 1e6;
    state.counters["members"] = double(memberCount);
    state.counters["faults"] = state.iterations() ? double(faults) / double(state.iterations()) : 0;
}
BENCHMARK(BM_GroupsEndToEnd)
    ->ArgNames({"proxies", "groups", "members", "after_trim"})
    ->Args({1'000, 200, 100, 0})
    ->Args({20'000, 200, 100, 0})
    ->Args({50'000, 200, 100, 0})
    ->Args({100'000, 200, 100, 0})
    ->Args({1'000, 20, 0, 0})
    ->Args({20'000, 20, 0, 0})
    ->Args({50'000, 20, 0, 0})
    ->Args({100'000, 20, 0, 0})
    ->Args({20'000, 200, 100, 1})
    ->Args({50'000, 200, 100, 1})
    ->Args({20'000, 20, 0, 1})
    ->Args({50'000, 20, 0, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The worker's part alone: the answer's text to sorted groups, as the
// worker of a refresh runs it, on the same answers as above.
void BM_GroupsOfAnswer(benchmark::State& state) {
    const std::string text =
        test::makeProxiesData(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    ComputeGroupsState settings;
    settings.sortType = ProxiesSortType::delay;
    std::size_t groups = 0;
    for (auto _ : state) {
        auto answer = groupsOfAnswer(text, settings, false);
        groups = answer.groups.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["groups"] = double(groups);
    state.counters["answer_MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_GroupsOfAnswer)
    ->ArgNames({"proxies", "groups", "members"})
    ->Args({20'000, 200, 100})
    ->Args({50'000, 200, 100})
    ->Args({100'000, 200, 100})
    ->Args({20'000, 20, 0})
    ->Args({50'000, 20, 0})
    ->Args({100'000, 20, 0})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin
