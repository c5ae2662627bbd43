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
//
// Then the shapes a panel can give within those caps, each shown through the
// application's own path beside a plain label of the text that path shows:
// - notices whose HTML nests tables 20 deep, spreads tables over colspan
//   3,000, or nests bold, lists or divs thousands deep (banner and popup);
// - a 10 MiB notice title (banner and popup) and plan name (its label);
// - a 1 MiB payment address the browser did not take (the waiting dialog);
// - a 1 MiB sign-in refusal in HTML (the sign-in banner).
// Counter peak_mb: the process's peak resident size growth over the run.
// Run: tessarin_bench --benchmark_filter=PanelText
#include "event_spin.h"
#include "process_status.h"
#include "service_page_ports.h"
#include "ui_stretch.h"

#include "accel/api/api_client.h"
#include "accel/api/user_api.h"
#include "accel/module/accel_controller.h"
#include "accel/usage/subscribe_usage.h"
#include "accel/views/account/account_figures.h"
#include "accel/views/auth/auth_page.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/payment/payment_waiting_dialog.h"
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
#include <QFile>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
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

// A top-level window holding `page` under a navigator, shown at the first width.
std::unique_ptr<QWidget> windowAround(QWidget* page) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Navigator(page));
    window->resize(kShownWidth, kHeight);
    window->show();
    spinFor(kSettleMs);
    return window;
}

