/*
 * Finds out whether the application has elevated rights or a working helper service, and installs
 * the helper when it has neither. authorizeCore() asks checkIsAdmin() first and goes on to
 * registerService(), which checks the service again and calls install() unless it runs. Each step
 * returns a future, mostly resolved through a shared promise, with continuations that run
 * synchronously in whichever step finishes. installation_ is the state that joins overlapping
 * registrations. Several continuations capture this, so the object must outlive work in progress.
 */
#include "core/helper_elevation.h"

#include "common/diagnostic_log.h"
#include "common/timing.h"
#include "common/diagnostic_log.h"
#include "platform/os_info.h"

#include <QPromise>

#include <memory>

namespace tessarin {

namespace {

using Status = WindowsHelperServiceStatus;

// After the elevated run: a first look after 300 ms, then up to five checks a second apart.
constexpr std::chrono::milliseconds kSettle{300};
constexpr int kChecks = 5;
constexpr std::chrono::seconds kCheckDelay{1};

Json platformFields() { return Json{{"platform", platformName()}}; }

// Shared because QPromise can't be copied, while several continuations need the same one.
template <typename T>
std::shared_ptr<QPromise<T>> started() {
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template <typename T>
void resolve(const std::shared_ptr<QPromise<T>>& promise, T value) {
    promise->addResult(std::move(value));
    promise->finish();
}

template <typename T>
void reject(const std::shared_ptr<QPromise<T>>& promise, std::exception_ptr error) {
    promise->setException(error);
    promise->finish();
}

}  // namespace

HelperElevation::HelperElevation(ServiceControl& control, std::function<QFuture<bool>()> ping, Scheduler& scheduler,
                                 QString helperPath, QString corePath)
    : control_(control),
      ping_(std::move(ping)),
      scheduler_(scheduler),
      helperPath_(std::move(helperPath)),
      corePath_(std::move(corePath)) {}

QFuture<Status> HelperElevation::checkService() {
    auto promise = started<Status>();
    // A copy of the callable, so the continuations below need nothing from this object.
    auto ping = ping_;
    control_.unitState(QString::fromLatin1(kUnit))
        .then(QtFuture::Launch::Sync, [promise, ping](QFuture<std::optional<ServiceUnitState>> done) {
            try {
                const auto state = done.result();
                // No answer and "not-found" both mean none; a unit that is known but not active,
                // such as "failed", gives presence. install() depends on the difference.
                if (!state || state->loadState == QLatin1String("not-found")) {
                    Json fields{{"loadState", state ? state->loadState.toStdString() : std::string()}};
                    diagnosticLog().event("Core", "windows_helper_check", LogLevel::info, "not_found", {}, fields);
                    resolve(promise, Status::none);
                    return;
                }
                if (state->activeState != QLatin1String("active")) {
                    resolve(promise, Status::presence);
                    return;
                }
                ping().then(QtFuture::Launch::Sync, [promise](QFuture<bool> answered) {
                    bool ours = false;
                    try {
                        // A ping that fails counts as unanswered: the unit exists, so the status
                        // is presence, not an error.
                        ours = answered.result();
                    } catch (...) {
                    }
                    resolve(promise, ours ? Status::running : Status::presence);
                });
            } catch (...) {
                reject(promise, std::current_exception());
            }
        });
    return diagnosticLog().capture("Core", "windows_helper_check", promise->future(), platformFields());
}

QFuture<bool> HelperElevation::checkIsAdmin() {
    QFuture<bool> work;
    if (control_.isElevated()) {
        work = QtFuture::makeReadyFuture(true);
    } else {
        // A failed check skips this lambda, and its exception passes on to the returned future.
        work = checkService().then(QtFuture::Launch::Sync, [](Status status) { return status == Status::running; });
    }
    return diagnosticLog().capture("Core", "check_admin", std::move(work), platformFields());
}

QFuture<bool> HelperElevation::registerService() {
    if (installation_) return *installation_;
    auto promise = started<bool>();
    // Stored before the check starts: a synchronous continuation may run before then() returns,
    // and its reset() must come after this assignment. Otherwise the finished future would stay
    // here and answer each later call.
    installation_ = promise->future();
    checkService().then(QtFuture::Launch::Sync, [this, promise](QFuture<Status> done) {
        try {
            const Status status = done.result();
            if (status == Status::running) {
                // Cleared before resolving, because resolve() can run a caller's continuation at
                // once, and a registration started there must begin anew.
                installation_.reset();
                resolve(promise, true);
                return;
            }
            install(status).then(QtFuture::Launch::Sync, [this, promise](QFuture<bool> installed) {
                installation_.reset();
                try {
                    resolve(promise, installed.result());
                } catch (...) {
                    reject(promise, std::current_exception());
                }
            });
        } catch (...) {
            installation_.reset();
            reject(promise, std::current_exception());
        }
    });
    // Taken from the promise, not from installation_, which may be empty again by now.
    return diagnosticLog().capture("Core", "windows_helper_register", promise->future(), platformFields());
}

QFuture<bool> HelperElevation::install(Status status) {
    // The helper's install mode copies itself somewhere only root can write
    // and runs that copy as a unit pinned to this core.
    QStringList arguments{QStringLiteral("--install"), QStringLiteral("--core"), corePath_};
    // Only an existing unit needs replacing: status none leaves three arguments, presence makes
    // them four.
    if (status == Status::presence) arguments << QStringLiteral("--replace");
    auto promise = started<bool>();
    control_.runElevated(helperPath_, arguments).then(QtFuture::Launch::Sync, [this, promise](QFuture<bool> ran) {
        bool runOk = false;
        try {
            runOk = ran.result();
        } catch (...) {
        }
        // The checks run whatever the elevated run reported; its outcome is kept in runOk and
        // weighed at the end.
        scheduler_.schedule(kSettle, [this, promise, runOk] {
            retry<Status>([this] { return checkService(); }, [](const Status& s) { return s != Status::running; },
                          kChecks, kCheckDelay, scheduler_)
                .then(QtFuture::Launch::Sync, [promise, runOk](QFuture<Status> last) {
                    try {
                        // Both must hold: a run that failed gives false even if the last check
                        // finds the helper running.
                        resolve(promise, runOk && last.result() == Status::running);
                    } catch (...) {
                        reject(promise, std::current_exception());
                    }
                });
        });
    });
    return promise->future();
}

QFuture<AuthorizeCode> HelperElevation::authorizeCore() {
    auto promise = started<AuthorizeCode>();
    const auto failed = [promise](std::exception_ptr error) {
        diagnosticLog().exception("Core", "authorize_core_" + platformName(), error);
        resolve(promise, AuthorizeCode::error);
    };
    checkIsAdmin().then(QtFuture::Launch::Sync, [this, promise, failed](QFuture<bool> admin) {
        try {
            if (admin.result()) {
                resolve(promise, AuthorizeCode::none);
                return;
            }
            registerService().then(QtFuture::Launch::Sync, [promise, failed](QFuture<bool> registered) {
                try {
                    // registerService() also gives true when its own check finds the helper
                    // running, so success doesn't prove that an install took place.
                    resolve(promise, registered.result() ? AuthorizeCode::success : AuthorizeCode::error);
                } catch (...) {
                    failed(std::current_exception());
                }
            });
        } catch (...) {
            failed(std::current_exception());
        }
    });
    return diagnosticLog().capture("Core", "authorize_core", promise->future(), platformFields());
}

}  // namespace tessarin
