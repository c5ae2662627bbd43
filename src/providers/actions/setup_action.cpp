#include "providers/actions/setup_action.h"

#include "common/app_path.h"
#include "common/error_sink.h"
#include "common/file_ops.h"
#include "common/print.h"
#include "common/timing.h"
#include "core/script_engine.h"
#include "core/worker_tasks.h"
#include "l10n/l10n.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/common_action.h"
#include "providers/actions/core_action.h"
#include "providers/actions/proxies_action.h"
#include "providers/actions/store_action.h"
#include "providers/app_services.h"
#include "providers/container/await_data.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/setup_state.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/network_detection.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <QFile>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace tessarin {

namespace {

constexpr std::size_t kFullSetupListCapacity = 500;

std::string quotedOrNull(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : "<null>";
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The core refused the configuration; its answer is the message.
class CoreRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Logs an error of work nobody awaits and shows it as a notice.
void reportUnawaited(const std::exception_ptr& error, std::string_view where) {
    ErrorSink::report(error, where);
    globalState().showNotifier(ErrorSink::describe(error));
}

// show: a notice as well as the log line (an apply); a tick's traffic
// sample only logs, the next tick tries again.
void whenUnawaitedFails(QFuture<void> future, std::string where, bool show = true) {
    future.then(QtFuture::Launch::Sync, [where = std::move(where), show](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (...) {
            if (show) reportUnawaited(std::current_exception(), where);
            else ErrorSink::report(std::current_exception(), where);
        }
    });
}

// The override script's text and its run over the profile's configuration,
// on a worker: the runner blocks for up to its time limit.
struct ScriptRun {
    std::optional<std::int64_t> scriptId;
    Json rawConfig;
};

Json runScriptOn(ScriptRun run) {
    if (!run.scriptId) return std::move(run.rawConfig);
    QFile file(appPath().getScriptPath(*run.scriptId));
    if (!file.exists()) return std::move(run.rawConfig);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("cannot read the script " + file.fileName().toStdString() + ": " +
                        file.errorString().toStdString());
    const std::string text = file.readAll().toStdString();
    if (text.empty()) return std::move(run.rawConfig);
    return handleEvaluate(text, run.rawConfig);
}

}  // namespace

Scheduler& SetupAction::scheduler() const { return ref().read(servicesProvider)->schedulerOrUi(); }

// --- start and stop --------------------------------------------------------------------

QFuture<void> SetupAction::initStatus() {
    if (!globalState().needsInitStatus) {
        CommonPrint::log("init status cancel");
        return readyVoid();
    }
    CommonPrint::log("init status");
    const bool ownStarted = startTime_ && *startTime_ < scheduler().nowMs();
    if (!ownStarted && !ref().read(appSettingProvider).autoRun) {
        ApplyOptions options;
        options.force = true;
        return applyProfile(options);
    }
    return updateStatus(true, true);
}

QFuture<void> SetupAction::updateStatus(bool isStart, bool isInit) {
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    if (!isStart) {
        CoreOperations* core = &AppServices::need(ref().read(servicesProvider)->core, "core");
        return chain(&here, handleStop(), [container, core] {
            core->resetTraffic();
            if (container) {
                container->holder(trafficsProvider).clear();
                container->holder(totalTrafficProvider).setState(Traffic{});
                container->holder(runTimeProvider).setState(std::nullopt);
                container->holder(checkIpNumProvider).add();
            }
            return readyVoid();
        });
    }
    if (isInit) return initialStart();
    auto token = ref().mountToken();
    return chain(&here, ref().holder(coreActionProvider).tryStartCore(),
                 [this, token, container](bool restarted) -> QFuture<void> {
                     if (restarted || !token.mounted() || !container) return readyVoid();
                     if (!container->read(initProvider)) return readyVoid();
                     return chain(container.data(), handleStart(), [this, token] {
                         if (token.mounted()) applyProfileDebounce(true, true);
                         return readyVoid();
                     });
                 });
}

QFuture<void> SetupAction::initialStart() {
    globalState().needsInitStatus = false;
    ref().holder(runTimeProvider).setState(std::int64_t{0});
    auto token = ref().mountToken();
    ApplyOptions options;
    options.force = true;
    options.preloadInvoke = [this, token] {
        if (!token.mounted()) return;
        whenUnawaitedFails(handleStart(), "SetupAction.handleStart");
    };
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    // Nothing the core took is not a start: the run is stopped again.
    auto undo = [this, token, container] {
        if (!token.mounted() || !container) return readyVoid();
        container->holder(runTimeProvider).setState(std::nullopt);
        return handleStop().then(QtFuture::Launch::Sync, [](QFuture<void> stopped) {
            try {
                stopped.waitForFinished();
            } catch (...) {
                ErrorSink::report(std::current_exception(), "SetupAction.initialStart");
            }
        });
    };
    // The first start refreshes the groups and providers like any apply.
    return setupConfig(std::move(options), afterApply())
        .then(&here, [undo](QFuture<Outcome> done) -> QFuture<void> {
            try {
                // The loading run has shown a refusal already.
                if (done.result() == Outcome::refused) return undo();
                return readyVoid();
            } catch (...) {
                const std::string message = ErrorSink::describe(std::current_exception());
                CommonPrint::log("setup ===> " + message, LogLevel::warning);
                globalState().showNotifier(message);
                return undo();
            }
        })
        .unwrap();
}

QFuture<void> SetupAction::handleStop() {
    startTime_.reset();
    cancelTick();
    return QFuture<void>(AppServices::need(ref().read(servicesProvider)->core, "core").stopListener());
}

QFuture<void> SetupAction::handleStart() {
    if (!startTime_) startTime_ = scheduler().nowMs();
    auto& common = ref().holder(commonActionProvider);
    common.updateRunTime();
    whenUnawaitedFails(common.updateTraffic(), "CommonAction.updateTraffic", false);
    const std::uint64_t generation = tickGeneration_;
    auto token = ref().mountToken();
    auto arm = [this, token, generation] {
        // A stop while the listeners were starting wins.
        if (token.mounted() && generation == tickGeneration_ && startTime_) armTick();
        return readyVoid();
    };
    if (ref().read(suspendProvider)) return arm();
    CoreOperations* core = &AppServices::need(ref().read(servicesProvider)->core, "core");
    return chain(&ref().container(), QFuture<void>(core->startListener()), arm);
}

void SetupAction::armTick() {
    cancelTick();
    const std::uint64_t generation = tickGeneration_;
    auto token = ref().mountToken();
    tick_ = scheduler().schedule(kTick, [this, token, generation] {
        if (!token.mounted() || generation != tickGeneration_) return;
        tick_.reset();
        auto& common = ref().holder(commonActionProvider);
        guarded("SetupAction.tick", [&] { common.updateRunTime(); });
        whenUnawaitedFails(guardedStart([&] { return common.updateTraffic(); }), "CommonAction.updateTraffic", false);
        armTick();
    });
}

void SetupAction::cancelTick() {
    ++tickGeneration_;
    if (tick_) scheduler().cancel(*tick_);
    tick_.reset();
}

// --- apply ------------------------------------------------------------------------------

std::function<QFuture<void>()> SetupAction::afterApply() {
    QPointer<StateContainer> container(&ref().container());
    return [container]() -> QFuture<void> {
        if (!container) return readyVoid();
        return chain(container.data(), container->holder(proxiesActionProvider).updateGroups(), [container] {
            if (!container) return readyVoid();
            return container->holder(providersProvider).syncProviders();
        });
    };
}

QFuture<void> SetupAction::applyProfile(ApplyOptions options) {
    StateContainer& here = ref().container();
    return chain(&here, setupConfig(std::move(options), afterApply()), [](Outcome) { return readyVoid(); });
}

void SetupAction::applyProfileDebounce(bool force, bool silence) {
    ref().read(servicesProvider)->debouncerOrGlobal().call(
        FunctionTag::applyProfile, [this, token = ref().mountToken(), force, silence] {
            if (!token.mounted()) return;
            ApplyOptions options;
            options.force = force;
            options.silence = silence;
            whenUnawaitedFails(guardedStart([&] { return applyProfile(options); }), "SetupAction.applyProfile");
        });
}

void SetupAction::autoApplyProfile() {
    auto services = ref().read(servicesProvider);
    auto run = [this, token = ref().mountToken()] {
        if (!token.mounted()) return;
        whenUnawaitedFails(guardedStart([&] { return applyProfile(); }), "SetupAction.autoApplyProfile");
    };
    if (services->frames) {
        services->frames->afterNextFrame(run);
    } else {
        EventLoopFrameTasks clock;
        clock.afterNextFrame(run);
    }
}

QFuture<SetupAction::Outcome> SetupAction::setupConfig(ApplyOptions options, std::function<QFuture<void>()> afterStep) {
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    auto services = ref().read(servicesProvider);
    CoreOperations* core = &AppServices::need(services->core, "core");
    auto token = ref().mountToken();

    struct Run {
        ApplyOptions options;
        std::function<QFuture<void>()> afterStep;
        // The authorised TUN switch is read back after the admin step; the
        // holder is kept alive for this one apply.
        Subscription tunKept;
        std::optional<Profile> profile;
        PatchClashConfig settings;
        SetupState state;
        GeneratedConfig generated;
        bool accepted = false;
    };
    auto run = std::make_shared<Run>();
    run->options = std::move(options);
    run->afterStep = std::move(afterStep);
    run->tunKept = here.listen(realTunEnableProvider, [](const std::optional<bool>&, const bool&) {});
    run->profile = ref().read(currentProfileProvider);

    QFuture<void> refreshed = readyVoid();
    if (run->profile && services->checkAndUpdateAndCopy) {
        refreshed = chain(&here, guardedStart([&] { return services->checkAndUpdateAndCopy(*run->profile); }),
                          [run, container](std::optional<Profile> updated) {
                              if (updated && container) {
                                  run->profile = updated;
                                  container->holder(profilesProvider).put(*updated);
                              }
                              return readyVoid();
                          });
    }
    QFuture<std::optional<bool>> admitted = chain(&here, refreshed, [this, token, run, container] {
        CommonPrint::log("setup ===> " + (run->profile ? std::to_string(run->profile->id) : std::string("null")));
        if (!token.mounted() || !container) return readyFuture(std::optional<bool>());
        run->settings = container->read(patchClashConfigProvider);
        return requestAdmin(run->settings.tun.enable);
    });
    QFuture<std::optional<GeneratedConfig>> generated =
        chain(&here, admitted, [this, token, run, container](std::optional<bool> tun) {
            if (!tun || !token.mounted() || !container) return readyFuture(std::optional<GeneratedConfig>());
            run->settings.tun.enable = container->read(realTunEnableProvider);
            const std::optional<std::int64_t> id =
                run->profile ? std::optional<std::int64_t>(run->profile->id) : std::nullopt;
            return chain(container.data(), awaitData(*container, setupStateProvider(id)),
                         [this, token, run](SetupState state) {
                             if (!token.mounted()) return readyFuture(std::optional<GeneratedConfig>());
                             run->state = state;
                             return chain(&ref().container(), getProfile(run->settings, state),
                                          [](GeneratedConfig config) {
                                              return readyFuture(std::optional<GeneratedConfig>(std::move(config)));
                                          });
                         });
        });
    return chain(&here, generated, [run, container, core](std::optional<GeneratedConfig> config) -> QFuture<Outcome> {
        if (!config || !container) return readyFuture(Outcome::stopped);
        run->generated = *config;
        const std::string& digest = config->b;
        GlobalState& global = globalState();
        if (global.lastConfigDigest == digest && !run->options.force) return readyFuture(Outcome::unchanged);

        std::function<QFuture<void>()> sendTask = [run, container, core]() -> QFuture<void> {
            QFuture<QString> written = safeWriteAsString(appPath().configFilePath(), run->generated.a);
            QFuture<std::string> answered =
                chain(container.data(), written, [run, container, core](QString) -> QFuture<std::string> {
                    globalState().lastConfigDigest = run->generated.b;
                    if (!container) throw std::runtime_error("the application state is gone");
                    SetupParams params;
                    params.selectedMap = container->read(selectedMapProvider);
                    params.testUrl = container->read(appSettingProvider).testUrl;
                    return core->setupConfig(params, run->options.preloadInvoke, run->state);
                });
            return chain(container.data(), answered, [run, container](std::string answer) -> QFuture<void> {
                if (!answer.empty() && !endsWith(answer, "is empty")) throw CoreRefusal(answer);
                run->accepted = true;
                if (container) container->holder(checkIpNumProvider).add();
                return run->afterStep ? run->afterStep() : readyVoid();
            });
        };
        const std::optional<LoadingTag> tag =
            run->options.silence ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies);
        QFuture<void> sent = global.loadingRun<void>(sendTask, *container, tag, true);
        return chain(container.data(), sent, [run]() {
            if (run->accepted) return readyFuture(Outcome::applied);
            // The core never took it: the next apply must not be skipped as unchanged.
            if (globalState().lastConfigDigest == run->generated.b) globalState().lastConfigDigest.reset();
            return readyFuture(Outcome::refused);
        });
    });
}

