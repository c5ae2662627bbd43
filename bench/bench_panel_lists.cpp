// Long panel lists and long list texts on the UI thread, each shape handed
// to its page as a finished load hands it (the decoded answer), in a 480 x
// 820 window, then the list scrolled to its end and back. Reported: the
// longest UI-thread stretch between two ticks of a 1 ms timer (goal: 50 ms)
// and the peak resident memory above the figure before the answer
// (VmHWM reset just before it; goal: 150 MB). Shapes:
//   tickets 20,000 | a ticket subject of 1 MB | a conversation of 2,000 replies
//   orders 20,000  | a trade number of 10 MB  | 10 MB of orders
//   plans 5,000    | a plan name of 4 MB      | plan content of 2 MB of words
//   traffic records 20,000 | invitation codes 5,000
// Baselines in the same process under the same steps: the bare event loop
// (shown 0), and a screenful of plain labels holding the first rows' texts
// as the views show them (shown 1); the page itself is shown 2.
// Counters: stretch_ms, peak_mb, made (row widgets the page holds at the end).
// Run: tessarin_bench --benchmark_filter=PanelList
#include "event_spin.h"
#include "process_status.h"
#include "service_page_ports.h"
#include "ui_stretch.h"

#include "accel/api/api_client.h"
#include "accel/module/accel_controller.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/account/traffic_view.h"
#include "accel/views/invite/invite_view.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/orders/orders_view.h"
#include "accel/views/shop/plans_view.h"
#include "accel/views/support/tickets_view.h"
#include "common/print.h"
#include "common/scheduler.h"
#include "platform/clipboard.h"
#include "platform/file_picker.h"
#include "platform/recording_url_launcher.h"
#include "providers/container/state_container.h"
#include "widgets/navigator.h"

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A namespace of its own: the benchmark files are built as one unit.
namespace tessarin::panellists {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 820;
// Real time given to each step for its layouts and paints.
constexpr int kSettleMs = 300;
constexpr int kBaselineRows = 12;

enum class Shape {
    tickets = 0,
    ticketSubject,
    conversation,
    orders,
    tradeNumber,
    orderBytes,
    plans,
    planName,
    planContent,
    traffic,
    inviteCodes,
};
enum class Shown { loop = 0, labels = 1, view = 2 };

std::string repeated(const std::string& word, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + word.size());
    while (out.size() < bytes) out += word;
    return out;
}

ApiJson ticketsOf(int count, const std::string& firstSubject) {
    ApiJson list = ApiJson::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"id", i + 1}, {"subject", i == 0 && !firstSubject.empty() ? firstSubject : "工单 " + std::to_string(i)},
                        {"level", 1}, {"status", 0}, {"reply_status", 1}, {"updated_at", 1765800000}});
    return list;
}

ApiJson ordersOf(int count, const std::string& firstNumber) {
    ApiJson list = ApiJson::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"trade_no", i == 0 && !firstNumber.empty() ? firstNumber : "T2025" + std::to_string(i)},
                        {"status", i % 3 == 0 ? 0 : 3}, {"type", 1 + i % 4}, {"total_amount", 1990},
                        {"created_at", 1765800000}, {"plan", {{"name", "高级套餐"}}}});
    return list;
}

std::vector<ApiJson> plansOf(int count, const std::string& firstName, const std::string& firstContent) {
    std::vector<ApiJson> list;
    for (int i = 0; i < count; ++i)
        list.push_back({{"id", i + 1}, {"name", i == 0 && !firstName.empty() ? firstName : "套餐 " + std::to_string(i)},
                        {"transfer_enable", 100}, {"month_price", 1000}, {"year_price", 10000},
                        {"content", i == 0 && !firstContent.empty() ? firstContent : "不限速;多设备;专属客服"}});
    return list;
}

// The page as the application builds it, and how it takes the answer.
struct Page {
    QWidget* widget = nullptr;
    std::function<void()> feed;
    std::function<int()> made;
};

