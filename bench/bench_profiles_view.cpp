// The profile list with 2,000 profiles: opening the page (the first frame
// with its cards) and scrolling it by one screen. Each iteration is one
// stretch of the UI thread, the figure to keep under 16 ms.

#include "l10n/l10n.h"
#include "providers/container/state_container.h"
#include "providers/database/profiles.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "views/profiles/profiles_view.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace tessarin;

// Measures a profile page built over a container whose profile list is replaced by generated
// entries. Page owns that container and open() puts a view on it, so a view has to go before its
// Page does. One benchmark builds a new view per iteration, the other keeps a single view and
// moves its scroll bar. Entries cycle through three kinds: index 0 has an empty URL, 1 a URL with
// subscription info, 2 a URL alone.
std::vector<Profile> manyProfiles(int count) {
    std::vector<Profile> out;
    out.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Profile p = Profile::normal("profile " + std::to_string(i), i % 3 == 0 ? "" : "https://example.com/s/" + std::to_string(i));
        p.id = 1000 + i;
        p.lastUpdateDate = DateTime::now();
        if (i % 3 == 1) p.subscriptionInfo = SubscriptionInfo{1 << 20, 2 << 20, 100 << 20, 0};
        out.push_back(std::move(p));
    }
    return out;
}

struct Page {
    Page() {
        (void)AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en")));
        container = std::make_unique<StateContainer>(
            std::vector<Override>{profilesProvider.overrideWithValue(manyProfiles(2000))});
        container->holder(viewSizeProvider).setState(Size{1000, 800});
    }
    std::unique_ptr<ProfilesView> open() {
        auto view = std::make_unique<ProfilesView>(*container, ProfilesViewPorts{});
        // Must precede show(): the widget then counts as shown and gets laid out without a window
        // appearing.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->resize(1000, 800);
        view->show();
        QApplication::processEvents();
        return view;
    }
    std::unique_ptr<StateContainer> container;
};

void BM_ProfilesListOpen2000(benchmark::State& state) {
    Page page;
    for (auto _ : state) {
        auto view = page.open();
        benchmark::DoNotOptimize(view.get());
        // Teardown and the events it posts are drained off the clock, or the next open() would
        // process them in its timed part.
        state.PauseTiming();
        view.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProfilesListOpen2000)->Unit(benchmark::kMillisecond);

void BM_ProfilesListScrollScreen2000(benchmark::State& state) {
    Page page;
    auto view = page.open();
    auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("profiles"));
    QScrollBar* bar = scroll->verticalScrollBar();
    int direction = 1;
    for (auto _ : state) {
        int next = bar->value() + direction * scroll->viewport()->height();
        // Turns round at either end so that iterations keep moving the list. With a viewport of
        // 800 and a maximum of 2000 the bar goes 800, 1600, 2000 (clamped from 2400), 1200, 400,
        // 0.
        if (next >= bar->maximum() || next <= 0) direction = -direction;
        bar->setValue(std::clamp(next, 0, bar->maximum()));
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ProfilesListScrollScreen2000)->Unit(benchmark::kMillisecond);

}  // namespace
