#pragma once

// The profile list with its integer order.

#include "database/database.h"
#include "database/profile_rows.h"

#include <QFuture>

#include <vector>

namespace tessarin {

class ProfilesDao final {
public:
    explicit ProfilesDao(Database& db) : db_(db) {}

    // By order (profiles without one last), then by id.
    [[nodiscard]] Query<std::vector<Profile>> query() const;

    // Stores the list with each profile's order = its position and deletes
    // every other profile (its links and groups go with it), in one batch.
    QFuture<void> setAll(std::vector<Profile> profiles);
    void setAllWithBatch(Batch& batch, std::vector<Profile> profiles) const;
    // Upserts the given rows; deletes nothing.
    QFuture<void> putAll(std::vector<ProfilesCompanion> rows);
    void putAllWithBatch(Batch& batch, std::vector<ProfilesCompanion> rows) const;

    // Table operations for single rows.
    QFuture<std::int64_t> put(const Profile& profile);
    // Deletes the profile; its links and proxy groups go with it.
    QFuture<int> remove(std::int64_t id);

    static std::vector<Profile> readAll(Connection& c);

private:
    Database& db_;
};

}  // namespace tessarin
