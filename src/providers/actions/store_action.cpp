/*
 * Persists the settings document and removes what the application keeps on disk. Requests for a
 * save share one debounce tag, and both the flush and the clear cancel that tag before they act,
 * so the timer cannot write behind their back. Clearing hands an ordered list of asynchronous
 * steps to the step runner and asks for the exit in the continuation. Pruning collects profile ids
 * and then script ids from the database, derives the orphaned paths from both and has the core
 * delete them. Services are looked up at call time, and continuations hop back to the application
 * object's thread.
 */
#include "providers/actions/store_action.h"

#include "common/app_path.h"
#include "common/file_ops.h"
#include "common/preferences.h"
#include "common/print.h"
#include "core/core_controller.h"
#include "core/worker_tasks.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/scripts_dao.h"
#include "providers/actions/step_runner.h"
#include "providers/app_services.h"
#include "providers/container/await_data.h"
#include "providers/database/profiles.h"
#include "providers/database/scripts.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {

namespace {

// An exception_ptr can only be inspected by throwing it again. Something thrown that is not a
// std::exception has no text to ask for, hence the fixed answer.
std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Every entry under the profiles folder, each folder before what it holds.
// Links are listed, never followed.
std::vector<QString> listRecursively(const QString& root) {
    std::vector<QString> entries;
    // A missing root, or one that is a plain file, gives an empty list rather than an error.
    if (!QFileInfo(root).isDir()) return entries;
    // AllEntries does not include hidden or system entries, so without the two extra flags such
    // files would be left behind by the clear.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries.push_back(it.next());
    return entries;
}

}  // namespace

void StoreAction::savePreferencesDebounce() {
    auto services = ref().read(servicesProvider);
    // The timer can fire after this notifier is gone; the token is captured by value and asked
    // before `this` is touched.
    services->debouncerOrGlobal().call(FunctionTag::savePreferences, [this, token = ref().mountToken()] {
        if (token.mounted()) (void)saveNow();
    });
}

QFuture<void> StoreAction::flushPendingSave() {
    Debouncer& debouncer = ref().read(servicesProvider)->debouncerOrGlobal();
    if (!debouncer.isPending(FunctionTag::savePreferences)) return doneFuture();
    // Cancelled before writing, or the timer would write a second time: with a change at 0 ms and
    // a flush at 200 ms, the document is written at 200 ms and not again at 600 ms.
    debouncer.cancel(FunctionTag::savePreferences);
    return saveNow();
}

// Reads the document when the write happens, not when the save was requested, so one write covers
// all changes made during the debounce. Converting to a void future drops the answer but keeps
// completion and failure.
QFuture<void> StoreAction::saveNow() {
    // The answer (false without a store) is not acted on: the next change saves again.
    return QFuture<void>(preferences().saveConfig(ref().read(configProvider)));
}

