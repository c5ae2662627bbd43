// The live pages under load, shown offscreen at 480 by 800, each reporting
// its longest UI-thread stretch (goal: 8 ms):
// - the connections page polling a core on another thread that answers
//   10,000 connections, against the same answer read on the UI thread;
// - the logs page taking 10,000 lines a second for 10 seconds, against a
//   plain QListView given the newest lines every 300 ms.
// Run: tessarin_bench --benchmark_filter=LivePage --benchmark_repetitions=5
#include "event_spin.h"
#include "no_core_helper.h"
#include "ui_stretch.h"

#include "common/diagnostic_log.h"
#include "common/print.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "models/json_text.h"
#include "platform/native_ipc.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"
#include "providers/runtime/core_lists.h"
#include "support/threaded_core_peer.h"
#include "views/connections/connections_view.h"
#include "views/logs/logs_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>

namespace tessarin {
namespace {

// A core's getConnections text: `count` connections with the fields a real
// core reports.
std::string connectionsText(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back(Json{
            {"id", "5a7f0c1e-93b1-4f2a-8d3e-" + std::to_string(100000000000 + i)},
            {"metadata",
             {{"network", i % 5 ? "tcp" : "udp"},
              {"type", "HTTP Connect"},
              {"sourceIP", "127.0.0.1"},
              {"destinationIP", "10.0." + std::to_string(i % 255) + "." + std::to_string(i % 251)},
              {"sourcePort", std::to_string(40000 + i % 20000)},
              {"destinationPort", "443"},
              {"inboundIP", "127.0.0.1"},
              {"inboundPort", "7890"},
              {"inboundName", "DEFAULT-MIXED"},
              {"host", "host" + std::to_string(i % 997) + ".example.com"},
              {"dnsMode", "normal"},
              {"uid", 0},
              {"process", i % 3 ? "curl" : "firefox"},
              {"processPath", "/usr/bin/curl"},
              {"specialProxy", ""},
              {"specialRules", ""},
              {"remoteDestination", "10.0.0.1"},
              {"sourceGeoIP", nullptr},
              {"destinationGeoIP", Json::array({"US"})},
              {"destinationIPASN", "AS15169 Google"},
              {"sourceIPASN", ""}}},
            {"upload", 1000 + i * 17},
            {"download", 5000 + i * 1031},
            {"start", "2026-12-16T10:41:09.123456789+08:00"},
            {"chains", Json::array({i % 2 ? "🇭🇰 HK 01" : "🇯🇵 JP 02", "Proxy"})},
            {"rule", "DomainSuffix"},
            {"rulePayload", "example.com"}});
    }
    return Json{{"downloadTotal", 123456789}, {"uploadTotal", 1234567}, {"connections", list}, {"memory", 0}}.dump();
}

// Arg 1: the page as the application runs it. Arg 0: the baseline, the same
// answer read and applied on the UI thread.
void BM_LivePageConnectionsPoll10000(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(false);
    constexpr int kConnections = 10'000;
    const bool application = state.range(0) == 1;
    QTemporaryDir dir;
    NativeIpcLib lib;
    lib.init();
    QtScheduler scheduler;
    CoreEventManager manager;
    CoreService service(lib, dir.filePath(QStringLiteral("bench.sock")), manager, scheduler);
    bench::NoHelper helper;
    bench::NotAdmin admin;
    CoreLifecycle lifecycle(service, manager, helper, admin, scheduler, QString());
    CoreController controller(service, lifecycle);
    test::ThreadedCorePeer core(service.transport().pipeName(), Json(connectionsText(kConnections)).dump(),
                                "getConnections");
    if (!spinUntil([&] { return service.transport().isConnected(); })) {
        state.SkipWithError("peer did not connect");
        return;
    }
    AppServices services;
    services.core = &controller;
    StateContainer container({servicesProvider.overrideWithValue(std::make_shared<const AppServices>(services))});
    auto view = std::make_unique<ConnectionsView>(container);
    view->resize(480, 800);
    view->show();
    // The page's first poll.
    if (!spinUntil([&] { return view->body()->model()->rowCount() == kConnections; })) {
        state.SkipWithError("the first poll did not arrive");
        return;
    }
    stretch::UiStretch stretch;
    double longest = 0;
    for (auto _ : state) {
        bool done = false;
        stretch.start();
        if (application) {
            (void)view->updateConnections().then(&controller, [&] { done = true; });
        } else {
            service.call(ActionMethod::getConnections).then(&controller, [&](std::optional<Json> a) {
                const Json answer = parseJsonText(a->get<std::string>());
                std::vector<TrackerInfo> infos;
                for (const auto& item : answer["connections"]) infos.push_back(fromJson<TrackerInfo>(item));
                view->applyConnections(std::move(infos));
                done = true;
            });
        }
        if (!spinUntil([&] { return done; })) {
            state.SkipWithError("the poll did not finish");
            return;
        }
        // The frame after the new rows.
        QApplication::processEvents();
        stretch.stop();
        longest = std::max(longest, stretch.longestMs());
    }
    state.counters["stretch_ms"] = longest;
    state.counters["rows"] = double(view->body()->model()->rowCount());
    view.reset();
}
BENCHMARK(BM_LivePageConnectionsPoll10000)->Arg(1)->Arg(0)->ArgName("application")->Iterations(5)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Lines as the application's log writer makes them, each its own text.
Log floodLine(std::int64_t n) {
    Log log = Log::app("[TCP] 127.0.0.1:" + std::to_string(40000 + n % 20000) + " --> host" + std::to_string(n) +
                       ".example.com:443 match DomainSuffix(example.com) using Proxy[🇭🇰 HK 01]");
    log.logLevel = n % 50 == 0 ? LogLevel::warning : LogLevel::info;
    return log;
}

// Arg 1: the logs page over the application's log list. Arg 0: the
// baseline, a plain list view given the newest lines every 300 ms.
void BM_LivePageLogsFlood10kPerSecond(benchmark::State& state) {
    constexpr double kPerSecond = 10'000;
    constexpr qint64 kRunMs = 10'000;
    constexpr std::size_t kCapacity = 1000;
    const bool application = state.range(0) == 1;
    StateContainer container;
    auto& logs = container.holder(logsProvider);
    logs.setState(FixedList<Log>(kCapacity));
    std::unique_ptr<QWidget> page;
    std::deque<QString> plainLines;
    QStringListModel plainModel;
    QListView* plainList = nullptr;
    if (application) {
        page = std::make_unique<LogsView>(container);
    } else {
        plainList = new QListView;
        plainList->setModel(&plainModel);
        page.reset(plainList);
    }
    page->resize(480, 800);
    page->show();
    QApplication::processEvents();

    // Made before the clock runs: making a line is the producer's work, not
    // the page's, and after a long stretch the feed makes up for it at once.
    constexpr std::int64_t kPerRepetition = std::int64_t(kPerSecond * kRunMs / 1000) + 20'000;
    std::vector<Log> lines;
    std::vector<QString> plainTexts;
    lines.reserve(std::size_t(kPerRepetition));
    for (std::int64_t n = 0; n < kPerRepetition; ++n) {
        lines.push_back(floodLine(n));
        if (!application) plainTexts.push_back(QString::fromStdString(lines.back().payload));
    }

    stretch::UiStretch stretch;
    double longest = 0;
    int overGoal = 0;
    std::int64_t added = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QTimer plainRedraw;
        QObject::connect(&plainRedraw, &QTimer::timeout, [&] {
            QStringList newest(plainLines.begin(), plainLines.end());
            std::reverse(newest.begin(), newest.end());
            plainModel.setStringList(newest);
        });
        const std::int64_t first = added;
        QObject::connect(&feed, &QTimer::timeout, [&] {
            // As many lines as the rate asks for by now.
            const auto due = first + std::int64_t(double(clock.elapsed()) * kPerSecond / 1000.0);
            for (; added < due; ++added) {
                const auto at = std::size_t(added - first);
                if (at >= lines.size()) return;  // a stall of seconds: the check below reports it
                if (application) {
                    logs.add(lines[at]);
                } else {
                    plainLines.push_back(plainTexts[at]);
                    if (plainLines.size() > kCapacity) plainLines.pop_front();
                }
            }
        });
        clock.start();
        feed.start(1);
        if (!application) plainRedraw.start(300);
        stretch.start();
        // Waits asleep between events, as the application's event loop does:
        // a busy wait's own CPU would count in every stretch.
        QEventLoop wait;
        QTimer::singleShot(int(kRunMs - clock.elapsed()), Qt::PreciseTimer, &wait, &QEventLoop::quit);
        wait.exec();
        feed.stop();
        plainRedraw.stop();
        stretch.stop();
        longest = std::max(longest, stretch.longestMs());
        overGoal += stretch.overGoal();
        if (application) {
            // Every line got in: the list holds the newest `kCapacity`.
            const auto& list = logs.state();
            if (list.size() != kCapacity || list[kCapacity - 1].payload != lines[std::size_t(added - 1 - first)].payload ||
                list[0].payload != lines[std::size_t(added - std::int64_t(kCapacity) - first)].payload) {
                state.SkipWithError("lines were lost");
                return;
            }
        }
    }
    state.counters["stretch_ms"] = longest;
    state.counters["over_8ms"] = overGoal;
    state.counters["lines_per_s"] = benchmark::Counter(double(added), benchmark::Counter::kIsRate);
    if (application) state.counters["redraws"] = double(static_cast<LogsView*>(page.get())->redraws());
}
BENCHMARK(BM_LivePageLogsFlood10kPerSecond)->Arg(1)->Arg(0)->ArgName("application")->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin
