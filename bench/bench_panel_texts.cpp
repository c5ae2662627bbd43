// Long panel texts on the UI thread, each benchmark reporting the longest
// UI-thread stretch (goal: 50 ms) while a 10 MiB text is shown at 480 px and
// the window is then resized to 900 and to 360 px:
// - a ticket reply in the conversation of the tickets page;
// - a notice in the notice banner and its popup over the page;
// each once as one run without a space and once as words. Baselines in the
// same process, under the same steps: a plain word-wrapped QLabel given the
// first 12,000 characters (what the views show at most), and the bare event
// loop in the same window.
// Counters: stretch_ms (the longest), show_ms (while the text appears),
// resize_ms (while the window takes the two other widths).
// Run: tessarin_bench --benchmark_filter=PanelText
#include "event_spin.h"
#include "ui_stretch.h"

#include "accel/api/api_client.h"
#include "accel/api/user_api.h"
#include "accel/module/accel_controller.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/home/home_notices.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/support/tickets_view.h"
#include "common/print.h"
#include "common/scheduler.h"
#include "platform/clipboard.h"
#include "platform/file_picker.h"
#include "platform/recording_url_launcher.h"
#include "providers/container/state_container.h"
#include "widgets/navigator.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tessarin {
namespace {

constexpr std::size_t kTextBytes = std::size_t(10) << 20;
constexpr int kShownWidth = 480;
constexpr int kResizedWidths[] = {900, 360};
constexpr int kHeight = 820;
// Real time given to each step, for the layouts, paints and transitions it
// starts to run their course.
constexpr int kSettleMs = 400;

enum class Shown { loop = 0, label = 1, view = 2 };
enum class Text { run = 0, words = 1 };

// 10 MiB of one kind of panel text.
std::string longText(Text kind) {
    std::string text;
    text.reserve(kTextBytes + 64);
    if (kind == Text::run) {
        while (text.size() < kTextBytes) text += "Tessarin0123456789abcdefABCDEF";
    } else {
        while (text.size() < kTextBytes) text += "很长的回复 words that wrap at the end of a line, ";
    }
    return text;
}

class NoFiles final : public FilePicker {
public:
    QFuture<std::optional<PickedFile>> pickerFile(bool) override {
        return QtFuture::makeReadyFuture(std::optional<PickedFile>());
    }
    QFuture<std::optional<QString>> saveFile(const QString&, const QByteArray&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    QFuture<std::optional<QString>> pickerConfigQRCode() override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
    QFuture<std::optional<QString>> saveFileWithPath(const QString&, const QString&) override {
        return QtFuture::makeReadyFuture(std::optional<QString>());
    }
};

// What a service page reaches, with no panel: every call fails at once, so
// only the texts handed in are shown.
struct NoPanel {
    NoPanel() {
        ApiClient::Options options;
        options.baseUrl = [] { return std::string(); };
        options.authData = [] { return std::string(); };
        client = std::make_unique<ApiClient>(options);
        usage = std::make_unique<SubscribeUsage>(client.get());
        AccelController::Deps deps;
        deps.container = &container;
        deps.launcher = &launcher;
        controller = std::make_unique<AccelController>(deps);
        ports = std::make_unique<ServiceViewPorts>(ServiceViewPorts{*client, *usage, *controller, nullptr, launcher,
                                                                    systemClipboard(), picker, container,
                                                                    uiScheduler(), nullptr});
    }
    StateContainer container;
    RecordingUrlLauncher launcher;
    NoFiles picker;
    std::unique_ptr<ApiClient> client;
    std::unique_ptr<SubscribeUsage> usage;
    std::unique_ptr<AccelController> controller;
    std::unique_ptr<ServiceViewPorts> ports;
};

void spinUntilElapsed(int ms) {
    QElapsedTimer timer;
    timer.start();
    spinUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

// A top-level window holding `page` under a navigator, shown at the first width.
std::unique_ptr<QWidget> windowAround(QWidget* page) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Navigator(page));
    window->resize(kShownWidth, kHeight);
    window->show();
    spinUntilElapsed(kSettleMs);
    return window;
}

// The floor the views are held to: the text they show at most, in a plain label.
QLabel* plainLabel(const std::string& text) {
    auto* label = new QLabel(SafeRichText::bounded(text).text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

struct Stretches {
    double show = 0;
    double resize = 0;
};

// Times `show` (which puts the text up and returns once it is up), then the
// window taking the two other widths, each with its frames.
template <typename Show>
Stretches measureSteps(QWidget* window, Show&& show) {
    stretch::UiStretch meter;
    Stretches out;
    meter.start();
    show();
    spinUntilElapsed(kSettleMs);
    meter.stop();
    out.show = meter.longestMs();
    meter.start();
    for (const int width : kResizedWidths) {
        window->resize(width, kHeight);
        spinUntilElapsed(kSettleMs);
    }
    meter.stop();
    out.resize = meter.longestMs();
    return out;
}

void report(benchmark::State& state, const Stretches& longest) {
    state.counters["show_ms"] = longest.show;
    state.counters["resize_ms"] = longest.resize;
    state.counters["stretch_ms"] = std::max(longest.show, longest.resize);
}

const ApiJson& oneTicket() {
    static const ApiJson tickets = ApiJson::array({{{"id", 1},
                                                    {"subject", "长回复"},
                                                    {"level", 1},
                                                    {"status", 0},
                                                    {"reply_status", 1},
                                                    {"updated_at", 1765000000}}});
    return tickets;
}

ApiJson conversation(const std::string& reply) {
    return ApiJson::array({{{"is_me", true}, {"message", "节点连接超时"}, {"created_at", 1765000000}},
                           {{"is_me", false}, {"message", reply}, {"created_at", 1765000600}}});
}

// By the time a ticket opens, the application has drawn text in these faces
// (sign-in, home, the ticket list): a short conversation is shown once, so
// the process's first face loads are not counted as the reply's.
void warmTicketFaces(NoPanel& panel) {
    auto* view = new TicketsView(*panel.ports);
    auto window = windowAround(view);
    view->showTickets(oneTicket());
    spinUntilElapsed(kSettleMs);
    view->showDetail(0, conversation(longText(Text::words).substr(0, 400) + longText(Text::run).substr(0, 400)));
    spinUntilElapsed(kSettleMs);
}

// Arg text: 0 one run without a space, 1 words. Arg shown: 2 the ticket
// conversation, 1 the plain label, 0 the bare event loop.
void BM_PanelTextTicketReply10MiB(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    const auto kind = Text(state.range(0));
    const auto shown = Shown(state.range(1));
    const std::string text = longText(kind);
    NoPanel panel;
    warmTicketFaces(panel);
    Stretches longest;
    std::size_t bubbles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        TicketsView* view = nullptr;
        if (shown == Shown::view) {
            view = new TicketsView(*panel.ports);
            column->addWidget(view);
        }
        auto window = windowAround(page);
        if (view) {
            view->showTickets(oneTicket());
            spinUntilElapsed(kSettleMs);
        }
        const ApiJson messages = conversation(text);
        state.ResumeTiming();
        const Stretches once = measureSteps(window.get(), [&] {
            if (view) view->showDetail(0, messages);
            else if (shown == Shown::label) column->addWidget(plainLabel(text));
        });
        longest.show = std::max(longest.show, once.show);
        longest.resize = std::max(longest.resize, once.resize);
        if (view) bubbles = view->bubbles().size();
        state.PauseTiming();
        window.reset();
        spinUntilElapsed(50);
        state.ResumeTiming();
    }
    if (shown == Shown::view && bubbles != 2) {
        state.SkipWithError("the conversation did not show both messages");
        return;
    }
    report(state, longest);
}

// Arg text and shown as above; 2 is the notice banner and its popup.
void BM_PanelTextNotice10MiB(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    const auto kind = Text(state.range(0));
    const auto shown = Shown(state.range(1));
    const std::string text = longText(kind);
    Notice notice;
    notice.title = "长公告";
    notice.content = "<p>" + text + "</p>";
    notice.tags = {"弹窗"};
    notice.show = 1;
    // The page holds its notices already; the banner is handed that list.
    const std::vector<Notice> notices{notice};
    Stretches longest;
    bool cut = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(16, 16, 16, 16);
        NoticeBanner* banner = nullptr;
        if (shown == Shown::view) {
            banner = new NoticeBanner;
            banner->hide();
            column->addWidget(banner);
        }
        column->addStretch(1);
        auto window = windowAround(page);
        state.ResumeTiming();
        const Stretches once = measureSteps(window.get(), [&] {
            if (banner) {
                banner->setNotices(notices);
                banner->show();
                (void)showNoticeDialog(page, nullptr, notice);
            } else if (shown == Shown::label) {
                column->insertWidget(0, plainLabel(text));
            }
        });
        longest.show = std::max(longest.show, once.show);
        longest.resize = std::max(longest.resize, once.resize);
        if (banner) {
            auto* body = window->findChild<SafeRichText*>(QStringLiteral("noticeBody"));
            cut = body && body->isCut();
        }
        state.PauseTiming();
        window.reset();
        spinUntilElapsed(50);
        state.ResumeTiming();
    }
    if (shown == Shown::view && !cut) {
        state.SkipWithError("the popup did not show the notice cut");
        return;
    }
    report(state, longest);
}

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void panelTextArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"text", "shown"});
    for (const int shown : {2, 1}) {
        b->Args({0, shown});
        b->Args({1, shown});
    }
    b->Args({0, 0});
    b->Iterations(1)->Repetitions(5)->ComputeStatistics("min", minOf)->ComputeStatistics("max", maxOf)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PanelTextTicketReply10MiB)->Apply(panelTextArgs);
BENCHMARK(BM_PanelTextNotice10MiB)->Apply(panelTextArgs);

}  // namespace
}  // namespace tessarin
