// The requests page with 20,000 requests and the connections page with
// 5,000 connections: the redraw of a new list, a filter typed, and a scroll
// by one screen. Each iteration is one stretch of the UI thread, the figure
// to keep under 16 ms.

#include "l10n/l10n.h"
#include "providers/container/state_container.h"
#include "providers/runtime/core_lists.h"
#include "views/connections/connections_view.h"
#include "views/connections/requests_view.h"
#include "views/connections/tracker_info_item.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace tessarin;

std::vector<TrackerInfo> manyTrackers(int count) {
    std::vector<TrackerInfo> out;
    out.reserve(std::size_t(count));
    const DateTime now = DateTime::now();
    for (int i = 0; i < count; ++i) {
        TrackerInfo t;
        t.id = "c" + std::to_string(i);
        t.start = now;
        t.metadata.network = i % 5 == 0 ? "udp" : "tcp";
        t.metadata.host = "host" + std::to_string(i % 997) + ".example.com";
        t.metadata.destinationIP = "10.0." + std::to_string(i % 255) + "." + std::to_string(i % 251);
        t.metadata.destinationPort = "443";
        t.metadata.process = i % 3 == 0 ? "firefox" : "curl";
        t.upload = i * 17;
        t.download = i * 1031;
        t.chains = {i % 2 ? "HK 01" : "JP 02", "Proxy"};
        t.rule = "Match";
        out.push_back(std::move(t));
    }
    return out;
}

struct Pages {
    // The strings are loaded and the requests set before any view exists, so a view's first layout
    // already meets the full list.
    Pages() {
        (void)AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en")));
        container = std::make_unique<StateContainer>();
        FixedList<TrackerInfo> requests(20000);
        for (auto& t : manyTrackers(20000)) requests.add(std::move(t));
        container->holder(requestsProvider).setState(requests);
    }
    template <typename V>
    std::unique_ptr<V> show(std::unique_ptr<V> view) {
        // Qt lays the widget out as shown without putting a window on the screen.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(480, 800);
        view->show();
        // Runs the events queued by showing the view now, so that they don't fall into the first
        // timed iteration.
        QApplication::processEvents();
        return view;
    }
    // Views get a reference to this container; each benchmark declares its view after its Pages,
    // so the view is destroyed first.
    std::unique_ptr<StateContainer> container;
};

// Bounces between the ends. With a maximum of 1000 and a viewport of 700, the values from 0 run
// 700, 1000, 300, 0: the step that passes an end is clamped to it and turns the direction for the
// next call.
void scrollScreen(QListView* list, int& direction) {
    QScrollBar* bar = list->verticalScrollBar();
    const int next = bar->value() + direction * list->viewport()->height();
    if (next >= bar->maximum() || next <= 0) direction = -direction;
    bar->setValue(std::clamp(next, 0, bar->maximum()));
    // Handles the queued repaint here, inside the caller's timing.
    QApplication::processEvents();
}

void BM_RequestsFilterAndScroll20000(benchmark::State& state) {
    Pages pages;
    auto view = pages.show(std::make_unique<RequestsView>(*pages.container));
    const char* queries[] = {"host1", "", "firefox", " tcp ", "10.0.1"};
    std::size_t at = 0;
    int direction = 1;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer step;
        step.start();
        // Neighbouring queries differ, also where the index wraps, so no call repeats the previous
        // filter.
        view->setQuery(queries[at++ % std::size(queries)]);
        scrollScreen(view->body()->list(), direction);
        longest = std::max(longest, double(step.nsecsElapsed()) / 1e6);
    }
    // The mean hides one slow query among fast ones.
    state.counters["longest_step_ms"] = longest;
}
BENCHMARK(BM_RequestsFilterAndScroll20000)->Unit(benchmark::kMillisecond);

void BM_ConnectionsRefreshAndScroll5000(benchmark::State& state) {
    Pages pages;
    auto view = pages.show(std::make_unique<ConnectionsView>(*pages.container));
    // Built once outside the loop, so generating rows is not timed; each pass applies identical
    // ids and values.
    const auto answer = manyTrackers(5000);
    int direction = 1;
    for (auto _ : state) {
        view->applyConnections(answer);  // a poll's answer
        scrollScreen(view->body()->list(), direction);
    }
}
BENCHMARK(BM_ConnectionsRefreshAndScroll5000)->Unit(benchmark::kMillisecond);

void BM_ConnectionsKeywordFilter5000(benchmark::State& state) {
    Pages pages;
    auto view = pages.show(std::make_unique<ConnectionsView>(*pages.container));
    view->applyConnections(manyTrackers(5000));
    // Of the 5,000 rows, 2,500 carry HK 01 (odd indexes) and 1,666 carry both JP 02 and curl
    // (even, not divisible by 3).
    const std::vector<std::vector<std::string>> keywords{{"HK 01"}, {}, {"JP 02", "curl"}, {}};
    std::size_t at = 0;
    // No events are processed here, so only the work setKeywords does before returning is timed.
    for (auto _ : state) view->setKeywords(keywords[at++ % keywords.size()]);
}
BENCHMARK(BM_ConnectionsKeywordFilter5000)->Unit(benchmark::kMillisecond);

}  // namespace
