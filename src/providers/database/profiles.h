#pragma once

// The profile list: the stream of stored profiles and the holder the rest of
// the application reads and writes them through.

#include "models/profile.h"
#include "providers/database/database_list.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace tessarin {

class ProfilesStream final : public DatabaseValue<std::vector<Profile>> {
public:
    AsyncValue<std::vector<Profile>> build() override;
};

// The latest stored list (empty until there is one), changed optimistically.
class Profiles final : public Notifier<std::vector<Profile>> {
public:
    std::vector<Profile> build() override;
    [[nodiscard]] bool updateShouldNotify(const std::vector<Profile>& previous,
                                          const std::vector<Profile>& next) const override {
        return previous != next;
    }

    // Gives the profile a label no other profile has; replaces the profile
    // with its id in place, or puts it first.
    void put(Profile profile);
    // Gone from the list at once; the future finishes once the row deletion
    // is stored, and fails (the list read again) when it could not be.
    QFuture<void> del(std::int64_t id);
    // Shows the list as given; stores the positions that changed.
    void reorder(std::vector<Profile> profiles);
    void updateProfile(std::int64_t id, const std::function<Profile(const Profile&)>& update);
    // Shows the list as given; stores it with order = position and deletes the rest.
    void setAndReorder(std::vector<Profile> profiles);

private:
    template <typename W>
    void change(std::vector<Profile> next, const std::function<QFuture<W>()>& startWrite);
};

inline constexpr Provider<ProfilesStream> profilesStreamProvider{"profilesStreamProvider", Lifetime::autoDispose};
inline constexpr Provider<Profiles> profilesProvider{"profilesProvider", Lifetime::keepAlive};

}  // namespace tessarin
