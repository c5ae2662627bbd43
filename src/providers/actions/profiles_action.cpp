/*
 * Adds, downloads, re-downloads and deletes profiles, and keeps the current profile id in step
 * with the list. Downloads and file work return futures whose continuations run on the application
 * object's thread, and those that use the notifier test a mount token first. New profiles from a
 * URL, a file or a QR code end in the same store step, which also picks the first current profile.
 * Updates and deletions touch the setup action only when they concern the current profile.
 */
#include "providers/actions/profiles_action.h"

#include "common/app_path.h"
#include "common/error_sink.h"
#include "common/file_ops.h"
#include "common/print.h"
#include "core/profile_download.h"
#include "l10n/l10n.h"
#include "providers/actions/setup_action.h"
#include "providers/app_services.h"
#include "providers/database/profiles.h"
#include "providers/global_state.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>
#include <vector>

namespace tessarin {

namespace {

QFuture<void> finished() { return QtFuture::makeReadyFuture(); }


// One pass of the automatic update: the list as it was when the pass began,
// each due profile awaited before the next.
struct AutoUpdatePass : std::enable_shared_from_this<AutoUpdatePass> {
    std::vector<Profile> profiles;
    // The next profile to look at. It moves past a profile before that profile's update starts, so
    // a failed one is not tried again in the same pass.
    std::size_t index = 0;
    std::function<QFuture<void>(const Profile&)> update;
    QPromise<void> promise;

    // Starts at most one update that has to be waited for and returns; that update's continuation
    // calls next() again. The continuation's shared_from_this() copy is what keeps the pass alive
    // once autoUpdateProfiles has returned.
    void next() {
        // The time is read again for every step, so a later profile that falls due during a slow
        // download is still taken.
        const DateTime now = DateTime::now();
        while (index < profiles.size() && !ProfilesAction::isDue(profiles[index], now)) ++index;
        // An empty list, or one with nothing due, ends here on the first call.
        if (index >= profiles.size()) {
            promise.finish();
            return;
        }
        const Profile& profile = profiles[index++];
        QFuture<void> running;
        try {
            running = update(profile);
        } catch (...) {
            // The update threw before it gave a future, so there is nothing to wait for and the
            // pass moves on directly.
            warn(profile, std::current_exception());
            next();
            return;
        }
        running.then(QCoreApplication::instance(), [self = shared_from_this(), profile](QFuture<void> done) {
            try {
                done.waitForFinished();
            } catch (...) {
                self->warn(profile, std::current_exception());
            }
            self->next();
        });
    }

