// A signed-in start's subscription import as the application runs it: the
// real tessarinPanel in its own process answers every subscription with a
// generated profile, the user signs in through the panel, and
// SubscriptionService, with the ports the application builds over its
// container, downloads the three mirrors the panel names (one at once, one
// 1.5 s late, one failing), has the real tessarinCore (its own process)
// check the winner and saves it as a profile. Reports the longest stretch of
// UI-thread CPU from the call to the import finished and the losing mirror's
// download ended, as it too is read on the UI thread (goal: 16 ms).
// Args: proxies, groups (select groups each listing every proxy). The
// 1 x 1 line is the baseline: the same road with one proxy.
//   tessarin_bench --benchmark_filter=SubscriptionImport --benchmark_repetitions=5
#include "event_spin.h"
#include "no_core_helper.h"
#include "sample_profile.h"
#include "ui_stretch.h"

#include "accel/api/api_client.h"
#include "accel/api/user_api.h"
#include "accel/auth/auth_service.h"
#include "accel/auth/auth_store.h"
#include "accel/config/app_config_service.h"
#include "accel/subscription/subscription_ports.h"
#include "accel/subscription/subscription_service.h"
#include "common/app_path.h"
#include "common/deployment.h"
#include "common/diagnostic_log.h"
#include "common/net/request.h"
#include "common/preferences.h"
#include "common/print.h"
#include "common/secret_store.h"
#include "common/shared_preferences.h"
#include "common/timing.h"
#include "core/core_controller.h"
#include "core/core_event_manager.h"
#include "core/core_lifecycle.h"
#include "core/core_service.h"
#include "core/profile_download.h"
#include "database/database.h"
#include "platform/frame_tasks.h"
#include "platform/native_ipc.h"
#include "providers/actions/core_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/global_state.h"
#include "providers/runtime/app_state_overrides.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <sys/prctl.h>

namespace tessarin::subscriptionimport {
namespace {

using namespace std::chrono_literals;

// The stand-in panel's process; ended when this goes, or with the bench.
class Panel {
public:
    Panel(const QString& program, const QString& dataDir, const QString& subscription) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(program, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir,
                                 QStringLiteral("--subscription-file"), subscription});
    }
    ~Panel() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // The rest of the first printed line that holds `key`; "" when none came.
    std::string lineAfter(const std::string& key) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20'000) {
            while (process_.canReadLine()) {
                const std::string line = process_.readLine().trimmed().toStdString();
                if (const auto at = line.find(key); at != std::string::npos) return line.substr(at + key.size());
            }
            if (!process_.waitForReadyRead(1000) && process_.state() == QProcess::NotRunning) break;
        }
        return {};
    }

private:
    QProcess process_;
};

