/*
 * Shows profile edits before the database has stored them. The stream holder feeds the query's
 * results, and the list holder takes over each one that carries a list. An edit copies the state,
 * alters the copy and passes it to change() with a function that starts the write. The stored list
 * is read again here only after a failed write.
 */
#include "providers/database/profiles.h"

#include "database/profile_rows.h"
#include "database/profiles_dao.h"


#include <algorithm>
#include <memory>

namespace tessarin {

namespace {
ProfilesDao& profilesDao() {
    return database().profilesDao();
}
}  // namespace

AsyncValue<std::vector<Profile>> ProfilesStream::build() {
    feed(profilesDao().query());
    return {};
}

std::vector<Profile> Profiles::build() {
    // Listening keeps the stream alive for as long as this holder lives.
    ref().listen(profilesStreamProvider, [this](const auto&, const AsyncValue<std::vector<Profile>>& next) {
        // A value without a list, such as one still loading, leaves the shown profiles as they
        // are.
        if (next.value()) setState(*next.value());
    });
    return ref().read(profilesStreamProvider).valueOr({});
}

template <typename W>
void Profiles::change(std::vector<Profile> next, const std::function<QFuture<W>()>& startWrite) {
    setState(std::move(next));
    // A failed write shows the store as it is now, never an older copy that
    // would hide writes that succeeded since.
    followWrite(ref(), startWrite(), [this] {
        // The token is taken when the write has failed, since the holder can go away while the
        // list is being read.
        const MountToken token = ref().mountToken();
        database().get(profilesDao().query()).then(QCoreApplication::instance(), [this, token](QFuture<std::vector<Profile>> done) {
            if (!token.mounted()) return;
            try {
                // result() rethrows what made the read fail; the shown list then stays and the
                // error is reported.
                setState(done.result());
            } catch (...) {
                ErrorSink::report(std::current_exception(), "database read");
            }
        });
    });
}

void Profiles::put(Profile profile) {
    auto next = state();
    // The label is settled against the list before the edit, and the same adjusted profile is then
    // both shown and written.
    profile = optimizeLabel(next, profile);
    auto same = std::find_if(next.begin(), next.end(), [&](const Profile& p) { return p.id == profile.id; });
    if (same != next.end()) *same = profile;
    else next.insert(next.begin(), profile);
    change<std::int64_t>(std::move(next), [profile] { return profilesDao().put(profile); });
}

QFuture<void> Profiles::del(std::int64_t id) {
    auto next = state();
    std::erase_if(next, [id](const Profile& p) { return p.id == id; });
    // The list is moved out of next, so this function can serve one start only.
    return startTellingOutcome<int>([&](const auto& start) { change<int>(std::move(next), start); },
                                    [id] { return profilesDao().remove(id); });
}

void Profiles::reorder(std::vector<Profile> profiles) {
    std::vector<ProfilesCompanion> rows;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        // Rows are built only for moved profiles: orders 0, 1, 2 shown as 0, 2, 1 give two rows,
        // for positions 1 and 2.
        if (profiles[i].order != index) rows.push_back(toCompanion(profiles[i], index));
    }
    change<void>(std::move(profiles), [rows = std::move(rows)] { return profilesDao().putAll(rows); });
}

void Profiles::updateProfile(std::int64_t id, const std::function<Profile(const Profile&)>& update) {
    auto next = state();
    auto it = std::find_if(next.begin(), next.end(), [id](const Profile& p) { return p.id == id; });
    if (it == next.end()) return;
    *it = update(*it);
    // Moving the vector keeps its elements in place, so the iterator still reaches the edited
    // profile whichever argument is evaluated first.
    change<std::int64_t>(std::move(next), [profile = *it] { return profilesDao().put(profile); });
}

void Profiles::setAndReorder(std::vector<Profile> profiles) {
    // Copied before the move below, because both the state and the write need the whole list.
    auto stored = profiles;
    change<void>(std::move(profiles), [stored = std::move(stored)] { return profilesDao().setAll(stored); });
}

}  // namespace tessarin