QFuture<std::optional<bool>> SetupAction::requestAdmin(bool enable) {
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    auto services = ref().read(servicesProvider);
    auto finish = [container](bool tun) {
        if (container) container->holder(realTunEnableProvider).setState(tun);
        return readyFuture(std::optional<bool>(tun));
    };
    const bool realTun = ref().read(realTunEnableProvider);
    if (!enable || realTun) return finish(enable);
    if (!services->authorizeCore) return finish(false);
    return chain(&here, guardedStart([&] { return services->authorizeCore(); }),
                 [container, finish](AuthorizeCode code) -> QFuture<std::optional<bool>> {
                     switch (code) {
                         case AuthorizeCode::error:
                             // Refused: TUN stays off, and so does the stored switch, so
                             // the switch never shows on while TUN is off.
                             if (container) {
                                 container->holder(patchClashConfigProvider).update([](const PatchClashConfig& p) {
                                     PatchClashConfig next = p;
                                     next.tun.enable = false;
                                     return next;
                                 });
                                 const AppLocalizations l10n{};
                                 globalState().showNotifier((l10n.tun() + QStringLiteral(": ") + l10n.tunDesc())
                                                                .toStdString());
                             }
                             return finish(false);
                         case AuthorizeCode::none:
                             return finish(true);
                         case AuthorizeCode::success:
                             break;
                     }
                     // The helper service now runs: the core restarts under it and
                     // its restart applies the profile again.
                     if (!container) return readyFuture(std::optional<bool>());
                     auto& coreAction = container->holder(coreActionProvider);
                     // Inside a running restart, waiting for another would wait for ourselves.
                     if (coreAction.restarting()) return readyFuture(std::optional<bool>());
                     return chain(container.data(), coreAction.restartCore(),
                                  [] { return readyFuture(std::optional<bool>()); });
                 });
}