void BM_SubscriptionImport(benchmark::State& state) {
    CommonPrint::setConsoleEcho(false);
    diagnosticLog().setConsoleEcho(false);
    diagnosticLog().setPersistence(false);
    const int proxies = int(state.range(0));
    const int groups = int(state.range(1));
#ifndef TESSARIN_CORE_PATH
    state.SkipWithError("built without the stand-in core");
    return;
#else
    const QString corePath = QStringLiteral(TESSARIN_CORE_PATH);
    const QString bin = QFileInfo(corePath).dir().path();

    // The subscription and the panel's data in a scratch folder of the run.
    QTemporaryDir scratch;
    const QString subscription = scratch.filePath(QStringLiteral("subscription.yaml"));
    qint64 bodyBytes = 0;
    {
        QFile file(subscription);
        const std::string text = bench::selectGroupsProfileText(proxies, groups, true);
        bodyBytes = qint64(text.size());
        if (!scratch.isValid() || !file.open(QIODevice::WriteOnly) ||
            file.write(text.data(), bodyBytes) != bodyBytes) {
            state.SkipWithError("cannot write the subscription");
            return;
        }
    }
    Panel panel(QDir(bin).filePath(QStringLiteral("tessarinPanel")), scratch.filePath(QStringLiteral("panel")),
                subscription);
    const std::string listening = panel.lineAfter("listening on ");
    const std::string deploymentFile = panel.lineAfter("deployment file: ");
    const std::string account = panel.lineAfter("demo account: ");
    const auto slash = account.find(" / ");
    if (listening.empty() || deploymentFile.empty() || slash == std::string::npos) {
        state.SkipWithError("the panel did not start");
        return;
    }

    // The panel's deployment, its remote configuration and the stores the
    // sign-in and the import keep, all in the scratch folder.
    const Deployment before = deployment();
    qputenv("TESSARIN_DEPLOYMENT", QByteArray::fromStdString(deploymentFile));
    setDeployment(loadDeployment());
    qunsetenv("TESSARIN_DEPLOYMENT");
    installSecretStore(SecretStore::withKey(QByteArray(32, 'k')));
    AuthService::installStore(std::make_shared<SealedFileAuthStore>(scratch.filePath(SealedFileAuthStore::fileName())));
    installSharedPreferences(QtFuture::makeReadyFuture(
        SharedPreferences::load(scratch.filePath(QStringLiteral("shared_preferences.json")))));
    installDatabase(std::make_unique<Database>(scratch.filePath(QStringLiteral("database.sqlite"))));
    installPreferences(std::make_unique<Preferences>(
        SharedPreferences::open(scratch.filePath(QStringLiteral("preferences.json")))));
    auto config = AppConfigService::fetchConfig();
    bool ready = spinUntil([&] { return config.isFinished(); }, 20s) && config.result().has_value();
    auto login = UserApi::login(account.substr(0, slash), account.substr(slash + 3));
    ready = ready && spinUntil([&] { return login.isFinished(); }, 20s) && login.result().success;

    // The application's core, HTTP client, profile files and container.
    QtScheduler scheduler;
    Debouncer debouncer{scheduler};
    EventLoopFrameTasks frames;
    NativeIpcLib lib;
    lib.init();
    CoreEventManager events;
    bench::NoHelper helper;
    bench::NotAdmin admin;
    CoreService service(lib, scratch.filePath(QStringLiteral("core.sock")), events, scheduler);
    CoreLifecycle lifecycle(service, events, helper, admin, scheduler, corePath);
    CoreController controller(service, lifecycle, CoreControllerOptions{6000ms, QDir(bin).filePath("assets/data")});
    Request::Options requestOptions;
    requestOptions.subscriptionUserAgent = [] { return globalState().ua(); };
    Request request(requestOptions);
    ProfileFiles files(ProfileFiles::validatorOf(controller), &request, ProfileFiles::Options{});
    AppServices s;
    s.scheduler = &scheduler;
    s.debouncer = &debouncer;
    s.core = &controller;
    s.profileFiles = &files;
    s.frames = &frames;
    std::vector<Override> overrides = buildAppStateOverrides(AppState{});
    overrides.push_back(servicesProvider.overrideWithValue(std::make_shared<const AppServices>(s)));
    overrides.push_back(profilesProvider.overrideWithValue(std::vector<Profile>{}));
    for (auto& o : buildConfigOverrides(Config{})) overrides.push_back(std::move(o));
    auto container = std::make_unique<StateContainer>(std::move(overrides));
    auto& core = container->holder(coreActionProvider);
    auto connected = core.connectCore();
    ready = ready && spinUntil([&] { return connected.isFinished(); }, 20s);
    auto init = core.initCore();
    ready = ready && spinUntil([&] { return init.isFinished(); }, 20s) &&
            container->read(coreStatusProvider) == CoreStatus::connected;

    // The application's ports; each mirror's download is kept to wait for
    // the losers.
    std::vector<QFuture<HttpResponse>> downloads;
    SubscriptionService::Ports ports = applicationSubscriptionPorts(*container, request);
    ports.download = [download = ports.download, &downloads](const QString& url) {
        downloads.push_back(download(url));
        return downloads.back();
    };
    auto subscriptions = std::make_unique<SubscriptionService>(std::move(ports));

    if (!ready) state.SkipWithError("the panel sign-in or the core did not come up");
    stretch::UiStretch ui;
    double longest = 0;
    int over = 0;
    for (auto _ : state) {
        // A first import each time: no profile of its own remembered.
        auto forgot = forgetSubscriptionProfile();
        spinUntil([&] { return forgot.isFinished(); }, 20s);
        downloads.clear();
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        ui.start();
        QFuture<bool> imported = subscriptions->autoImportSubscription();
        const bool done = spinUntil(
            [&] {
                return imported.isFinished() && downloads.size() == 3 &&
                       std::all_of(downloads.begin(), downloads.end(), [](const auto& d) { return d.isFinished(); });
            },
            120s);
        ui.stop();
        longest = std::max(longest, ui.longestMs());
        over += ui.overGoal();
        if (!done || !imported.result()) {
            state.SkipWithError("the subscription was not imported");
            break;
        }
    }
    state.counters["ui_longest_ms"] = longest;
    state.counters["over_8ms"] = over;
    state.counters["body_MB"] = double(bodyBytes) / 1e6;
    state.SetLabel(proxies > 1 ? "goal: ui_longest_ms <= 16" : "baseline");

    subscriptions.reset();
    for (const Profile& p : container->read(profilesProvider)) QFile::remove(appPath().getProfilePath(p.id));
    container.reset();
    auto gone = lifecycle.destroy();
    spinUntil([&] { return gone.isFinished(); }, 20s);
    QThreadPool::globalInstance()->waitForDone();
    AuthService::installStore(nullptr);
    AuthService::resetMemoryForTest();
    AppConfigService::resetForTest();
    installPreferences(nullptr);
    installDatabase(nullptr);
    installSharedPreferences(std::nullopt);
    installSecretStore(nullptr);
    setDeployment(before);
#endif
}
BENCHMARK(BM_SubscriptionImport)
    ->ArgNames({"proxies", "groups"})
    ->Args({1, 1})
    ->Args({20'000, 20})
    ->Args({100'000, 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessarin::subscriptionimport
