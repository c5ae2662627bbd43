/*
 * Turns the current profile and settings into the core's configuration, and starts and stops the
 * core's listeners together with a repeating tick. An apply goes through setupConfig: the profile
 * is brought up to date, TUN rights are settled, generate builds the text on a worker, and
 * sendConfig writes it and hands it to the core. The start and stop roads meet in startTime_ and
 * tickGeneration_, which let a stop overtake a start that is still waiting. The global
 * lastConfigDigest lets an unforced apply skip a text already sent. Callbacks that run later carry
 * the mount token and test it before they touch the action.
 */
#include "providers/actions/setup_action.h"

#include "common/app_path.h"
#include "common/async_flow.h"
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
#include <QtConcurrent>

#include <memory>
#include <stdexcept>

namespace tessarin {

namespace {

constexpr std::size_t kFullSetupListCapacity = 500;

// The quotes keep an empty text apart from an absent one in the log: "" against <null>.
std::string quotedOrNull(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : "<null>";
}

// The size test must come first: for the text "is" and the tail "is empty" the unsigned 2 - 8
// would wrap round, and compare would throw std::out_of_range.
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
    // The continuation takes the future itself, not its result, because one without that parameter
    // would be skipped on failure. Launch::Sync runs it where the future completes, or right here
    // if it already has.
    future.then(QtFuture::Launch::Sync, [where = std::move(where), show](QFuture<void> done) {
        try {
            // Never blocks, as the future is finished by now; it is called to rethrow the stored
            // error.
            done.waitForFinished();
        } catch (...) {
            if (show) reportUnawaited(std::current_exception(), where);
            else ErrorSink::report(std::current_exception(), where);
        }
    });
}

// The override script's text and its run over the profile's configuration,
// on a worker: the runner blocks for up to its time limit.
Json runScriptOn(std::optional<std::int64_t> scriptId, Json rawConfig) {
    // No script id, a missing file and an empty file all hand the configuration back untouched; a
    // file that is there but cannot be opened raises FileError.
    if (!scriptId) return rawConfig;
    QFile file(appPath().getScriptPath(*scriptId));
    if (!file.exists()) return rawConfig;
    if (!file.open(QIODevice::ReadOnly))
        throw FileError("cannot read the script " + file.fileName().toStdString() + ": " +
                        file.errorString().toStdString());
    const std::string text = file.readAll().toStdString();
    if (text.empty()) return rawConfig;
    return handleEvaluate(text, rawConfig);
}

// The profile's configuration, once the core has read it, through the
// override script into the final text, all on a worker: the tree of a large
// profile never comes back to the UI thread, where copying or freeing it
// held the window for a second. Without a script its proxy and group lists
// go from the core's answer into the text a list element at a time.
QFuture<SharedGenerated> generateOnWorker(QFuture<SharedProfileConfig> raw, std::optional<std::int64_t> scriptId,
                                          MakeRealProfileState input) {
    // If the core's read failed, the continuation does not run and the error passes on into the
    // returned future.
    return raw.then(QtFuture::Launch::Async,
                    [scriptId, input = std::move(input)](SharedProfileConfig config) mutable -> SharedGenerated {
                        // Taken apart here: the future keeps only the empty husk.
                        if (scriptId) {
                            // The script has to see the whole configuration, so the lists held
                            // apart go back into the tree before it runs.
                            config->lists.moveInto(config->tree);
                            input.rawConfig = runScriptOn(scriptId, std::move(config->tree));
                            return std::make_shared<const GeneratedConfig>(makeRealProfileText(std::move(input)));
                        }
                        // Tree and lists are separate members, so moving one leaves the other
                        // intact for the next line.
                        input.rawConfig = std::move(config->tree);
                        const DeferredLists lists = std::move(config->lists);
                        return std::make_shared<const GeneratedConfig>(
                            makeRealProfileText(std::move(input), lists));
                    });
}

// config.yaml written from the shared text, with no copy of it.
QFuture<void> writeConfigFile(QString path, SharedGenerated generated) {
    // The lambda holds its own share of the generated text, which keeps the string alive until the
    // write ends, even if the waiting coroutine has gone.
    return QtConcurrent::run([path = std::move(path), generated = std::move(generated)] {
        files::writeWith(path, [&](QIODevice& out) {
            const std::string& text = generated->a;
            // A failed write returns -1 and a short one a smaller count; both differ from the size
            // and raise the error.
            if (out.write(text.data(), qint64(text.size())) != qint64(text.size()))
                throw FileError("cannot write " + path.toStdString() + ": " + out.errorString().toStdString());
        });
    });
}

}  // namespace