QFuture<void> SetupAction::updateConfigDebounce() {
    ref().read(servicesProvider)->debouncerOrGlobal().call(FunctionTag::updateConfig, [this,
                                                                                       token = ref().mountToken()] {
        if (!token.mounted()) return;
        StateContainer& here = ref().container();
        QPointer<StateContainer> container(&here);
        CoreOperations* core = ref().read(servicesProvider)->core;
        std::function<QFuture<void>()> push = [this, token, container, core]() -> QFuture<void> {
            if (!token.mounted() || !container) return readyVoid();
            if (!core) throw std::logic_error("no core was handed to the state container");
            auto kept = std::make_shared<Subscription>(
                container->listen(realTunEnableProvider, [](const std::optional<bool>&, const bool&) {}));
            const UpdateParams params = container->read(updateParamsProvider);
            return chain(container.data(), requestAdmin(params.tun.enable),
                         [container, core, params, kept](std::optional<bool> tun) -> QFuture<void> {
                             if (!tun || !container) return readyVoid();
                             const bool real = container->read(realTunEnableProvider);
                             const UpdateParams sent = params.copyWithTun([real](Tun& t) { t.enable = real; });
                             return chain(container.data(), core->updateConfig(sent), [kept](std::string answer) {
                                 if (!answer.empty()) throw std::runtime_error(answer);
                                 return readyVoid();
                             });
                         });
        };
        (void)globalState().safeRun<void>(push);
    });
    return readyVoid();
}