// The floor the views are held to: the text they show at most, in a plain label.
QLabel* plainLabel(const std::string& text, qsizetype limit = SafeRichTextStyle::maxShownCharacters) {
    auto* label = new QLabel(SafeRichText::bounded(text, limit).text);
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
    spinFor(kSettleMs);
    meter.stop();
    out.show = meter.longestMs();
    meter.start();
    for (const int width : kResizedWidths) {
        window->resize(width, kHeight);
        spinFor(kSettleMs);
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
    spinFor(kSettleMs);
    view->showDetail(0, conversation(longText(Text::words).substr(0, 400) + longText(Text::run).substr(0, 400)));
    spinFor(kSettleMs);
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
            spinFor(kSettleMs);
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
        spinFor(50);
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
        spinFor(50);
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

// ---- shapes within the caps

// The resident size now, with the peak reset to it.
double residentNow() {
    resetPeak();
    return statusMb("VmRSS:");
}

enum class Shape { tables20 = 0, colspan = 1, bold = 2, lists = 3, divs = 4 };

std::string repeatedText(const std::string& unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Notice bodies of one hostile shape, within the length cut.
std::string noticeShape(Shape shape) {
    switch (shape) {
    case Shape::tables20:
        return repeatedText("<table><tr><td>x", 20) + repeatedText("</td></tr></table>", 20);
    case Shape::colspan:
        return repeatedText("<table><tr><td colspan=\"3000\">x</td><td colspan=\"3000\" rowspan=\"3000\">y</td></tr>"
                            "<tr><td>z</td></tr></table>",
                            120);
    case Shape::bold:
        return repeatedText("<b>", 3000) + "x" + repeatedText("</b>", 3000);
    case Shape::lists:
        return repeatedText("<ul><li>x", 1500);
    case Shape::divs:
        return repeatedText("<div>x", 2000) + repeatedText("</div>", 2000);
    }
    return {};
}

void reportPeak(benchmark::State& state, double before) { state.counters["peak_mb"] = statusMb("VmHWM:") - before; }

// A page in a window; `show` puts the text up on it. Reports the stretches
// and the peak growth.
template <typename Build>
void runShown(benchmark::State& state, Build&& build) {
    CommonPrint::setConsoleEcho(false);
    Stretches longest;
    const double before = residentNow();
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(16, 16, 16, 16);
        auto window = windowAround(page);
        state.ResumeTiming();
        const Stretches once = measureSteps(window.get(), [&] { build(page, column); });
        longest.show = std::max(longest.show, once.show);
        longest.resize = std::max(longest.resize, once.resize);
        state.PauseTiming();
        window.reset();
        spinFor(50);
        state.ResumeTiming();
    }
    report(state, longest);
    reportPeak(state, before);
}

// A notice as the home page shows it: in the banner, and in its popup.
void showNotice(QWidget* page, QVBoxLayout* column, const Notice& notice) {
    auto* banner = new NoticeBanner;
    column->insertWidget(0, banner);
    banner->setNotices({notice});
    (void)showNoticeDialog(page, nullptr, notice);
}

// A notice the home shows in its banner and as a popup.
Notice popupNotice(std::string title, std::string content) {
    Notice notice;
    notice.title = std::move(title);
    notice.content = std::move(content);
    notice.tags = {"弹窗"};
    notice.show = 1;
    return notice;
}

// Arg shape (Shape); shown 2: the banner and its popup, 1: the plain label.
void BM_PanelTextNoticeShape(benchmark::State& state) {
    const auto shape = Shape(state.range(0));
    const auto shown = Shown(state.range(1));
    const Notice notice = popupNotice("公告", noticeShape(shape));
    runShown(state, [&](QWidget* page, QVBoxLayout* column) {
        if (shown == Shown::view) {
            showNotice(page, column, notice);
        } else {
            column->insertWidget(0, plainLabel(notice.content));
        }
    });
}

std::string tenMiBLine() {
    std::string text = "标题 ";
    while (text.size() < kTextBytes) text += "a very long title ";
    return text;
}

// Shown 2: the banner and the popup of a notice with a 10 MiB title, 1: a
// plain label of what they show.
void BM_PanelTextNoticeTitle10MiB(benchmark::State& state) {
    const auto shown = Shown(state.range(0));
    const Notice notice = popupNotice(tenMiBLine(), "<p>正文</p>");
    runShown(state, [&](QWidget* page, QVBoxLayout* column) {
        if (shown == Shown::view) {
            showNotice(page, column, notice);
        } else {
            column->insertWidget(0, plainLabel(notice.title, placeCharacters(kWidestLine, 1, 13)));
        }
    });
}

// Shown 2: the account page's plan label given a usage whose plan name is
// 10 MiB, as the page fills it; 1: a plain label of what it shows.
void BM_PanelTextPlanName10MiB(benchmark::State& state) {
    const auto shown = Shown(state.range(0));
    const std::optional<ApiJson> usage = ApiJson{{"plan_id", 1}, {"plan", {{"name", tenMiBLine()}}}};
    runShown(state, [&](QWidget*, QVBoxLayout* column) {
        if (shown == Shown::view) {
            auto* label = plainTextLabel(QString(), QFont(), Qt::black);
            column->insertWidget(0, label);
            label->setText(profile::planName(usage));
        } else {
            column->insertWidget(0, plainLabel(usage->at("plan").at("name").get<std::string>(),
                                               placeCharacters(kWidestLine, 1, 13)));
        }
    });
}

// Shown 2: the payment waiting dialog of a 1 MiB address no browser took;
// 1: a plain label of what its note shows.
void BM_PanelTextPaymentAddress1MiB(benchmark::State& state) {
    const auto shown = Shown(state.range(0));
    NoPanel panel;
    panel.launcher.result = false;
    std::string url = "https://pay.example.com/pay/T1?pad=";
    url.append(std::size_t(1) << 20, 'x');
    runShown(state, [&](QWidget* page, QVBoxLayout* column) {
        if (shown == Shown::view) {
            (void)showPaymentWaitingDialog(page, *panel.ports, PaymentVariant::orders, {"T1", url, {}});
        } else {
            column->insertWidget(0, plainLabel(url, placeCharacters(400, PaymentWaitingStyle::addressLines, 14)));
        }
    });
}

// Shown 2: the sign-in banner given a 1 MiB refusal that is an HTML page, as
// the sign-in page reads it; 1: a plain label of what it shows.
void BM_PanelTextSignInError1MiB(benchmark::State& state) {
    const auto shown = Shown(state.range(0));
    ApiResponse response;
    std::string page = "<html><head><style>body{color:red}</style><script>var a=1;</script></head><body>"
                       "<h1>502 Bad Gateway</h1>";
    while (page.size() < (std::size_t(1) << 20)) page += "<p>The server <b>could not</b> answer &amp; gave up.</p>";
    page += "</body></html>";
    response.message = page;
    runShown(state, [&](QWidget*, QVBoxLayout* column) {
        if (shown == Shown::view) {
            auto* banner = new AuthBanner(AuthBanner::Kind::error);
            column->insertWidget(0, banner);
            banner->setMessage(refusalText(response, "登录失败，请重试"));
        } else {
            column->insertWidget(0, plainLabel(page, kRefusalCharacters));
        }
    });
}

void shapeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "shown"});
    for (const int shape : {0, 1, 2, 3, 4})
        for (const int shown : {2, 1}) b->Args({shape, shown});
    b->Iterations(1)->Repetitions(5)->ComputeStatistics("min", minOf)->ComputeStatistics("max", maxOf)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
}
void shownArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shown"});
    b->Arg(2)->Arg(1);
    b->Iterations(1)->Repetitions(5)->ComputeStatistics("min", minOf)->ComputeStatistics("max", maxOf)
        ->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_PanelTextNoticeShape)->Apply(shapeArgs);
BENCHMARK(BM_PanelTextNoticeTitle10MiB)->Apply(shownArgs);
BENCHMARK(BM_PanelTextPlanName10MiB)->Apply(shownArgs);
BENCHMARK(BM_PanelTextPaymentAddress1MiB)->Apply(shownArgs);
BENCHMARK(BM_PanelTextSignInError1MiB)->Apply(shownArgs);

}  // namespace
}  // namespace tessarin