Scheduler& SetupAction::scheduler() const { return ref().read(servicesProvider)->schedulerOrUi(); }

// --- start and stop --------------------------------------------------------------------

QFuture<void> SetupAction::initStatus() {
    // initialStartFlow clears this flag, so a call after an initial start has begun ends here.
    if (!globalState().needsInitStatus) {
        CommonPrint::log("init status cancel");
        return readyVoid();
    }
    CommonPrint::log("init status");
    // Strictly earlier than now: a start time of 5000 counts at 5001 but not at 5000. Either such
    // a start or autoRun leads to the initial start; with neither, the profile is applied without
    // starting listeners.
    const bool ownStarted = startTime_ && *startTime_ < scheduler().nowMs();
    if (!ownStarted && !ref().read(appSettingProvider).autoRun) {
        ApplyOptions options;
        options.force = true;
        return applyProfile(options);
    }
    return updateStatus(true, true);
}

// Stopping takes precedence: with isStart false, isInit is ignored.
QFuture<void> SetupAction::updateStatus(bool isStart, bool isInit) {
    if (!isStart) return asFuture(stopFlow());
    if (isInit) return initialStart();
    return asFuture(startFlow());
}

QCoro::Task<void> SetupAction::stopFlow() {
    const LifetimeGuard alive(ref().mountToken());
    CoreOperations& core = AppServices::need(ref().read(servicesProvider)->core, "core");
    // handleStop cancels the tick before its future is even awaited, so no further tick samples
    // traffic while the figures below are cleared. If the listeners fail to stop, the exception
    // leaves here and the figures stay as they were.
    co_await alive(handleStop());
    core.resetTraffic();
    ref().holder(trafficsProvider).clear();
    ref().holder(totalTrafficProvider).setState(Traffic{});
    ref().holder(runTimeProvider).setState(std::nullopt);
    ref().holder(checkIpNumProvider).add();
}

QCoro::Task<void> SetupAction::startFlow() {
    const LifetimeGuard alive(ref().mountToken());
    const bool restarted = co_await alive(ref().holder(coreActionProvider).tryStartCore());
    // When tryStartCore answers true, or init is not set yet, the flow ends without starting
    // listeners or asking for an apply.
    if (restarted || !ref().read(initProvider)) co_return;
    co_await alive(startListeners());
    // Forced, because the text may well equal the last one sent and would otherwise be skipped by
    // its digest.
    applyProfileDebounce(true, true);
}

QFuture<void> SetupAction::initialStart() { return asFuture(initialStartFlow()); }

QCoro::Task<void> SetupAction::initialStartFlow() {
    const LifetimeGuard alive(ref().mountToken());
    // Cleared before the first await, so a second initStatus arriving meanwhile is turned away.
    globalState().needsInitStatus = false;
    // Zero shows a run that is starting; the empty value means stopped and is put back below if
    // the start fails.
    ref().holder(runTimeProvider).setState(std::int64_t{0});
    ApplyOptions options;
    options.force = true;
    // Passed down to the core's set-up call, which gets it as a callback. Nobody awaits the
    // listeners started this way: their failure is reported, but does not make this start count as
    // refused.
    options.preloadInvoke = [this, token = ref().mountToken()] {
        if (!token.mounted()) return;
        whenUnawaitedFails(handleStart(), "SetupAction.handleStart");
    };
    // The result leaves the try block in a flag because co_await is not allowed inside a catch
    // handler, and the clean-up has to await handleStop.
    bool started = false;
    try {
        // The first start refreshes the groups and providers like any apply;
        // the loading run has shown a refusal already.
        const Outcome outcome = co_await alive(setupConfig(std::move(options), afterApply()));
        // Outcome::stopped also counts as started: requestAdmin has then handed over to a core
        // restart, and undoing the run here would work against it. Outcome::unchanged cannot
        // occur, since the apply is forced.
        started = outcome != Outcome::refused;
    } catch (const FlowCancelled&) {
        alive.check();  // gone: nothing left to undo
    } catch (const std::exception&) {
        const std::string message = ErrorSink::describe(std::current_exception());
        CommonPrint::log("setup ===> " + message, LogLevel::warning);
        globalState().showNotifier(message);
    }
    if (started) co_return;
    // Nothing the core took is not a start: the run is stopped again.
    ref().holder(runTimeProvider).setState(std::nullopt);
    try {
        co_await alive(handleStop());
    } catch (const std::exception&) {
        ErrorSink::report(std::current_exception(), "SetupAction.initialStart");
    }
}