// The text of a row as its page shows it, for the baseline's labels.
QString rowText(Shape shape) {
    switch (shape) {
        case Shape::tickets: return QStringLiteral("工单 0");
        case Shape::ticketSubject: return SafeRichText::bounded(repeated("很长的主题", 1 << 20), 400).text;
        case Shape::conversation: return QStringLiteral("第 0 条回复，请检查节点的连接情况。");
        case Shape::orders:
        case Shape::orderBytes: return QStringLiteral("订单号: T20250");
        case Shape::tradeNumber: return QStringLiteral("订单号: ") + QString(300, u'9');
        case Shape::plans: return QStringLiteral("套餐 1");
        case Shape::planName: return SafeRichText::bounded(repeated("超长套餐名", 4 << 20), 300).text;
        case Shape::planContent: return SafeRichText::bounded(repeated("unlimited words ", 2 << 20), 400).text;
        case Shape::traffic: return QStringLiteral("11-14  117.7 MB  942.0 MB  1.0 GB");
        case Shape::inviteCodes: return QStringLiteral("INV100000");
    }
    return {};
}

int shownCards(QWidget* page) {
    int count = 0;
    for (ServiceCard* card : page->findChildren<ServiceCard*>())
        if (card->isVisibleTo(page)) ++count;
    return count;
}