QFuture<void> StoreAction::handleClear() {
    auto services = ref().read(servicesProvider);
    Debouncer* debouncer = &services->debouncerOrGlobal();
    // A pending save would write the document back into the cleared store.
    debouncer->cancel(FunctionTag::savePreferences);
    const QString databasePath = appPath().databasePath();
    const QString profilesPath = appPath().profilesPath();

    // The order matters: the database is closed before its file is deleted, since an open file
    // cannot be removed on every platform.
    std::vector<AsyncStep> steps;
    steps.push_back({"clear preferences", [] { return preferences().clearPreferences(); }});
    // The service is looked up inside the step, so a missing one shows up when this step runs and
    // not before the earlier ones were tried.
    steps.push_back({"remove stored login",
                     [services] { return AppServices::need(services->storedLogin, "stored login").clear(); }});
    steps.push_back({"log", [] {
                         CommonPrint::log("clear preferences");
                         return doneFuture();
                     }});
    steps.push_back({"close database", [] { return database().close(); }});
    steps.push_back({"delete database file", [databasePath] { return safeDelete(databasePath); }});
    steps.push_back({"delete profiles", [services, profilesPath] {
                         CoreOperations& core = AppServices::need(services->core, "core");
                         // Shared because QPromise is move-only and the nested continuations both
                         // need it. It also has to live until the last deletion has settled:
                         // destroying an unfinished promise cancels its future.
                         auto promise = std::make_shared<QPromise<void>>();
                         promise->start();
                         QFuture<void> done = promise->future();
                         // Walking the folder blocks, so it runs on a pool thread; the core is
                         // called only after the hop back to the application's thread.
                         QtConcurrent::run(listRecursively, profilesPath)
                             .then(QCoreApplication::instance(), [promise, &core](QFuture<std::vector<QString>> listed) {
                                 std::vector<AsyncStep> deletions;
                                 try {
                                     // The continuation takes the future itself, so it also runs
                                     // when the listing threw; result() then rethrows here and the
                                     // whole step fails with that error.
                                     for (const QString& path : listed.result()) {
                                         // The core's answer is not looked at.
                                         deletions.push_back({path.toStdString(), [&core, path] {
                                                                  return QFuture<void>(core.deleteFile(path));
                                                              }});
                                     }
                                 } catch (...) {
                                     promise->setException(std::current_exception());
                                     promise->finish();
                                     return;
                                 }
                                 // The empty handler means a single failed deletion is not logged
                                 // here and does not fail the step.
                                 runEachStep(std::move(deletions), {})
                                     .then(QCoreApplication::instance(), [promise] { promise->finish(); });
                             });
                         return done;
                     }});
    // Catches whatever was saved while the steps above were still running.
    steps.push_back({"clear preferences again", [] { return preferences().clearPreferences(); }});

    auto onFailure = [](const std::string& step, std::exception_ptr error) {
        CommonPrint::log("clear data: " + step + " failed: " + messageOf(error), LogLevel::error);
    };
    return runEachStep(std::move(steps), onFailure)
        .then(QCoreApplication::instance(), [services, debouncer, onFailure] {
            // A change made during the steps may have scheduled a new save. The exit flushes a
            // pending save, so without this cancel the old settings would return to the store just
            // cleared.
            debouncer->cancel(FunctionTag::savePreferences);
            try {
                // A missing exit service throws here; it is logged like a failed step and the
                // returned future still completes normally.
                AppServices::need(services->exit, "application exit").handleExit();
            } catch (...) {
                onFailure("exit", std::current_exception());
            }
        });
}

QFuture<void> StoreAction::shakingStore() {
    auto services = ref().read(servicesProvider);
    CoreOperations& core = AppServices::need(services->core, "core");

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // Ends the promise with an error. Callers return right after it, so that the promise is
    // finished only once.
    auto fail = [promise](std::exception_ptr error) {
        promise->setException(error);
        promise->finish();
    };
    // The ids come from the database itself: a holder still loading would
    // hold none and make every file look orphaned.
    Database& db = database();
    db.get(db.profilesDao().query())
        .then(QCoreApplication::instance(),
              [&db](const std::vector<Profile>& profiles) {
                  std::vector<std::int64_t> profileIds;
                  for (const Profile& profile : profiles) profileIds.push_back(profile.id);
                  // Profile ids travel by value into the second query's continuation. Each
                  // continuation returns a future, which nests them; unwrap() flattens all levels,
                  // so a failure of either query or of the path search arrives in the one handler
                  // below.
                  return db.get(db.scriptsDao().query()).then(QCoreApplication::instance(),
                                                              [profileIds](const std::vector<Script>& scripts) {
                                                                  std::vector<std::int64_t> scriptIds;
                                                                  for (const Script& script : scripts)
                                                                      scriptIds.push_back(script.id);
                                                                  return shakingProfile(profileIds, scriptIds);
                                                              });
              })
        .unwrap()
        .then(QCoreApplication::instance(), [promise, fail, &core](QFuture<std::vector<QString>> found) {
            {
                std::vector<QString> paths;
                try {
                    paths = found.result();
                } catch (...) {
                    fail(std::current_exception());
                    return;
                }
                // Nothing orphaned: the promise completes without any request to the core.
                if (paths.empty()) {
                    promise->finish();
                    return;
                }
                // All at once; the first message the core gives is the error.
                QList<QFuture<std::string>> deletions;
                for (const QString& path : paths) deletions.append(core.deleteFile(path));
                QtFuture::whenAll(deletions.begin(), deletions.end())
                    .then(QCoreApplication::instance(), [promise, fail](const QList<QFuture<std::string>>& done) {
                        try {
                            // Checked in request order once all have settled, not in order of
                            // arrival. An empty message means success: answers "", "busy", "gone"
                            // fail the result with "busy", although the other deletions were
                            // carried out as well.
                            for (const auto& deletion : done) {
                                const std::string message = deletion.result();
                                if (!message.empty()) throw CoreCallError(message);
                            }
                        } catch (...) {
                            fail(std::current_exception());
                            return;
                        }
                        promise->finish();
                    });
            }
        });
    return result;
}

}  // namespace tessarin
