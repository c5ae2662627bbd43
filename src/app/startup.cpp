/*
 * Brings the application up in two stages. guardedRun() is a coroutine that awaits its steps one
 * by one and turns a failure into a log entry, the error screen and false. onFirstFrame() goes
 * through attach(), which fires the unawaited steps and chains the core steps as futures, and then
 * starts the profile timer and the link listener. Both stages share a State held by shared_ptr:
 * the run keeps it alive, while timer and future callbacks hold it weakly and look at it before
 * they touch the Startup.
 */
#include "app/startup.h"

#include "common/async_flow.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/print.h"
#include "platform/os_info.h"
#include "providers/actions/async_chain.h"
#include "providers/global_state.h"

#include <QCoreApplication>

#include <optional>

namespace tessarin {

namespace {

// Continuations go to the application: in this Qt a context that dies
// before its continuation runs asserts.
QObject* mainLoop() { return QCoreApplication::instance(); }

// A missing step becomes a finished future, so a sequence can be built without asking which steps
// were handed in.
QFuture<void> start(const std::function<QFuture<void>()>& step) {
    return guardedStart([&] { return step ? step() : readyVoid(); });
}

void notAwaited(const char* where, const std::function<void()>& step) {
    if (step) guarded(where, step);
}

}  // namespace

// Lives apart from Startup because callbacks can fire after it is gone. A successful weak lock
// does not prove that Startup still exists, since guardedRun() may be holding the state; callbacks
// that use this therefore also test disposed, which the destructor sets through dispose().
struct Startup::State {
    bool attached = false;
    // Set while the start sequence is under way, so that a second attach() gets the same future
    // instead of starting it again.
    std::optional<QFuture<void>> attaching;
    bool disposed = false;
    // Holds an id only while a pass is waiting to start; it is empty during the pass itself.
    std::optional<Scheduler::TimerId> profileTimer;
    std::function<QFuture<void>()> autoUpdateProfiles;
    std::function<void()> stopLinkListener;
    // Which step of the guarded run is running, for the error screen.
    std::string step;
};

Startup::Startup(Scheduler& scheduler) : scheduler_(scheduler), state_(std::make_shared<State>()) {}

Startup::~Startup() { dispose(); }

QFuture<bool> Startup::run(StartupSteps steps) { return asFuture(guardedRun(std::move(steps), state_)); }

// Holds no Startup: the run goes on as long as the application does.
QCoro::Task<bool> Startup::guardedRun(StartupSteps steps, std::shared_ptr<State> state) {
    const LifetimeGuard running(mainLoop());
    std::exception_ptr error;
    try {
        diagnosticLog().event("Startup", "app_main", DiagnosticLogLevel::info, "widgets_binding_ready", {},
                              Json{{"platform", platformName()}});
        // The name is set ahead of the call so that the code after the catch blocks can tell where
        // the run ended: a throw from initAccel is reported as "while: initAccel".
        state->step = "initNativeIpc";
        diagnosticLog().event("Startup", "native_ipc_init", DiagnosticLogLevel::info, "start");
        if (steps.initNativeIpc) steps.initNativeIpc();
        diagnosticLog().event("Startup", "native_ipc_init", DiagnosticLogLevel::info, "success");
        state->step = "systemVersion";
        const int version = steps.systemVersion ? steps.systemVersion() : 0;
        state->step = "initGlobalState";
        // The one step that must be set: the others are tested first, while an empty function here
        // throws std::bad_function_call and ends on the error screen.
        StateContainer* container = co_await running(steps.initGlobalState(version));
        // The steps below dereference the container, so null is turned into an ordinary failure.
        if (!container) throw std::logic_error("start-up built no state container");
        state->step = "initAccel";
        if (steps.initAccel) co_await running(steps.initAccel());
        state->step = "installHttpOverrides";
        if (steps.installHttpOverrides) steps.installHttpOverrides(*container);
        state->step = "showRoot";
        if (steps.showRoot) steps.showRoot(*container);
        co_return true;
    } catch (const FlowCancelled&) {
        // Passing FlowCancelled on lets asFuture() cancel the run's future without an error
        // screen. With the application still there, a cancelled step counts as a failure and gets
        // an exception that can be described.
        if (!running.alive()) throw;  // the application is gone
        error = std::make_exception_ptr(std::runtime_error("a start-up step was cancelled"));
    } catch (...) {
        error = std::current_exception();
    }
    const std::string where = "while: " + state->step;
    diagnosticLog().exception("Startup", "app_main", error, "failed", {}, Json::object(), where);
    if (steps.showStartupError)
        guarded("Startup.showStartupError", [&] { steps.showStartupError(ErrorSink::describe(error), where); });
    co_return false;
}

// A call made during or after the sequence drops the steps it was given.
QFuture<void> Startup::attach(InitAppSteps given) {
    if (state_->attached) return readyVoid();
    if (state_->attaching) return *state_->attaching;
    // Shared, because the continuations need the steps after this call has returned.
    auto steps = std::make_shared<InitAppSteps>(std::move(given));

    notAwaited("Startup.replaceFrameworkErrorHook", steps->replaceFrameworkErrorHook);
    notAwaited("Startup.updateTray", steps->updateTray);
    notAwaited("Startup.autoUpdateProfiles", steps->autoUpdateProfiles);
    notAwaited("Startup.autoCheckUpdate", steps->autoCheckUpdate);
    notAwaited("Startup.updateAutoLaunch", steps->updateAutoLaunch);
    guarded("Startup.visibility", [&] {
        // Without a silentLaunch step the launch counts as not silent and the window is shown.
        const bool silent = steps->silentLaunch && steps->silentLaunch();
        const auto& change = silent ? steps->hideWindow : steps->showWindow;
        if (change) change();
    });

    QFuture<void> core = start(steps->handleFailedPreference);
    core = chain(mainLoop(), core, [steps] { return start(steps->connectCore); });
    core = chain(mainLoop(), core, [steps] { return start(steps->initCore); });
    core = chain(mainLoop(), core, [steps] { return start(steps->initStatus); });
    std::weak_ptr<State> weak = state_;
    // Takes the future rather than a value, so Qt calls it after a failure too; waitForFinished()
    // then rethrows the error into the catch below.
    QFuture<void> done = core.then(mainLoop(), [steps, weak](QFuture<void> finished) {
        try {
            finished.waitForFinished();
            if (steps->setInit) steps->setInit();
            diagnosticLog().event("Startup", "init_app", DiagnosticLogLevel::info, "success");
        } catch (...) {
            // One failing core does not disable the run: the error is told,
            // and Init follows once a later restart has the core back.
            const auto error = std::current_exception();
            ErrorSink::report(error, "start sequence");
            diagnosticLog().event("Startup", "init_app", DiagnosticLogLevel::warning, "failed");
            const std::string text = ErrorSink::describe(error);
            CommonPrint::log("start sequence: " + text, LogLevel::warning);
            if (steps->showNotice) guarded("Startup.showNotice", [&] { steps->showNotice(text); });
            if (steps->whenCoreRecovers && steps->setInit)
                guarded("Startup.whenCoreRecovers", [&] { steps->whenCoreRecovers(steps->setInit); });
        }
        notAwaited("Startup.checkPermissions", steps->checkPermissions);
        // Reached after a failure as well: attached means that the sequence has run, not that the
        // core is up. Recovery goes through whenCoreRecovers, not through another attach().
        if (auto state = weak.lock()) {
            state->attached = true;
            state->attaching.reset();
        }
        globalState().isAttached = true;
        if (steps->attachLog) guarded("Startup.attachLog", steps->attachLog);
    });
    state_->attaching = done;
    return done;
}

QFuture<void> Startup::onFirstFrame(FirstFrameSteps frame, InitAppSteps init) {
    if (frame.navigatorMounted && !frame.navigatorMounted()) {
        if (frame.endProcess) frame.endProcess();
        return readyVoid();
    }
    // Stored before attach(), since dispose() may come while the sequence is still running.
    // stopLinkListener can therefore be called before the listener was started.
    state_->autoUpdateProfiles = std::move(frame.autoUpdateProfiles);
    state_->stopLinkListener = std::move(frame.stopLinkListener);
    std::weak_ptr<State> weak = state_;
    auto startLinks = std::move(frame.startLinkListener);
    return attach(std::move(init)).then(mainLoop(), [this, weak, startLinks](QFuture<void> finished) {
        guarded("Startup.attach", [&] { finished.waitForFinished(); });
        auto state = weak.lock();
        if (!state || state->disposed) return;
        armProfileTimer();
        notAwaited("Startup.startLinkListener", startLinks);
    });
}

// Arms a single wait, which is armed anew when the pass has ended. Armed at 0 s, a pass starts at
// 1200 s; if it takes 30 s, the next one starts at 2430 s.
void Startup::armProfileTimer() {
    std::weak_ptr<State> weak = state_;
    state_->profileTimer = scheduler_.schedule(kProfileUpdateInterval, [this, weak] {
        auto state = weak.lock();
        if (!state || state->disposed) return;
        state->profileTimer.reset();
        // The next pass is counted from the end of this one, so passes never overlap.
        start(state->autoUpdateProfiles).then(mainLoop(), [this, weak](QFuture<void> pass) {
            guarded("Startup.autoUpdateProfiles", [&] { pass.waitForFinished(); });
            auto alive = weak.lock();
            // A dispose() during the pass finds no timer to cancel, so this test is what ends the
            // cycle.
            if (alive && !alive->disposed) armProfileTimer();
        });
    });
}

// The destructor calls this too, hence the early return. Core steps already chained still go on;
// what the flag holds back is the timer and the start of the link listener.
void Startup::dispose() {
    if (state_->disposed) return;
    state_->disposed = true;
    if (state_->stopLinkListener) guarded("Startup.stopLinkListener", state_->stopLinkListener);
    if (state_->profileTimer) scheduler_.cancel(*state_->profileTimer);
    state_->profileTimer.reset();
}

bool Startup::attached() const { return state_->attached; }

bool Startup::profileTimerArmed() const { return state_->profileTimer.has_value(); }

}  // namespace tessarin