void SetupAction::changeMode(Mode mode) {
    ref().holder(patchClashConfigProvider).update([mode](const PatchClashConfig& config) {
        PatchClashConfig next = config;
        next.mode = mode;
        return next;
    });
    if (mode == Mode::global) ref().holder(proxiesActionProvider).updateCurrentGroupName("GLOBAL");
    ref().holder(checkIpNumProvider).add();
}

void SetupAction::fullSetup() {
    if (!ref().read(initProvider)) return;
    ref().holder(delayDataSourceProvider).setState(DelayMap{});
    ApplyOptions options;
    options.force = true;
    whenUnawaitedFails(guardedStart([&] { return applyProfile(options); }), "SetupAction.fullSetup");
    ref().holder(logsProvider).setState(FixedList<Log>(kFullSetupListCapacity));
    ref().holder(requestsProvider).setState(FixedList<TrackerInfo>(kFullSetupListCapacity));
}

void SetupAction::tryCheckIp() {
    const NetworkDetectionState detection = ref().read(networkDetectionProvider);
    if (!detection.ipInfo && !detection.isLoading) ref().holder(checkIpNumProvider).add();
}

// --- generation ---------------------------------------------------------------------------

QFuture<GeneratedConfig> SetupAction::getProfile(const PatchClashConfig& settings, const SetupState& state) {
    if (!state.profileId) return readyFuture(GeneratedConfig{});
    const std::string ua = globalState().ua();
    CommonPrint::log("[UA] make profile defaultUA=\"" + ua + "\" patchGlobalUa=" + quotedOrNull(settings.globalUa));
    const NetworkProps network = ref().read(networkSettingProvider);
    const bool overrideDns = ref().read(overrideDnsProvider);

    // The controller's secret is made once and kept in the settings document.
    bool made = false;
    const Config document = withControllerSecret(ref().read(configProvider), &made);
    if (made) {
        ref().holder(controllerSecretProvider).setState(document.externalControllerSecret);
        auto& store = ref().holder(storeActionProvider);
        store.savePreferencesDebounce();
        (void)store.flushPendingSave();
    }

    MakeRealProfileState input;
    input.profileId = *state.profileId;
    input.realPatchConfig = settings;
    input.realPatchConfig.tun = settings.tun.getRealTun(network.routeMode);
    input.overrideDns = overrideDns;
    input.appendSystemDns = network.appendSystemDns;
    input.defaultUA = ua;
    input.externalControllerSecret = document.externalControllerSecret;
    input.profilesPath = appPath().profilesPath().toStdString();
    std::optional<std::int64_t> scriptId;
    switch (state.overwriteType) {
        case OverwriteType::script:
            if (state.script) {
                scriptId = state.script->id;
            } else if (const auto profile = ref().read(profileProvider(state.profileId)); profile && profile->scriptId) {
                // The chosen script was deleted: the profile keeps its id and
                // runs unscripted, which the log says on every apply.
                CommonPrint::log("script " + std::to_string(*profile->scriptId) + " not found", LogLevel::warning);
            }
            break;
        case OverwriteType::standard:
            input.addedRules = state.addedRules;
            break;
        case OverwriteType::custom:
            input.proxyGroups = state.proxyGroups;
            input.rules = state.rules;
            break;
    }
    CoreOperations* core = &AppServices::need(ref().read(servicesProvider)->core, "core");
    StateContainer& here = ref().container();
    QFuture<Json> raw = guardedStart([&] { return core->getConfig(*state.profileId); });
    QFuture<Json> scripted = chain(&here, raw, [scriptId](Json config) {
        return runWorker(runScriptOn, ScriptRun{scriptId, std::move(config)});
    });
    return chain(&here, scripted, [input = std::move(input)](Json config) mutable {
        input.rawConfig = std::move(config);
        return makeRealProfileTask(std::move(input));
    });
}

QFuture<std::string> SetupAction::getProfileWithId(std::int64_t profileId) {
    StateContainer& here = ref().container();
    QPointer<StateContainer> container(&here);
    auto token = ref().mountToken();
    QFuture<std::string> text =
        chain(&here, awaitData(here, setupStateProvider(std::optional<std::int64_t>(profileId))),
              [this, token, container](SetupState state) -> QFuture<std::string> {
                  if (!token.mounted() || !container) return readyFuture(std::string());
                  return chain(container.data(), getProfile(container->read(patchClashConfigProvider), state),
                               [](GeneratedConfig config) { return readyFuture(config.a); });
              });
    return text.then(&here, [](QFuture<std::string> done) {
        try {
            return done.result();
        } catch (...) {
            globalState().showNotifier(ErrorSink::describe(std::current_exception()));
            return std::string();
        }
    });
}

}  // namespace tessarin