// Start time and tick go first, synchronously, so a startListeners still waiting for the core
// finds both changed when it resumes and arms no tick.
QFuture<void> SetupAction::handleStop() {
    startTime_.reset();
    cancelTick();
    return QFuture<void>(AppServices::need(ref().read(servicesProvider)->core, "core").stopListener());
}

QFuture<void> SetupAction::handleStart() { return asFuture(startListeners()); }

QCoro::Task<void> SetupAction::startListeners() {
    const LifetimeGuard alive(ref().mountToken());
    // A start during a run keeps the first start time, so the run time shown does not jump back to
    // zero.
    if (!startTime_) startTime_ = scheduler().nowMs();
    auto& common = ref().holder(commonActionProvider);
    common.updateRunTime();
    whenUnawaitedFails(common.updateTraffic(), "CommonAction.updateTraffic", false);
    // Taken before the await and compared after it. With 4 here, a stop in between makes it 5 and
    // no tick is armed. Two overlapping starts work out the same way: the first to arm raises the
    // number through cancelTick, so the second leaves that tick alone.
    const std::uint64_t generation = tickGeneration_;
    // While suspended the listeners stay off, but the tick is still armed and the run time goes on
    // counting.
    if (!ref().read(suspendProvider)) {
        CoreOperations& core = AppServices::need(ref().read(servicesProvider)->core, "core");
        co_await alive(QFuture<void>(core.startListener()));
    }
    // A stop while the listeners were starting wins.
    if (generation == tickGeneration_ && startTime_) armTick();
}

// Each timer fires once and arms its successor. Cancelling first keeps at most one pending.
void SetupAction::armTick() {
    cancelTick();
    // Must be read after cancelTick, which raises the number; a value read before it would make
    // the callback reject itself.
    const std::uint64_t generation = tickGeneration_;
    auto token = ref().mountToken();
    tick_ = scheduler().schedule(kTick, [this, token, generation] {
        if (!token.mounted() || generation != tickGeneration_) return;
        // This timer has fired; clearing its id keeps the cancelTick inside armTick from
        // cancelling a spent timer.
        tick_.reset();
        auto& common = ref().holder(commonActionProvider);
        guarded("SetupAction.tick", [&] { common.updateRunTime(); });
        whenUnawaitedFails(guardedStart([&] { return common.updateTraffic(); }), "CommonAction.updateTraffic", false);
        // Armed without waiting for the traffic sample, so a slow sample does not hold back the
        // next tick.
        armTick();
    });
}

// The generation rises even when no timer is pending, because a start may be waiting for its
// listeners with nothing armed yet, and this is how it learns of the stop.
void SetupAction::cancelTick() {
    ++tickGeneration_;
    if (tick_) scheduler().cancel(*tick_);
    tick_.reset();
}

// --- apply ------------------------------------------------------------------------------

SetupAction::AfterStep SetupAction::afterApply() {
    // Only builds the step. sendConfig runs it once the core has accepted, so a refused
    // configuration refreshes nothing.
    return [this] { return asFuture(refreshGroups()); };
}

QCoro::Task<void> SetupAction::refreshGroups() {
    const LifetimeGuard alive(ref().mountToken());
    co_await alive(ref().holder(proxiesActionProvider).updateGroups());
    co_await alive(ref().holder(providersProvider).syncProviders());
}

QFuture<void> SetupAction::applyProfile(ApplyOptions options) { return asFuture(applyFlow(std::move(options))); }

QCoro::Task<void> SetupAction::applyFlow(ApplyOptions options) {
    const LifetimeGuard alive(ref().mountToken());
    // The outcome is dropped: a caller of applyProfile learns that the attempt ended, not whether
    // the core took the configuration.
    co_await alive(setupConfig(std::move(options), afterApply()));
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
        // Default options, so nothing is sent when the generated text has the digest of the last
        // one.
        whenUnawaitedFails(guardedStart([&] { return applyProfile(); }), "SetupAction.autoApplyProfile");
    };
    if (services->frames) {
        services->frames->afterNextFrame(run);
    } else {
        EventLoopFrameTasks clock;
        clock.afterNextFrame(run);
    }
}

