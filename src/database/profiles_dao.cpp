/*
 * Reads and writes the profile list. Reads decode rows through RawProfile, and writes turn
 * profiles into companions that are stored directly or queued in a batch. The WithBatch forms only
 * queue work, so a caller can join them with other changes before running the batch.
 */
#include "database/profiles_dao.h"

namespace tessarin {

std::vector<Profile> ProfilesDao::readAll(Connection& c) {
    // SQLite sorts NULL first in ascending order; sorting by the IS NULL test beforehand puts 0
    // (has an order) ahead of 1 (has none). The id settles ties.
    Statement& st = c.prepare(std::string("SELECT ") + RawProfile::selectColumns +
                              " FROM profiles ORDER BY \"order\" IS NULL, \"order\" ASC, id ASC");
    std::vector<Profile> out;
    while (st.step()) out.push_back(RawProfile::read(st).toProfile());
    st.reset();
    return out;
}

Query<std::vector<Profile>> ProfilesDao::query() const { return {Table::profiles, &ProfilesDao::readAll}; }

void ProfilesDao::setAllWithBatch(Batch& batch, std::vector<Profile> profiles) const {
    std::vector<ProfilesCompanion> rows;
    std::vector<std::int64_t> ids;
    rows.reserve(profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // The position wins over the stored order: profiles with the orders 7, none and 3 are
        // written as 0, 1 and 2.
        rows.push_back(toCompanion(profiles[i], static_cast<std::int64_t>(i)));
        ids.push_back(profiles[i].id);
    }
    setAllRows(batch, std::move(rows), inList("id", ids, true));
}

QFuture<void> ProfilesDao::setAll(std::vector<Profile> profiles) {
    Batch batch;
    setAllWithBatch(batch, std::move(profiles));
    return db_.runBatch(std::move(batch));
}

void ProfilesDao::putAllWithBatch(Batch& batch, std::vector<ProfilesCompanion> rows) const {
    batch.add(Table::profiles, [rows = std::move(rows)](Connection& c) {
        for (const auto& row : rows) upsertRow(c, row);
    });
}

QFuture<void> ProfilesDao::putAll(std::vector<ProfilesCompanion> rows) {
    Batch batch;
    putAllWithBatch(batch, std::move(rows));
    return db_.runBatch(std::move(batch));
}

QFuture<std::int64_t> ProfilesDao::put(const Profile& profile) { return putRow(db_, toCompanion(profile)); }

QFuture<int> ProfilesDao::remove(std::int64_t id) {
    return removeRows<ProfilesCompanion>(db_, Where{"id = ?", {id}});
}

}  // namespace tessarin
