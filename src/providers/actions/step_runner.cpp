/*
 * Runs a list of steps strictly one after another and completes a single future when the last has
 * settled. runEachStep sets up a StepRun and calls advance, which starts a step, hangs a watcher
 * on its future and returns; the watcher's finished handler reports a failure and calls advance
 * again. The handler depends on the calling thread having an event loop.
 */
#include "providers/actions/step_runner.h"

#include <QFutureWatcher>
#include <QPromise>

#include <memory>
#include <stdexcept>

namespace tessarin {

namespace {

// Once runEachStep has returned, only the shared pointer in the pending watcher's handler keeps
// the run alive.
struct StepRun : std::enable_shared_from_this<StepRun> {
    std::vector<AsyncStep> steps;
    StepFailure onFailure;
    QPromise<void> promise;
    std::size_t next = 0;

    void report(const std::string& name, std::exception_ptr error) {
        if (!onFailure) return;
        try {
            onFailure(name, error);
        } catch (...) {
        }
    }

    void advance() {
        while (next < steps.size()) {
            const AsyncStep& step = steps[next++];
            QFuture<void> running;
            try {
                running = step.run();
            } catch (...) {
                report(step.name, std::current_exception());
                continue;
            }
            auto* watcher = new QFutureWatcher<void>();
            QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                             [self = shared_from_this(), watcher, name = step.name] {
                                 watcher->deleteLater();
                                 QFuture<void> done = watcher->future();
                                 // A future holding an exception also counts as cancelled, and
                                 // waitForFinished rethrows it; a plain cancellation returns and
                                 // reaches the throw after it.
                                 if (done.isCanceled()) {
                                     try {
                                         done.waitForFinished();  // rethrows a stored error
                                         throw std::runtime_error("cancelled");
                                     } catch (...) {
                                         self->report(name, std::current_exception());
                                     }
                                 } else {
                                     try {
                                         done.waitForFinished();
                                     } catch (...) {
                                         self->report(name, std::current_exception());
                                     }
                                 }
                                 self->advance();
                             });
            // Set after the connection is made, so that the signal of an already finished future
            // is not missed.
            watcher->setFuture(running);
            return;
        }
        // An empty list comes straight here.
        promise.finish();
    }
};

}  // namespace

QFuture<void> runEachStep(std::vector<AsyncStep> steps, StepFailure onFailure) {
    auto run = std::make_shared<StepRun>();
    run->steps = std::move(steps);
    run->onFailure = std::move(onFailure);
    run->promise.start();
    QFuture<void> result = run->promise.future();
    run->advance();
    return result;
}

QFuture<void> doneFuture() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

}  // namespace tessarin