// Answers stopped when requestAdmin hands over to a core restart, unchanged when the digest
// matches and nothing forces the apply, applied once sendConfig has set `accepted`, and refused
// otherwise. Errors raised before the loading run, such as a failed generation, leave as
// exceptions instead.
QCoro::Task<SetupAction::Outcome> SetupAction::setupConfig(ApplyOptions options, AfterStep afterStep) {
    const LifetimeGuard alive(ref().mountToken());
    StateContainer& here = ref().container();
    const auto services = ref().read(servicesProvider);
    // The authorised TUN switch is read back after the admin step; the
    // holder is kept alive for this one apply.
    const Subscription tunKept = here.listen(realTunEnableProvider, [](const std::optional<bool>&, const bool&) {});
    std::optional<Profile> profile = ref().read(currentProfileProvider);
    // The hook may return a newer profile, which is stored and used for the rest of this apply; an
    // empty answer keeps the one already read.
    if (profile && services->checkAndUpdateAndCopy) {
        std::optional<Profile> updated = co_await alive(services->checkAndUpdateAndCopy(*profile));
        if (updated) {
            ref().holder(profilesProvider).put(*updated);
            profile = std::move(updated);
        }
    }
    CommonPrint::log("setup ===> " + (profile ? std::to_string(profile->id) : std::string("null")));
    // Noted before anything can be refused, so afterInit compares against the profile this attempt
    // read, whatever came of it.
    setupProfileId_ = profile ? std::optional<std::int64_t>(profile->id) : std::nullopt;
    PatchClashConfig settings = ref().read(patchClashConfigProvider);
    const std::optional<bool> tun = co_await alive(requestAdmin(settings.tun.enable));
    // Empty is not the same as false: false goes on with TUN off, empty ends this apply.
    if (!tun) co_return Outcome::stopped;
    // Only this local copy takes the granted value; the stored settings are not written here.
    settings.tun.enable = ref().read(realTunEnableProvider);
    const std::optional<std::int64_t> id = profile ? std::optional<std::int64_t>(profile->id) : std::nullopt;
    QFuture<SetupState> stateRead = awaitData(here, setupStateProvider(id));
    const SetupState state = co_await alive(std::move(stateRead));
    const SharedGenerated generated = co_await alive(generate(settings, state));
    const std::string digest = generated->b;
    // The digest is that of the final text, so a match saves the write and the core call but not
    // the generation.
    if (globalState().lastConfigDigest == digest && !options.force) co_return Outcome::unchanged;

    // Tells acceptance apart from failure, since the loading run yields no result to judge by. It
    // is shared because the send coroutine holds it too and may not end together with this one.
    auto accepted = std::make_shared<bool>(false);
    std::function<QFuture<void>()> send = [this, generated, state, preload = options.preloadInvoke, afterStep,
                                           accepted] {
        return asFuture(sendConfig(generated, state, preload, afterStep, accepted));
    };
    const std::optional<LoadingTag> tag =
        options.silence ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies);
    co_await alive(globalState().loadingRun<void>(std::move(send), here, tag, true));
    if (*accepted) co_return Outcome::applied;
    // The core never took it: the next apply must not be skipped as unchanged.
    if (globalState().lastConfigDigest == digest) globalState().lastConfigDigest.reset();
    co_return Outcome::refused;
}

QCoro::Task<void> SetupAction::sendConfig(SharedGenerated generated, SetupState state,
                                          std::function<void()> preloadInvoke, AfterStep afterStep,
                                          std::shared_ptr<bool> accepted) {
    const LifetimeGuard alive(ref().mountToken());
    CoreOperations& core = AppServices::need(ref().read(servicesProvider)->core, "core");
    // None of the arguments of the core call below carries the generated text, so the file must be
    // complete before that call.
    QFuture<void> written = writeConfigFile(appPath().configFilePath(), generated);
    co_await alive(std::move(written));
    // Set once the file is written and before the core answers; a failed write throws above and
    // leaves the earlier digest in place. setupConfig takes it back if the core does not accept.
    globalState().lastConfigDigest = generated->b;
    SetupParams params;
    params.selectedMap = ref().read(selectedMapProvider);
    params.testUrl = ref().read(appSettingProvider).testUrl;
    const std::string answer = co_await alive(core.setupConfig(params, preloadInvoke, state));
    // An empty answer means success, and so does one ending in "is empty": "rules is empty"
    // passes, while "invalid port" is thrown as a refusal.
    if (!answer.empty() && !endsWith(answer, "is empty")) throw CoreRefusal(answer);
    *accepted = true;
    ref().holder(checkIpNumProvider).add();
    // Acceptance is already recorded, so a failing refresh of groups or providers does not turn
    // the apply into a refusal.
    if (afterStep) co_await alive(afterStep());
}