// Answers are decoded before the step is timed, as the client does on a worker.
Page pageFor(Shape shape, NoPanel& panel) {
    Page out;
    switch (shape) {
        case Shape::tickets:
        case Shape::ticketSubject: {
            auto* view = new TicketsView(*panel.ports);
            auto data = std::make_shared<ApiJson>(
                shape == Shape::tickets ? ticketsOf(20'000, {}) : ticketsOf(40, repeated("很长的主题", 1 << 20)));
            out = {view, [view, data] { view->showTickets(std::move(*data)); },
                   [view] { return int(view->cardStatusTexts().size()); }};
            break;
        }
        case Shape::conversation: {
            auto* view = new TicketsView(*panel.ports);
            auto messages = std::make_shared<ApiJson>(ApiJson::array());
            for (int i = 0; i < 2'000; ++i)
                messages->push_back({{"is_me", i % 2 == 0},
                                     {"message", "第 " + std::to_string(i) + " 条回复，请检查节点的连接情况。"},
                                     {"created_at", 1765800000 + i}});
            view->showTickets(ticketsOf(1, {}));
            out = {view, [view, messages] { view->showDetail(0, *messages); },
                   [view] { return int(view->bubbles().size()); }};
            break;
        }
        case Shape::orders:
        case Shape::tradeNumber:
        case Shape::orderBytes: {
            auto* view = new OrdersView(*panel.ports);
            auto data = std::make_shared<ApiJson>(shape == Shape::orders        ? ordersOf(20'000, {})
                                                  : shape == Shape::tradeNumber ? ordersOf(40, repeated("9", 10 << 20))
                                                                                : ordersOf(70'000, {}));
            out = {view, [view, data] { view->showOrders(std::move(*data)); }, [view] { return int(view->cards().size()); }};
            break;
        }
        case Shape::plans:
        case Shape::planName:
        case Shape::planContent: {
            auto* view = new PlansView(*panel.ports);
            auto data = std::make_shared<std::vector<ApiJson>>(
                shape == Shape::plans      ? plansOf(5'000, {}, {})
                : shape == Shape::planName ? plansOf(12, repeated("超长套餐名", 4 << 20), {})
                                           : plansOf(12, {}, repeated("unlimited words ", 2 << 20)));
            out = {view, [view, data] { view->showPlans(*data); }, [view] { return int(view->cards().size()); }};
            break;
        }
        case Shape::traffic: {
            auto* view = new TrafficView(*panel.ports);
            auto data = std::make_shared<ApiJson>(ApiJson::array());
            for (int i = 0; i < 20'000; ++i)
                data->push_back({{"record_at", 1700000000 + i * 3600}, {"u", 123456789}, {"d", 987654321},
                                 {"server_rate", "1.0"}});
            // The records are read from the answer on the UI thread, as the page does.
            out = {view, [view, data] { view->showRecords(traffic::recordsOf(*data)); },
                   [view] { return shownCards(view); }};
            break;
        }
        case Shape::inviteCodes: {
            auto* view = new InviteView(*panel.ports);
            auto codes = ApiJson::array();
            for (int i = 0; i < 5'000; ++i) codes.push_back({{"code", "INV" + std::to_string(100000 + i)}, {"pv", i}});
            auto data = std::make_shared<ApiJson>(ApiJson{{"codes", codes}, {"stat", ApiJson::array({3, 0, 0, 0, 0})}});
            out = {view,
                   [view, data] {
                       view->showData(*data, ApiJson::object(), ApiJson{{"data", ApiJson::array()}, {"total", 0}});
                   },
                   [view] {
                       int count = 0;
                       for (QWidget* w : view->findChildren<QWidget*>(QStringLiteral("inviteCode")))
                           if (w->isVisibleTo(view)) ++count;
                       return count;
                   }};
            break;
        }
    }
    return out;
}

// Scrolls every scroll area of `page` that can scroll to its end and back.
// An area inside a row goes with its row when the list scrolls past it.
void scrollThrough(QWidget* page) {
    std::vector<QPointer<QAbstractScrollArea>> areas;
    for (QAbstractScrollArea* area : page->findChildren<QAbstractScrollArea*>()) areas.emplace_back(area);
    for (const QPointer<QAbstractScrollArea>& area : areas) {
        if (!area || !area->isVisibleTo(page) || area->verticalScrollBar()->maximum() <= 0) continue;
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        spinFor(kSettleMs / 3);
        bar->setValue(bar->maximum() / 2);
        spinFor(kSettleMs / 3);
        bar->setValue(0);
        spinFor(kSettleMs / 3);
    }
}

// By the time a list opens, the application has drawn text in these faces
// (sign-in, home): each page is shown once with a short list first, so the
// process's first face loads are not counted as the first shape's.
void warmFaces(NoPanel& panel) {
    static bool warm = false;
    if (std::exchange(warm, true)) return;
    auto window = std::make_unique<QWidget>();
    auto* column = new QVBoxLayout(window.get());
    auto* tickets = new TicketsView(*panel.ports);
    auto* orders = new OrdersView(*panel.ports);
    auto* plans = new PlansView(*panel.ports);
    for (QWidget* page : std::initializer_list<QWidget*>{tickets, orders, plans}) column->addWidget(page);
    window->resize(kWidth, kHeight);
    window->show();
    tickets->showTickets(ticketsOf(3, {}));
    orders->showOrders(ordersOf(3, {}));
    plans->showPlans(plansOf(3, {}, {}));
    spinFor(kSettleMs);
}

void BM_PanelList(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    const auto shape = Shape(state.range(0));
    const auto shown = Shown(state.range(1));
    NoPanel panel;
    warmFaces(panel);
    double longest = 0;
    double peak = 0;
    int made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        Page page;
        if (shown == Shown::view) page = pageFor(shape, panel);
        if (page.widget) column->addWidget(new Navigator(page.widget));
        window->resize(kWidth, kHeight);
        window->show();
        spinFor(kSettleMs);
        state.ResumeTiming();

        stretch::UiStretch meter;
        const double before = statusMb("VmRSS:");
        resetPeak();
        meter.start();
        if (page.feed) {
            page.feed();
        } else if (shown == Shown::labels) {
            for (int i = 0; i < kBaselineRows; ++i) {
                auto* label = new QLabel(rowText(shape));
                label->setTextFormat(Qt::PlainText);
                column->addWidget(label);
            }
        }
        spinFor(kSettleMs);
        if (page.widget) scrollThrough(page.widget);
        meter.stop();
        longest = std::max(longest, meter.longestMs());
        peak = std::max(peak, statusMb("VmHWM:") - before);
        if (page.made) made = page.made();

        state.PauseTiming();
        window.reset();
        spinFor(50);
        state.ResumeTiming();
    }
    state.counters["stretch_ms"] = longest;
    state.counters["peak_mb"] = peak;
    state.counters["made"] = made;
}

void panelListArgs(benchmark::internal::Benchmark* bench) {
    for (int shape = 0; shape <= int(Shape::inviteCodes); ++shape)
        for (int shown : {0, 1, 2}) bench->Args({shape, shown});
}

BENCHMARK(BM_PanelList)->Apply(panelListArgs)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessarin::panellists
