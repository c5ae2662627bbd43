// Starting the core with, and applying, a large profile as the application
// does: SetupAction's start road (updateStatus(true, true)) and its forced
// apply, through CoreController against the real tessarinCore in its own
// process, until the core's groups are in the state and shown. The container
// is the application's (its start-up overrides, the settings document, the
// database and settings store in the run's scratch home) with the
// subscribers it installs on these values: the proxies page shown at 1280 by
// 800, the home's node card and the tray. Reports the longest stretch of
// UI-thread CPU from the call to the groups shown (goal: 16 ms) and this
// process's peak resident memory during the run (VmHWM, reset just before
// it; goals: 300 MB at 100,000 x 20, 120 MB at 20,000 x 20), which holds no
// copy of the core's.
// Args: proxies, groups (each listing every proxy), road (0 start, 1 apply).
// The 1 x 1 lines are the baseline: the same road with a profile of one
// proxy, what the path costs before any data.
// Run alone and once per process for the memory figure (a later line starts
// from the heap an earlier one left):
//   tessarin_bench --benchmark_filter='StartApply/proxies:100000/groups:20/road:0'
#include "event_spin.h"
#include "no_core_helper.h"
#include "process_status.h"
#include "proxies_page_state.h"
#include "sample_profile.h"
#include "ui_stretch.h"

#include "common/app_path.h"
#include "common/diagnostic_log.h"
#include "common/preferences.h"
#include "common/print.h"
#include "common/shared_preferences.h"
#include "common/timing.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "database/database.h"
#include "platform/frame_tasks.h"
#include "platform/native_ipc.h"
#include "providers/actions/core_action.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/global_state.h"
#include "providers/runtime/app_state_overrides.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"
#include "views/proxies/proxies_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