// Each path of requestAdmin that gives a value ends here, which keeps realTunEnableProvider equal
// to what the caller is told.
std::optional<bool> SetupAction::admitTun(bool tun) {
    ref().holder(realTunEnableProvider).setState(tun);
    return tun;
}

QCoro::Task<std::optional<bool>> SetupAction::requestAdmin(bool enable) {
    const LifetimeGuard alive(ref().mountToken());
    const auto services = ref().read(servicesProvider);
    // Rights are asked for only when TUN goes from off to on. Switching off, or staying on, passes
    // straight through.
    if (!enable || ref().read(realTunEnableProvider)) co_return admitTun(enable);
    if (!services->authorizeCore) co_return admitTun(false);
    const AuthorizeCode code = co_await alive(services->authorizeCore());
    if (code == AuthorizeCode::error) {
        // Refused: TUN stays off, and so does the stored switch, so the
        // switch never shows on while TUN is off.
        ref().holder(patchClashConfigProvider).update([](const PatchClashConfig& p) {
            PatchClashConfig next = p;
            next.tun.enable = false;
            return next;
        });
        const AppLocalizations l10n{};
        globalState().showNotifier((l10n.tun() + QStringLiteral(": ") + l10n.tunDesc()).toStdString());
        co_return admitTun(false);
    }
    if (code == AuthorizeCode::none) co_return admitTun(true);
    // The helper service now runs: the core restarts under it and its
    // restart applies the profile again.
    auto& coreAction = ref().holder(coreActionProvider);
    // Inside a running restart, waiting for another would wait for ourselves.
    if (!coreAction.restarting()) co_await alive(coreAction.restartCore());
    // Both callers end on this: setupConfig answers stopped and pushSettings returns without
    // sending.
    co_return std::nullopt;
}

QFuture<void> SetupAction::updateConfigDebounce() {
    ref().read(servicesProvider)->debouncerOrGlobal().call(FunctionTag::updateConfig, [this,
                                                                                       token = ref().mountToken()] {
        if (!token.mounted()) return;
        (void)globalState().safeRun<void>([this] { return asFuture(pushSettings()); });
    });
    // Ready at once: it says that the push is scheduled, not that it has happened.
    return readyVoid();
}

QCoro::Task<void> SetupAction::pushSettings() {
    const LifetimeGuard alive(ref().mountToken());
    CoreOperations* core = ref().read(servicesProvider)->core;
    if (!core) throw std::logic_error("no core was handed to the state container");
    // As in the apply: the authorised switch is read back after the admin step.
    const Subscription tunKept =
        ref().container().listen(realTunEnableProvider, [](const std::optional<bool>&, const bool&) {});
    const UpdateParams params = ref().read(updateParamsProvider);
    const std::optional<bool> tun = co_await alive(requestAdmin(params.tun.enable));
    if (!tun) co_return;
    // The parameters were read before the admin step, so the switch in effect is read afresh and
    // replaces the requested one in the copy that is sent.
    const bool real = ref().read(realTunEnableProvider);
    const UpdateParams sent = params.copyWithTun([real](Tun& t) { t.enable = real; });
    const std::string answer = co_await alive(core->updateConfig(sent));
    // Stricter than sendConfig: whatever text comes back is an error, including one ending in "is
    // empty".
    if (!answer.empty()) throw std::runtime_error(answer);
}

void SetupAction::changeMode(Mode mode) {
    ref().holder(patchClashConfigProvider).update([mode](const PatchClashConfig& config) {
        PatchClashConfig next = config;
        next.mode = mode;
        return next;
    });
    // Other modes leave the current group name as it is.
    if (mode == Mode::global) ref().holder(proxiesActionProvider).updateCurrentGroupName("GLOBAL");
    ref().holder(checkIpNumProvider).add();
}

