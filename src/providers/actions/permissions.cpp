/*
 * Asks the platform whether battery optimisation is off for the application and writes the answer
 * and the end of its loading state into the container. The foreground check starts this query and
 * the location check without waiting, and the location one is already finished when it returns.
 * The query's future ends only after the state has been written.
 */
#include "providers/actions/permissions.h"

#include "common/error_sink.h"
#include "common/timing.h"
#include "providers/app_services.h"
#include "providers/runtime/families.h"
#include "providers/runtime/network_state.h"

#include <QCoreApplication>
#include <QPromise>

#include <chrono>
#include <memory>

namespace tessarin {

void Permissions::check() {
    (void)checkLocationPermissions();
    // Nobody waits: an error goes to the error sink.
    checkBatteryOptimizationDisable().then([](QFuture<void> done) {
        // The future is already finished here, so this does not block; it rethrows the stored
        // exception, which would be lost otherwise.
        try {
            done.waitForFinished();
        } catch (...) {
            ErrorSink::report(std::current_exception(), "Permissions.check");
        }
    });
}

QFuture<void> Permissions::checkLocationPermissions() { return QtFuture::makeReadyFuture(); }

QFuture<void> Permissions::checkBatteryOptimizationDisable() {
    Scheduler& scheduler = ref().read(servicesProvider)->schedulerOrUi();
    auto query = batteryOptimizationQuery;
    if (!query) query = [] { return QtFuture::makeReadyFuture(false); };
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // At most one attempt, as on the platforms that ask the user.
    retry<bool>(query, [](bool disabled) { return !disabled; }, 1, std::chrono::milliseconds(500), scheduler)
        .then(QCoreApplication::instance(), [this, token = ref().mountToken(), promise](QFuture<bool> answer) {
            std::exception_ptr error;
            try {
                const bool disabled = answer.result();
                // The notifier may be gone by the time the answer arrives, so ref() is used only
                // behind the token.
                if (token.mounted()) ref().holder(batteryOptimizationDisableProvider).setState(disabled);
            } catch (...) {
                error = std::current_exception();
            }
            if (token.mounted())
                ref().holder(loadingProvider(LoadingTag::batteryOptimization)).setState(false);
            // The exception has to be set before finish(), because a finished promise ignores it.
            if (error) promise->setException(error);
            promise->finish();
        });
    return done;
}

}  // namespace tessarin
