#pragma once

// Adding, updating, storing and deleting profiles, and the per-profile view
// choices (the proxy selected in a group).

#include "models/date_time.h"
#include "models/profile.h"
#include "providers/container/state_container.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <string>
#include <variant>

namespace tessarin {

class ProfilesAction final : public Notifier<std::monostate> {
public:
    std::monostate build() override { return {}; }

    // Stores the profile; with no current profile it becomes current (the
    // change of the current id sets it up, not this call).
    void putProfile(const Profile& profile);
    // Stores the profile; re-applies when it is the current one.
    void setProfileAndAutoApply(const Profile& profile);
    // Stores the profile as given (a changed URL only once its download is
    // validated), downloads its URL and stores the result. The updating flag
    // is always false afterwards; a failure is raised after that and leaves
    // the stored file and URL as they were.
    QFuture<void> updateProfile(const Profile& profile, bool showLoading = false);
    // Updates every due profile, one at a time; a failure is logged and the
    // pass goes on. Never fails.
    QFuture<void> autoUpdateProfiles();
    // Adds a profile downloaded from the URL; failures are shown in a
    // message titled "Add Profile".
    QFuture<void> addProfileFormURL(const QString& url);
    // Adds a profile from a file the user picks.
    QFuture<void> addProfileFormFile();
    // Adds a profile from the URL in a QR code of an image the user picks.
    QFuture<void> addProfileFormQrCode();
    // Takes the profile off the list at once and fixes the current profile.
    // Its file and provider folder are deleted only once the row deletion is
    // stored; a deletion that fails (and is rolled back) deletes nothing and
    // fails the future.
    QFuture<void> deleteProfile(std::int64_t id);
    // Deletes the profile's file and has the core delete its provider folder.
    QFuture<void> clearEffect(std::int64_t id);
    // Remembers the proxy selected in a group of the current profile.
    void updateCurrentSelectedMap(const std::string& groupName, const std::string& proxyName);

    // Whether the automatic update takes the profile at `now`.
    [[nodiscard]] static bool isDue(const Profile& profile, const DateTime& now);

private:
    // Back to the first route, on the profiles page.
    void showProfilesPage();
};

inline constexpr Provider<ProfilesAction> profilesActionProvider{"profilesActionProvider", Lifetime::keepAlive};

}  // namespace tessarin