void SetupAction::fullSetup() {
    // Before init is set the request is dropped; afterInit catches up on it.
    if (!ref().read(initProvider)) return;
    ref().holder(delayDataSourceProvider).setState(DelayMap{});
    ApplyOptions options;
    options.force = true;
    whenUnawaitedFails(guardedStart([&] { return applyProfile(options); }), "SetupAction.fullSetup");
    // The apply above is not awaited, so logs and requests are emptied while it may still be
    // running, and whatever its result.
    ref().holder(logsProvider).setState(FixedList<Log>(kFullSetupListCapacity));
    ref().holder(requestsProvider).setState(FixedList<TrackerInfo>(kFullSetupListCapacity));
}

void SetupAction::afterInit() {
    // With 3 read by the last set-up and 7 chosen now, the full set-up runs; with 3 and 3, or both
    // empty, nothing does.
    if (ref().read(currentProfileIdProvider) != setupProfileId_) fullSetup();
}

void SetupAction::tryCheckIp() {
    const NetworkDetectionState detection = ref().read(networkDetectionProvider);
    // A known address or a check under way is left alone.
    if (!detection.ipInfo && !detection.isLoading) ref().holder(checkIpNumProvider).add();
}

// --- generation ---------------------------------------------------------------------------

QFuture<SharedGenerated> SetupAction::getProfile(const PatchClashConfig& settings, const SetupState& state) {
    return asFuture(generate(settings, state));
}

// Settings and state are taken by value: the coroutine outlives the call, and getProfile only
// holds references to its caller's objects.
QCoro::Task<SharedGenerated> SetupAction::generate(PatchClashConfig settings, SetupState state) {
    // Leaves before a controller secret could be made, so asking without a profile changes no
    // settings.
    if (!state.profileId) co_return std::make_shared<const GeneratedConfig>();
    const std::string ua = globalState().ua();
    CommonPrint::log("[UA] make profile defaultUA=\"" + ua + "\" patchGlobalUa=" + quotedOrNull(settings.globalUa));
    const NetworkProps network = ref().read(networkSettingProvider);
    const bool overrideDns = ref().read(overrideDnsProvider);

    // The controller's secret is made once and kept in the settings document.
    bool made = false;
    const Config document = withControllerSecret(ref().read(configProvider), &made);
    // A new secret is published to its holder first, then saved and flushed at once rather than
    // left to the debounce.
    if (made) {
        ref().holder(controllerSecretProvider).setState(document.externalControllerSecret);
        auto& store = ref().holder(storeActionProvider);
        store.savePreferencesDebounce();
        (void)store.flushPendingSave();
    }

    MakeRealProfileState input;
    input.profileId = *state.profileId;
    input.realPatchConfig = settings;
    // Must follow the copy above, which would otherwise overwrite the route mode's version of TUN
    // with the plain settings.
    input.realPatchConfig.tun = settings.tun.getRealTun(network.routeMode);
    input.overrideDns = overrideDns;
    input.appendSystemDns = network.appendSystemDns;
    input.defaultUA = ua;
    input.externalControllerSecret = document.externalControllerSecret;
    input.profilesPath = appPath().profilesPath().toStdString();
    std::optional<std::int64_t> scriptId;
    // Each mode passes on only its own part of the state: added rules in custom mode, for
    // instance, are ignored, as are groups in standard mode.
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
    const LifetimeGuard alive(ref().mountToken());
    CoreOperations& core = AppServices::need(ref().read(servicesProvider)->core, "core");
    // Reads input.profileId before the next line moves input away.
    QFuture<SharedProfileConfig> raw = core.getProfileConfig(input.profileId);
    QFuture<SharedGenerated> generated = generateOnWorker(std::move(raw), scriptId, std::move(input));
    co_return co_await alive(std::move(generated));
}

QFuture<std::string> SetupAction::getProfileWithId(std::int64_t profileId) { return asFuture(previewFlow(profileId)); }

QCoro::Task<std::string> SetupAction::previewFlow(std::int64_t profileId) {
    const LifetimeGuard alive(ref().mountToken());
    try {
        QFuture<SetupState> stateRead =
            awaitData(ref().container(), setupStateProvider(std::optional<std::int64_t>(profileId)));
        const SetupState state = co_await alive(std::move(stateRead));
        // Uses the stored settings as they are: a preview asks for no TUN rights, writes no file
        // and leaves the last digest alone.
        const SharedGenerated config = co_await alive(generate(ref().read(patchClashConfigProvider), state));
        co_return config->a;
    } catch (const std::exception&) {
        globalState().showNotifier(ErrorSink::describe(std::current_exception()));
    }
    co_return std::string();
}

}  // namespace tessarin
