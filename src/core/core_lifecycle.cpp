/*
 * Starts, watches and stops the core process, with coroutines for the steps that wait and Qt or
 * timer callbacks for the rest. A start shuts down any child still held, asks whether the
 * application is elevated, then goes through the helper or spawn(); both paths wait on the
 * transport's connection signal. The connection, a time limit, the child's exit, a newer start and
 * teardown all compete to settle one shared StartWait, and only the first counts. A stop asks the
 * helper, drops the connection, kills the child and then answers the open calls, in that order.
 */
#include "core/core_lifecycle.h"

#include "common/async_flow.h"
#include "common/error_sink.h"
#include "common/print.h"
#include "core/utf8_check.h"

#include <QPromise>

#include <utility>

namespace tessarin {

// One start's wait: settles once, with the text start() gives.
struct CoreLifecycle::StartWait {
    QPromise<std::string> promise;
    bool settled = false;
    std::shared_ptr<OneShotSignal> signal;
    // Zero means nothing is registered, for the waiter and the timer alike; a callback zeroes its
    // own id before it settles.
    OneShotSignal::WaiterId waiter = 0;
    Scheduler::TimerId timer = 0;
    Scheduler* scheduler = nullptr;

    void settle(std::string text) {
        if (settled) return;
        // Set before anything is released, so code that finishing the promise sets off finds the
        // wait done and cannot add a second result.
        settled = true;
        if (signal && waiter) signal->forget(waiter);
        if (timer) scheduler->cancel(timer);
        signal.reset();
        promise.addResult(std::move(text));
        promise.finish();
    }
    void fail(std::exception_ptr error) {
        // Ends the future with an exception instead of a text. startFlow() uses it when the
        // elevation check throws, before a signal or timer is set.
        if (settled) return;
        settled = true;
        if (signal && waiter) signal->forget(waiter);
        if (timer) scheduler->cancel(timer);
        signal.reset();
        promise.setException(error);
        promise.finish();
    }
};

// The services are held by reference, and the destructor may still cancel a timer on the
// scheduler, so they must outlive this object.
CoreLifecycle::CoreLifecycle(CoreService& service, CoreEventSink& events, CoreHelperClient& helper, AdminCheck& admin,
                             Scheduler& scheduler, QString corePath, CoreLifecycleLimits limits, QObject* parent)
    : QObject(parent),
      service_(service),
      events_(events),
      helper_(helper),
      admin_(admin),
      scheduler_(scheduler),
      corePath_(std::move(corePath)),
      limits_(limits) {}

CoreLifecycle::~CoreLifecycle() {
    // Settling also cancels the helper path's timer, whose callback captures this object.
    if (startWait_) startWait_->settle("the core bridge was torn down");
    if (QProcess* process = process_) {
        process_ = nullptr;
        // Drops the handlers that would report the kill below as a failed start or an early exit.
        process->disconnect(this);
        // At exit: a killed core is gone within moments; reap it here.
        process->kill();
        process->waitForFinished(1000);
        delete process;
    }
    // Entries already deleted by their own deleteLater() are null here, and deleting null does
    // nothing.
    for (const auto& process : dying_) {
        if (process && process->state() != QProcess::NotRunning) process->waitForFinished(1000);
        delete process.data();
    }
}

QFuture<std::string> CoreLifecycle::start() {
    // Does nothing when the previous start already has its answer; startWait_ keeps a settled wait
    // until the next start replaces it.
    if (startWait_) startWait_->settle("another start of the core began");
    auto wait = std::make_shared<StartWait>();
    wait->scheduler = &scheduler_;
    wait->promise.start();
    startWait_ = wait;
    auto future = wait->promise.future();
    detach(startFlow(wait), "CoreLifecycle.start");
    return future;
}

// A cancelled step ends a flow here as it would have dropped a continuation;
// a failed one counts as an answer where the answer is not used.
QCoro::Task<void> CoreLifecycle::startFlow(std::shared_ptr<StartWait> wait) {
    const LifetimeGuard alive(this);
    // spawn() overwrites process_, so a child still held has to be let go first, or it would run
    // on with the same pipe name.
    if (process_) {
        try {
            co_await alive(shutdown(false));
        } catch (const FlowCancelled&) {
            // Rethrown ahead of the catch-all, which would otherwise swallow the cancellation and
            // let the flow go on.
            throw;
        } catch (...) {
        }
    }
    // Checked again after each wait: a newer start or a teardown may have settled this one
    // meanwhile, and going on would launch a core for a start already answered.
    if (wait->settled) co_return;
    bool elevated = false;
    try {
        QFuture<bool> admin = admin_.checkIsAdmin();
        elevated = co_await alive(admin);
    } catch (const FlowCancelled&) {
        throw;
    } catch (...) {
        wait->fail(std::current_exception());
        co_return;
    }
    if (wait->settled) co_return;
    if (!elevated) {
        spawn(wait);
        co_return;
    }
    bool ok = false;
    try {
        ok = co_await alive(helper_.startCoreByHelper(service_.transport().pipeName()));
    } catch (const FlowCancelled&) {
        throw;
    } catch (...) {
        ok = false;  // the helper's failures only mean: start it ourselves
    }
    if (wait->settled) co_return;
    if (ok) {
        // spawn() has not run on this path, so there is no child to kill, and stopping this core
        // rests on the helper.
        waitForHelperCore(wait);
    } else {
        spawn(wait);
    }
}

void CoreLifecycle::spawn(const std::shared_ptr<StartWait>& wait) {
    auto* process = new QProcess(this);
    process_ = process;
    process->setProgram(corePath_);
    process->setArguments({service_.transport().pipeName()});
    // Output left unread would pile up in the QProcess buffer. The process itself is the context,
    // so draining goes on after forgetProcess() disconnects this object.
    connect(process, &QProcess::readyReadStandardOutput, process, [process] { (void)process->readAllStandardOutput(); });
    connect(process, &QProcess::readyReadStandardError, this, [this, process] {
        if (process == process_) logStandardError();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, wait](QProcess::ProcessError error) {
        // A process that fails to start emits no finished signal, so it is handled here; a later
        // crash arrives through finished.
        if (error != QProcess::FailedToStart) return;
        CommonPrint::log("Failed to start core process: " + process->errorString().toStdString(), LogLevel::error);
        if (process == process_) process_ = nullptr;
        // Deleted later because this runs inside the process's own signal.
        process->deleteLater();
        guarded("CoreLifecycle spawn", [&] { events_.sendEvent(CoreEvent{CoreEventType::crash, Json("core done")}); });
        wait->settle("");
    });
    connect(process, &QProcess::finished, this, [wait](int exitCode, QProcess::ExitStatus status) {
        // Without this the start would wait for a connection that cannot come.
        const std::string how = status == QProcess::CrashExit ? "crashed" : "exited with code " + std::to_string(exitCode);
        // An exit with code 2 before the connection gives "core exited with code 2 before it
        // connected". After the connection the wait is settled, so nothing is logged or answered
        // here.
        if (!wait->settled) CommonPrint::log("Core process " + how + " before it connected", LogLevel::error);
        wait->settle("core " + how + " before it connected");
    });
    process->start(QIODevice::ReadOnly);
    // If start() has already reported a failure, the wait is settled and no timer is set.
    waitForConnection(wait);
}

std::shared_ptr<OneShotSignal> CoreLifecycle::settleOnConnection(const std::shared_ptr<StartWait>& wait) {
    if (wait->settled) return nullptr;
    auto signal = service_.transport().connectedSignal();
    if (signal->isCompleted()) {
        wait->settle("");
        return nullptr;
    }
    // The wait holds the signal and the signal's callback holds the wait; settling resets this
    // pointer and so breaks the cycle.
    wait->signal = signal;
    wait->waiter = signal->whenDone([wait](bool connected) {
        wait->waiter = 0;
        wait->settle(connected ? "" : "the core bridge was closed");
    });
    return signal;
}

void CoreLifecycle::waitForConnection(const std::shared_ptr<StartWait>& wait) {
    if (!settleOnConnection(wait)) return;
    const auto limit = limits_.connectWait;
    // Running out of time only answers the caller. The child stays held, and the next start shuts
    // it down first.
    wait->timer = scheduler_.schedule(limit, [wait, limit] {
        wait->timer = 0;
        const std::string text = "core did not connect within " + std::to_string(limit.count()) + " ms";
        CommonPrint::log(text, LogLevel::error);
        wait->settle(text);
    });
}

void CoreLifecycle::waitForHelperCore(const std::shared_ptr<StartWait>& wait) {
    const auto signal = settleOnConnection(wait);
    if (!signal) return;
    const auto limit = limits_.helperConnectWait;
    wait->timer = scheduler_.schedule(limit, [this, wait, signal, limit] {
        wait->timer = 0;
        if (wait->settled) return;
        // Taken off the signal so that a late connection cannot settle the wait while the helper
        // is being stopped; spawn() registers anew. With the default limits a start can take 10000
        // ms here, then the helper's stop, then 20000 ms more.
        if (wait->waiter) signal->forget(wait->waiter);
        wait->waiter = 0;
        wait->signal.reset();
        CommonPrint::log("No core connected within " + std::to_string(limit.count()) +
                             " ms of the helper's start; starting it directly",
                         LogLevel::warning);
        // Whatever the helper may have started must not connect beside ours.
        detach(spawnAfterHelperStop(wait), "CoreLifecycle.helperStop");
    });
}

QCoro::Task<void> CoreLifecycle::spawnAfterHelperStop(std::shared_ptr<StartWait> wait) {
    const LifetimeGuard alive(this);
    try {
        co_await alive(helper_.stopCoreByHelper());
    } catch (const FlowCancelled&) {
        throw;
    } catch (...) {
    }
    // A failed stop does not prevent the direct start, but a newer start or a teardown during the
    // stop does.
    if (!wait->settled) spawn(wait);
}

void CoreLifecycle::logStandardError() {
    // The caller has checked that the sender is still process_, so the pointer is not null here.
    const QByteArray chunk = process_->readAllStandardError();
    if (chunk.isEmpty()) return;
    const std::string_view bytes(chunk.constData(), std::size_t(chunk.size()));
    const auto check = checkUtf8(bytes);
    if (!check.valid) {
        CommonPrint::log("Core standard error is not UTF-8: " + check.error, LogLevel::warning);
        return;
    }
    CommonPrint::log(bytes, LogLevel::warning);
}

void CoreLifecycle::forgetProcess() {
    QProcess* process = process_;
    process_ = nullptr;
    if (!process) return;
    process->disconnect(this);
    // A core that exited by itself is still held in process_ and ends up here; its finished signal
    // has already gone out, so it is deleted directly.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // Reaped once it is gone; the disconnect frame tells the rest.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // Clears out the entries already reaped, so the list does not grow with each restart.
    std::erase_if(dying_, [](const QPointer<QProcess>& p) { return p.isNull(); });
    dying_.push_back(process);
    process->kill();
}

QFuture<bool> CoreLifecycle::shutdown(bool isUser) {
    return asFuture(shutdownFlow(isUser));
}

QCoro::Task<bool> CoreLifecycle::shutdownFlow(bool isUser) {
    const LifetimeGuard alive(this);
    // A signal completed by an earlier disconnect would end this wait at once, so it is replaced
    // first. The new one is fetched before the connection drops, because the disconnect callback
    // completes it.
    service_.renewShutdownSignal();
    auto signal = service_.shutdownSignal();
    // The helper's answer is not used, but it is awaited: a stop that
    // arrived after the next start would stop the new core.
    try {
        co_await alive(helper_.stopCoreByHelper());
    } catch (const FlowCancelled&) {
        throw;
    } catch (...) {
    }
    service_.transport().disconnected();
    forgetProcess();
    // Gives the calls still open an empty reply now, instead of leaving them to run into their
    // limits.
    service_.clearCompleter();
    if (!isUser || signal->isCompleted()) co_return true;
    co_return co_await alive(disconnectedOrLate(signal));
}

// The shutdown signal's end, or the disconnect wait's, whichever is first.
QFuture<bool> CoreLifecycle::disconnectedOrLate(const std::shared_ptr<OneShotSignal>& signal) {
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Holds the waiter and timer ids, shared by both callbacks. Each zeroes its own id before
    // finish(), which then releases only the other.
    auto state = std::make_shared<std::pair<OneShotSignal::WaiterId, Scheduler::TimerId>>(0, 0);
    auto finish = [promise, state, signal, this] {
        if (state->second) scheduler_.cancel(state->second);
        if (state->first) signal->forget(state->first);
        state->first = state->second = 0;
        if (promise->future().isFinished()) return;
        // The answer is true in both cases; a late disconnect shows only in the log.
        promise->addResult(true);
        promise->finish();
    };
    state->second = scheduler_.schedule(limits_.disconnectWait, [this, state, finish] {
        state->second = 0;
        CommonPrint::log("Core did not disconnect within " + std::to_string(limits_.disconnectWait.count()) +
                             " ms of its shutdown",
                         LogLevel::warning);
        finish();
    });
    state->first = signal->whenDone([state, finish](bool) {
        state->first = 0;
        finish();
    });
    return promise->future();
}

QFuture<bool> CoreLifecycle::destroy() {
    return asFuture(destroyFlow());
}

QCoro::Task<bool> CoreLifecycle::destroyFlow() {
    const LifetimeGuard alive(this);
    try {
        co_await alive(shutdown(false));
    } catch (const FlowCancelled&) {
        throw;
    } catch (...) {
    }
    // Read after the shutdown, so a start begun meanwhile is answered too, and before the close,
    // so it gets the teardown text.
    if (startWait_) startWait_->settle("the core bridge was torn down");
    service_.transport().close();
    co_return true;
}

}  // namespace tessarin