    void warn(const Profile& profile, const std::exception_ptr& error) {
        commonPrint("auto update " + profile.realLabel() + " failed: " + ErrorSink::describe(error),
                    LogLevel::warning);
    }
};

}  // namespace

bool ProfilesAction::isDue(const Profile& profile, const DateTime& now) {
    if (!profile.autoUpdate) return false;
    // The comparison is strict: with a last update at 10:00 and a duration of one hour, the
    // profile is not due at 11:00 exactly but is just after it. A profile without a last update
    // date skips this test and is due at once if it has a URL.
    if (profile.lastUpdateDate && !(profile.lastUpdateDate->add(profile.autoUpdateDuration) < now)) return false;
    return !profile.url.empty();
}

void ProfilesAction::putProfile(const Profile& profile) {
    ref().holder(profilesProvider).put(profile);
    // The id is set after the profile is put, so it does not name a profile ahead of its entry. An
    // id that is already set stays as it is.
    auto& current = ref().holder(currentProfileIdProvider);
    if (!current.state()) current.setState(profile.id);
}

void ProfilesAction::setProfileAndAutoApply(const Profile& profile) {
    ref().holder(profilesProvider).put(profile);
    if (ref().read(currentProfileIdProvider) == profile.id) ref().holder(setupActionProvider).applyProfileDebounce();
}

QFuture<void> ProfilesAction::updateProfile(const Profile& profile, bool showLoading) {
    auto services = ref().read(servicesProvider);
    // Looked up before the updating flag is raised, so a failed lookup cannot leave the flag set.
    ProfileFiles& files = AppServices::need(services->profileFiles, "profile files");
    const std::string key = profile.updatingKey();
    if (showLoading) ref().holder(isUpdatingProvider(key)).setState(true);
    // A new URL is stored only with content that came from it: until the
    // download is validated the stored profile keeps its old URL.
    Profile stored = profile;
    // If the list holds URL A and the caller passes URL B, the list keeps A for now while the
    // download below is given B. A profile that is not in the list yet is stored with the URL it
    // came with.
    if (auto old = getProfile(ref().read(profilesProvider), profile.id)) stored.url = old->url;
    ref().holder(profilesProvider).put(stored);

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // Ends the update on every path below. The flag is cleared before the promise finishes, so
    // whoever waits on the future already sees it false, and the promise finishes even when the
    // notifier is gone.
    auto settle = [this, token = ref().mountToken(), key, promise](std::exception_ptr error) {
        if (token.mounted()) ref().holder(isUpdatingProvider(key)).setState(false);
        if (error) promise->setException(error);
        promise->finish();
    };
    QFuture<Profile> download;
    try {
        download = files.update(profile);
    } catch (...) {
        // A throw while starting the download becomes a failed future, so callers have one place
        // to look for download errors.
        settle(std::current_exception());
        return result;
    }
    download.then(QCoreApplication::instance(),
                  [this, token = ref().mountToken(), settle](QFuture<Profile> done) {
                      std::exception_ptr error;
                      try {
                          // Rethrows a download error, which skips the store and the apply below.
                          const Profile updated = done.result();
                          if (token.mounted()) {
                              ref().holder(profilesProvider).put(updated);
                              // The current id is read now and not before the download, because
                              // another profile may have become current meanwhile.
                              if (ref().read(currentProfileIdProvider) == updated.id)
                                  ref().holder(setupActionProvider).applyProfileDebounce(false, true);
                          }
                      } catch (...) {
                          error = std::current_exception();
                      }
                      settle(error);
                  });
    return result;
}

QFuture<void> ProfilesAction::autoUpdateProfiles() {
    auto pass = std::make_shared<AutoUpdatePass>();
    pass->profiles = ref().read(profilesProvider);
    pass->update = [this, token = ref().mountToken()](const Profile& profile) {
        // Once the notifier is gone the remaining due profiles are passed over with finished
        // futures, so the pass still ends and its promise is kept.
        if (!token.mounted()) return finished();
        return updateProfile(profile);
    };
    // The promise must be started and its future taken before next(), which can finish the pass
    // straight away.
    pass->promise.start();
    QFuture<void> result = pass->promise.future();
    pass->next();
    return result;
}

void ProfilesAction::showProfilesPage() {
    if (const auto& pop = ref().read(servicesProvider)->popToFirstRoute) pop();
    ref().holder(currentPageLabelProvider).toProfiles();
}

QFuture<void> ProfilesAction::addProfileFormURL(const QString& url) {
    ProfileFiles* files = &AppServices::need(ref().read(servicesProvider)->profileFiles, "profile files");
    showProfilesPage();
    const Profile profile = Profile::normal({}, url.toStdString());
    return globalState()
        .loadingRun<Profile>([files, profile] { return files->update(profile); },
                             ref().container(), LoadingTag::profiles, false,
                             AppLocalizations{}.addProfile().toStdString())
        .then(QCoreApplication::instance(), [this, token = ref().mountToken()](const std::optional<Profile>& added) {
            // An empty optional means that the run gave no profile, so nothing is stored.
            if (added && token.mounted()) putProfile(*added);
        });
}

QFuture<void> ProfilesAction::addProfileFormFile() {
    auto services = ref().read(servicesProvider);
    FilePicker* picker = &AppServices::need(services->picker, "file picker");
    ProfileFiles* files = &AppServices::need(services->profileFiles, "profile files");
    // The continuation itself returns a future, so unwrap() flattens the two levels; the caller's
    // future then covers the saving as well as the picking.
    return globalState()
        .safeRun<std::optional<PickedFile>>([picker] { return picker->pickerFile(); })
        .then(QCoreApplication::instance(),
              [this, token = ref().mountToken(), files](const std::optional<std::optional<PickedFile>>& picked) {
                  // The outer optional is the outcome of safeRun, the inner one the picker's
                  // answer. Either one empty ends the action quietly, without leaving the current
                  // page.
                  if (!token.mounted() || !picked || !*picked) return finished();
                  const PickedFile& file = **picked;
                  if (!file.bytes || file.bytes->isEmpty()) return finished();
                  showProfilesPage();
                  const Profile profile = Profile::normal(file.name.toStdString());
                  // The file refers into the continuation's argument, which does not outlive this
                  // call, so the run gets its own copy of the bytes.
                  const QByteArray bytes = *file.bytes;
                  return globalState()
                      .loadingRun<Profile>([files, profile, bytes] { return files->saveFile(profile, bytes); },
                                           ref().container(), LoadingTag::profiles, false,
                                           AppLocalizations{}.addProfile().toStdString())
                      .then(QCoreApplication::instance(), [this, token](const std::optional<Profile>& added) {
                          if (added && token.mounted()) putProfile(*added);
                      });
              })
        .unwrap();
}

QFuture<void> ProfilesAction::addProfileFormQrCode() {
    FilePicker* picker = &AppServices::need(ref().read(servicesProvider)->picker, "file picker");
    return globalState()
        .safeRun<std::optional<QString>>([picker] { return picker->pickerConfigQRCode(); })
        .then(QCoreApplication::instance(),
              [this, token = ref().mountToken()](const std::optional<std::optional<QString>>& url) {
                  if (!token.mounted() || !url || !*url) return finished();
                  // From here on it is an ordinary URL import, which also does the page change and
                  // shows the failures.
                  return addProfileFormURL(**url);
              })
        .unwrap();
}

QFuture<void> ProfilesAction::deleteProfile(std::int64_t id) {
    auto& profiles = ref().holder(profilesProvider);
    // The deletion starts before the current id is looked at, so the list read below no longer
    // holds this profile.
    QFuture<void> deletion = profiles.del(id);
    auto& current = ref().holder(currentProfileIdProvider);
    if (current.state() == id) {
        const auto& remaining = profiles.state();
        if (!remaining.empty()) {
            // With profiles 1, 2 and 3 and 2 being current, deleting 2 makes 1 current. Deleting a
            // profile that is not current leaves the id alone.
            current.setState(remaining.front().id);
        } else {
            // The last profile is gone, so no id is left to point to and the proxy is stopped.
            current.setState(std::nullopt);
            // Nobody awaits the stop: its error goes to the error sink.
            ref().holder(setupActionProvider).updateStatus(false).then([](QFuture<void> stopped) {
                try {
                    stopped.waitForFinished();
                } catch (...) {
                    ErrorSink::report(std::current_exception(), "ProfilesAction.deleteProfile");
                }
            });
        }
    }
    // Only a stored deletion loses the profile's content.
    return deletion.then(QCoreApplication::instance(), [this, token = ref().mountToken(), id] {
        // This continuation takes no future argument, so Qt skips it when the deletion failed and
        // passes the exception on to the caller. The returned future ends once the clean-up has
        // been started, not when it is done.
        if (token.mounted()) (void)clearEffect(id);
    });
}

// Works in two steps: delete the profile file, then ask the core to delete the provider folder.
// The lookup at the top makes the call fail before any file is touched when there is no core.
QFuture<void> ProfilesAction::clearEffect(std::int64_t id) {
    (void)AppServices::need(ref().read(servicesProvider)->core, "core");
    const QString profilePath = appPath().getProfilePath(id);
    const QString providersDir = appPath().getProvidersDirPath(id);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> result = promise->future();
    // A missing file is no error; the core is asked in every case.
    // The core is looked up again once the file is gone: the run (and its
    // core) may have ended meanwhile.
    safeDelete(profilePath, true).then(QCoreApplication::instance(), [this, token = ref().mountToken(), providersDir,
                                                                      promise](QFuture<void> deleted) {
        // A failed file deletion is kept here and does not stop the second step; it is raised when
        // that step has ended.
        std::exception_ptr error;
        try {
            deleted.waitForFinished();
        } catch (...) {
            error = std::current_exception();
        }
        QFuture<std::string> asked;
        try {
            // Thrown inside the try so that a missing notifier and a missing core take the same
            // way out.
            if (!token.mounted()) throw std::runtime_error("the profiles are gone");
            asked = AppServices::need(ref().read(servicesProvider)->core, "core").deleteFile(providersDir);
        } catch (...) {
            // The file error came first and wins over a failure to ask the core.
            if (!error) error = std::current_exception();
            promise->setException(error);
            promise->finish();
            return;
        }
        asked.then(QCoreApplication::instance(), [promise, error](QFuture<std::string> answer) {
            try {
                (void)answer.result();  // not looked at
            } catch (...) {
            }
            // Only the file error can fail the future here; an error in the core's answer was
            // swallowed above.
            if (error) promise->setException(error);
            promise->finish();
        });
    });
    return result;
}

void ProfilesAction::updateCurrentSelectedMap(const std::string& groupName, const std::string& proxyName) {
    auto& profiles = ref().holder(profilesProvider);
    const auto current = getProfile(profiles.state(), ref().read(currentProfileIdProvider));
    if (!current) return;
    // Picking the proxy that is already remembered writes nothing. With G mapped to A, a call with
    // G and A returns here, while G and B goes on to store a changed copy.
    if (auto it = current->selectedMap.find(groupName); it != current->selectedMap.end() && it->second == proxyName)
        return;
    Profile next = *current;
    next.selectedMap[groupName] = proxyName;
    profiles.put(next);
}

}  // namespace tessarin