void BM_StartApply(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(false);
    const int proxies = int(state.range(0));
    const int groups = int(state.range(1));
    const bool apply = state.range(2) == 1;
#ifndef TESSARIN_CORE_PATH
    state.SkipWithError("built without the stand-in core");
    return;
#else
    const QString corePath = QStringLiteral(TESSARIN_CORE_PATH);
    const QString assets = QFileInfo(corePath).dir().filePath(QStringLiteral("assets/data"));

    // The profile and the stores in the run's scratch home.
    const QString home = appPath().homeDirPath();
    installDatabase(std::make_unique<Database>(QDir(home).filePath(QStringLiteral("database.sqlite"))));
    installPreferences(std::make_unique<Preferences>(
        SharedPreferences::open(QDir(home).filePath(QStringLiteral("shared_preferences.json")))));
    {
        auto inserted = database().write(Table::profiles, [](Connection& c) {
            c.execute("INSERT OR REPLACE INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, "
                      "auto_update, selected_map, unfold_set) VALUES (1, 'big', '', 'standard', 0, 0, '{}', '[]')");
        });
        spinUntil([&] { return inserted.isFinished(); }, 20s);
        const QString path = appPath().getProfilePath(1);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        const std::string text = bench::selectGroupsProfileText(proxies, groups, false);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            state.SkipWithError("cannot write the profile");
            return;
        }
    }

    QtScheduler scheduler;
    Debouncer debouncer{scheduler};
    EventLoopFrameTasks frames;
    NativeIpcLib lib;
    lib.init();
    CoreEventManager events;
    bench::NoHelper helper;
    bench::NotAdmin admin;
    CoreService service(lib, QDir(home).filePath(QStringLiteral("bench-core.sock")), events, scheduler);
    CoreLifecycle lifecycle(service, events, helper, admin, scheduler, corePath);
    CoreController controller(service, lifecycle, CoreControllerOptions{6000ms, assets});
    AppServices s;
    s.scheduler = &scheduler;
    s.debouncer = &debouncer;
    s.core = &controller;
    s.frames = &frames;
    const auto services = std::make_shared<const AppServices>(s);

    // The application's container and the subscribers it installs.
    Profile profile;
    profile.id = 1;
    profile.label = "big";
    Config config;
    config.currentProfileId = 1;
    config.proxiesStyleProps.type = ProxiesType::list;
    config.proxiesStyleProps.cardType = ProxyCardType::expand;
    AppState app;
    app.pageLabel = PageLabel::proxies;
    app.viewSize = Size{kPageWidth, kPageHeight};
    std::vector<Override> overrides = buildAppStateOverrides(app);
    overrides.push_back(servicesProvider.overrideWithValue(services));
    overrides.push_back(profilesProvider.overrideWithValue({profile}));
    for (auto& o : buildConfigOverrides(config)) overrides.push_back(std::move(o));
    auto container = std::make_unique<StateContainer>(std::move(overrides));
    std::vector<Subscription> kept;
    kept.push_back(container->listen(configProvider, [](const auto&, const auto&) {}));
    kept.push_back(container->listen(currentProfileProvider, [](const auto&, const auto&) {}));
    kept.push_back(container->listen(currentGroupsStateProvider, [](const auto&, const auto&) {}));
    kept.push_back(container->listen(trayStateProvider, [](const auto&, const auto&) {}));
    auto page = std::make_unique<ProxiesView>(container.get());
    page->resize(kPageWidth, kPageHeight);
    page->show();
    globalState().needsInitStatus = true;
    globalState().lastConfigDigest.reset();

    // Connected and initialised, as the application is before its first start.
    auto& core = container->holder(coreActionProvider);
    auto connected = core.connectCore();
    auto ready = spinUntil([&] { return connected.isFinished(); }, 20s);
    auto init = core.initCore();
    ready = ready && spinUntil([&] { return init.isFinished(); }, 20s);
    if (!ready || container->read(coreStatusProvider) != CoreStatus::connected) {
        state.SkipWithError("the core did not connect");
        return;
    }
    container->holder(initProvider).setState(true);
    QApplication::processEvents();

    stretch::UiStretch ui;
    double longest = 0;
    double peak = 0;
    std::size_t shownGroups = 0;
    for (auto _ : state) {
        container->holder(groupsProvider).setState(GroupList{});
        globalState().lastConfigDigest.reset();
        QThreadPool::globalInstance()->waitForDone();
        ::malloc_trim(0);
        QApplication::processEvents();
        resetPeak();
        ui.start();
        QFuture<void> road;
        if (apply) {
            SetupAction::ApplyOptions forced;
            forced.force = true;
            road = container->holder(setupActionProvider).applyProfile(forced);
        } else {
            globalState().needsInitStatus = true;
            road = container->holder(setupActionProvider).updateStatus(true, true);
        }
        const bool shown = spinUntil(
            [&] { return road.isFinished() && container->read(groupsProvider).size() >= std::size_t(groups); },
            120s);
        QApplication::processEvents();  // the frame that shows them
        ui.stop();
        peak = std::max(peak, statusMb("VmHWM:"));
        longest = std::max(longest, ui.longestMs());
        if (!shown) {
            state.SkipWithError("the groups were not shown");
            return;
        }
        shownGroups = container->read(groupsProvider).size();
        if (!apply) {
            auto stopped = container->holder(setupActionProvider).updateStatus(false);
            spinUntil([&] { return stopped.isFinished(); }, 20s);
        }
    }
    state.counters["ui_longest_ms"] = longest;
    state.counters["peak_MB"] = peak;
    state.counters["groups"] = double(shownGroups);
    state.SetLabel(proxies >= 100'000  ? "goals: ui_longest_ms <= 16, peak_MB <= 300"
                   : proxies >= 20'000 ? "goals: ui_longest_ms <= 16, peak_MB <= 120"
                                       : "baseline");

    page.reset();
    kept.clear();
    container.reset();
    auto gone = lifecycle.destroy();
    spinUntil([&] { return gone.isFinished(); }, 20s);
    QThreadPool::globalInstance()->waitForDone();
    installPreferences(nullptr);
    installDatabase(nullptr);
#endif
}
BENCHMARK(BM_StartApply)
    ->ArgNames({"proxies", "groups", "road"})
    ->Args({1, 1, 0})
    ->Args({20'000, 20, 0})
    ->Args({100'000, 20, 0})
    ->Args({1, 1, 1})
    ->Args({20'000, 20, 1})
    ->Args({100'000, 20, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin
