/*
 * Carries out desktop commands through the functions and the window pointer in its ports, keeping
 * no setting of its own. The switches read a value and write its opposite. The exit runs its steps
 * through the step runner while a timer counts alongside; both lead to one shared end object,
 * which lets the process be ended only once. Optional ports are tested before use, but the
 * switches and the local address setter are called directly and have to be filled in.
 */
#include "providers/actions/system_action.h"

#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/network_interface.h"
#include "common/print.h"
#include "providers/actions/step_runner.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>
#include <mutex>

namespace tessarin {

namespace {

constexpr std::chrono::milliseconds kLocalIpSettle{300};

std::string boolWord(bool value) { return value ? "true" : "false"; }

QFuture<void> done() { return QtFuture::makeReadyFuture(); }

// A step's future; a missing step is done at once, one that throws fails.
QFuture<void> begin(const std::function<QFuture<void>()>& step) {
    if (!step) return done();
    // A step may throw before it has a future to give. Turning that into a failed future lets
    // callers handle both kinds of failure in one place.
    try {
        return step();
    } catch (...) {
        return QtFuture::makeExceptionalFuture(std::current_exception());
    }
}

// Waits for both; the first failure of the two is passed on.
QFuture<void> both(QFuture<void> first, QFuture<void> second) {
    // Shared by the two continuations and kept alive by them until the later part has settled;
    // `open` counts the parts still running.
    struct Join {
        QPromise<void> promise;
        int open = 2;
        std::exception_ptr failure;
        std::mutex mutex;
    };
    auto join = std::make_shared<Join>();
    join->promise.start();
    QFuture<void> joined = join->promise.future();
    for (QFuture<void> part : {first, second}) {
        // Sync launch runs this on whichever thread settles the part, so the two may overlap and
        // the counter and failure need the mutex.
        part.then(QtFuture::Launch::Sync, [join](QFuture<void> settled) {
            std::exception_ptr error;
            try {
                settled.waitForFinished();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(join->mutex);
            if (error && !join->failure) join->failure = error;
            // If the first part fails and the second succeeds, `open` goes from 2 to 1 with the
            // failure stored, then to 0, where that failure is passed on.
            if (--join->open > 0) return;
            if (join->failure) join->promise.setException(join->failure);
            join->promise.finish();
        });
    }
    return joined;
}


// Closing the window and ending the process, once, from whichever of the
// shut-down and its fallback gets there first. The fallback does not wait
// for the window: one that never closes must not hold the process.
struct ProcessEnd : std::enable_shared_from_this<ProcessEnd> {
    WindowPort* window = nullptr;
    std::function<void()> endProcess;
    // True from the moment the close is asked for, not once it is done, so a fallback arriving
    // during a slow close goes straight to the end.
    bool closing = false;
    bool ended = false;

    QFuture<void> closeWindow() {
        closing = true;
        return window ? begin([w = window] { return w->close(); }) : done();
    }
    void run() {
        if (closing) return end();
        // Holding a shared pointer keeps this object alive until the close has settled. A failed
        // close is reported and the process ends all the same.
        closeWindow().then(QCoreApplication::instance(), [self = shared_from_this()](QFuture<void> settled) {
            try {
                settled.waitForFinished();
            } catch (...) {
                ErrorSink::report(std::current_exception(), "SystemAction.handleExit");
            }
            self->end();
        });
    }
    void fallback() {
        if (!closing) (void)closeWindow();
        end();
    }
    void end() {
        // Both the shut-down and the timer come through here; the later one finds the flag set and
        // does nothing.
        if (ended) return;
        ended = true;
        if (endProcess) endProcess();
    }
};

}  // namespace

SystemAction::SystemAction(SystemActionPorts ports, Scheduler& scheduler)
    : ports_(std::move(ports)), scheduler_(scheduler) {
    // Only the address reader gets a default; other ports left empty stay empty.
    if (!ports_.readLocalIp) ports_.readLocalIp = [] { return utils::getLocalIpAddress(); };
}

QFuture<void> SystemAction::updateTray() {
    if (!ports_.updateTray) return done();
    // Not awaited: a tray error ends that update only.
    guarded("SystemAction.updateTray", [&] { ports_.updateTray(); });
    return done();
}

void SystemAction::updateTun() {
    // Read once, so that the log and the write agree: a current false is logged as from=false
    // to=true, and true is written.
    const bool current = ports_.tun.read();
    diagnosticLog().info("TunSwitch", "toggle tun from=" + boolWord(current) + " to=" + boolWord(!current));
    ports_.tun.write(!current);
}

void SystemAction::updateSystemProxy() {
    const bool current = ports_.systemProxy.read();
    diagnosticLog().info("ProxySwitch", "toggle system proxy from=" + boolWord(current) + " to=" + boolWord(!current));
    ports_.systemProxy.write(!current);
}

void SystemAction::updateAutoLaunch() { ports_.autoLaunch.write(!ports_.autoLaunch.read()); }

QFuture<void> SystemAction::updateVisible() {
    WindowPort* window = ports_.window;
    if (!window) return done();
    return window->isVisible().then(QtFuture::Launch::Sync, [window](QFuture<std::optional<bool>> answer) {
        // Stays empty when the question fails. An empty optional does not equal false, so only a
        // definite "not visible" shows the window.
        std::optional<bool> visible;
        try {
            visible = answer.result();
        } catch (...) {
            ErrorSink::report(std::current_exception(), "SystemAction.updateVisible");
        }
        // Visible, or no answer: hide.
        if (visible == false) window->show();
        else window->hide();
    });
}

QFuture<void> SystemAction::updateLocalIp() {
    ports_.setLocalIp(std::nullopt);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Copied out so that the timer's callback does not reach back into this object.
    auto read = ports_.readLocalIp;
    auto set = ports_.setLocalIp;
    scheduler_.schedule(kLocalIpSettle, [read, set, promise] {
        QFuture<QString> address;
        // The reader can throw at once or give a future that fails later. Both ways are reported
        // and finish the promise, so a waiting caller sees completion and not the error.
        try {
            address = read();
        } catch (...) {
            ErrorSink::report(std::current_exception(), "SystemAction.updateLocalIp");
            promise->finish();
            return;
        }
        address.then(QtFuture::Launch::Sync, [set, promise](QFuture<QString> answer) {
            try {
                set(answer.result());
            } catch (...) {
                // The address stays none.
                ErrorSink::report(std::current_exception(), "SystemAction.updateLocalIp");
            }
            promise->finish();
        });
    });
    return promise->future();
}

QFuture<void> SystemAction::handleExit() {
    auto end = std::make_shared<ProcessEnd>();
    end->window = ports_.window;
    end->endProcess = ports_.endProcess;
    // Scheduled before any step starts, so a step that never completes cannot hold the process
    // beyond the delay.
    scheduler_.schedule(kExitFallback, [end] { end->fallback(); });

    const SystemActionPorts& p = ports_;
    std::vector<AsyncStep> steps;
    steps.push_back({"stop system proxy and tray",
                     [stop = p.stopSystemProxy, tray = p.destroyTray] {
                         // Stopping the proxy is started first, but the tray does not wait for it;
                         // the step completes when both have settled.
                         QFuture<void> stopped = begin(stop);
                         return both(stopped, begin(tray));
                     }});
    steps.push_back({"close window", [window = p.window] {
                         return window ? begin([window] { return window->close(); }) : done();
                     }});
    steps.push_back({"destroy core", [f = p.destroyCore] { return begin(f); }});
    steps.push_back({"save settings", [f = p.flushSettings] { return begin(f); }});
    steps.push_back({"log", [] {
                         CommonPrint::log("exit");
                         return done();
                     }});
    // Shared between the failure handler and the final continuation. If the tray fails and then
    // the core, both are logged but the tray's error is the one kept.
    auto failure = std::make_shared<std::exception_ptr>();
    auto onFailure = [failure](const std::string& step, std::exception_ptr error) {
        CommonPrint::log("exit step " + step + " failed: " + ErrorSink::describe(error), LogLevel::warning);
        if (!*failure) *failure = error;
    };
    return runEachStep(std::move(steps), onFailure).then(QtFuture::Launch::Sync, [end, failure] {
        // Must come before the rethrow, which would otherwise leave the process end to the timer
        // alone.
        end->run();
        if (*failure) std::rethrow_exception(*failure);
    });
}

QFuture<void> SystemAction::handleBackOrExit() {
    // The block wins over minimizing, and a predicate that is not set counts as false.
    if (ports_.backBlocked && ports_.backBlocked()) return done();
    if (ports_.minimizeOnExit && ports_.minimizeOnExit()) {
        // This continuation takes no future, so it is skipped when the save fails: the window then
        // stays as it is and the caller gets the error.
        return begin(ports_.saveSettings).then(QCoreApplication::instance(), [window = ports_.window] {
            if (window) window->hide();
        });
    }
    return handleExit();
}

}  // namespace tessarin
