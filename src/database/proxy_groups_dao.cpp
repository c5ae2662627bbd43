/*
 * Reads, stores, orders and renames the proxy groups of a profile. Groups refer to one another by
 * name, and custom rules target them by name too, so put() rewrites those references in the same
 * write that changes a name. Order rests on text keys: order() stores a given key, put() makes one
 * after the last group when none is set, and setAllWithBatch() makes a fresh series.
 */
#include "database/proxy_groups_dao.h"

#include "common/indexing.h"
#include "database/rules_dao.h"

namespace tessarin {

std::vector<ProxyGroup> ProxyGroupsDao::readAll(Connection& c, std::int64_t profileId) {
    // The IS NULL test gives 0 for rows with a key and 1 for those without, which puts the latter
    // last. The rowid settles equal or missing keys.
    Statement& st = c.prepare(std::string("SELECT ") + RawProxyGroup::selectColumns +
                              " FROM proxy_groups WHERE profile_id = ? ORDER BY \"order\" IS NULL, \"order\" ASC, "
                              "rowid ASC");
    st.bind(1, profileId);
    std::vector<ProxyGroup> out;
    while (st.step()) out.push_back(RawProxyGroup::read(st).toProxyGroup());
    st.reset();
    return out;
}

Query<std::vector<ProxyGroup>> ProxyGroupsDao::query(std::int64_t profileId) const {
    return {Table::proxyGroups, [profileId](Connection& c) { return readAll(c, profileId); }};
}

// COUNT yields an integer, so the variant is read as one; the 0 covers a query that gives no
// value.
Query<std::int64_t> ProxyGroupsDao::count(std::int64_t profileId) const {
    return {Table::proxyGroups, [profileId](Connection& c) {
                auto v = c.scalar("SELECT COUNT(*) FROM proxy_groups WHERE profile_id = ?", {profileId});
                return v ? std::get<std::int64_t>(*v) : std::int64_t(0);
            }};
}

// Writes the whole row, not just the key, so the other fields of the passed group replace the
// stored ones. The profileId counts only when the group has none of its own.
QFuture<std::int64_t> ProxyGroupsDao::order(std::int64_t profileId, std::string key, ProxyGroup group) {
    return db_.write(Table::proxyGroups, [profileId, key = std::move(key), group = std::move(group)](Connection& c) {
        return upsertRow(c, toCompanion(group, profileId, key));
    });
}

int ProxyGroupsDao::renameProxies(Connection& c, std::int64_t profileId, const std::string& newName,
                                  const std::string& oldName) {
    // Members are compared as decoded JSON texts, so names holding quotes or
    // backslashes match, and a name never matches inside another one.
    std::vector<std::pair<std::int64_t, std::string>> changed;
    {
        // Rows with NULL have no list to decode and are left out.
        Statement& st = c.prepare("SELECT id, proxies FROM proxy_groups WHERE profile_id = ? AND proxies IS NOT NULL");
        st.bind(1, profileId);
        while (st.step()) {
            auto members = StringListConverter::fromSql(st.text(1));
            bool hit = false;
            for (auto& member : members) {
                // Repeated members are replaced too: renaming A to C turns [A, B, A] into [C, B,
                // C], and the row still counts once.
                if (member == oldName) {
                    member = newName;
                    hit = true;
                }
            }
            if (hit) changed.emplace_back(st.int64(0), StringListConverter::toSql(members));
        }
        st.reset();
    }
    // The updates wait until the select is finished and reset, because changing a table while a
    // select on it is still stepping can affect which rows that select returns.
    for (const auto& [id, proxies] : changed) {
        c.execute("UPDATE proxy_groups SET proxies = ? WHERE id = ?", {proxies, id});
    }
    return static_cast<int>(changed.size());
}

QFuture<int> ProxyGroupsDao::renameProxies(std::int64_t profileId, std::string newName, std::string oldName) {
    // Runs the static overload in a write of its own. put() calls that overload directly, to stay
    // on the connection of its running write.
    return db_.writeSilently([profileId, newName = std::move(newName), oldName = std::move(oldName)](Connection& c) {
        return renameProxies(c, profileId, newName, oldName);
    });
}

QFuture<std::int64_t> ProxyGroupsDao::put(std::int64_t profileId, ProxyGroup group) {
    // Both tables are named because a rename also changes rules. The lambda is mutable since it
    // may fill in the group's key.
    return db_.write({Table::proxyGroups, Table::rules}, [profileId, group = std::move(group)](Connection& c) mutable {
        // The same choice that toCompanion() makes below, so the name check, the renames and the
        // new key concern the profile the row is stored under.
        const std::int64_t owner = group.profileId.value_or(profileId);
        std::optional<std::string> storedName;
        if (auto v = c.scalar("SELECT name FROM proxy_groups WHERE id = ?", {group.id})) {
            if (auto* name = std::get_if<std::string>(&*v)) storedName = *name;
        }
        const bool isNew = !storedName.has_value();
        // An unchanged name skips the check. The condition on the id keeps the group's own row out
        // of the count, and the check stands before the first write, so a refusal has changed
        // nothing.
        if (isNew || *storedName != group.name) {
            auto taken = c.scalar("SELECT COUNT(*) FROM proxy_groups WHERE profile_id = ? AND name = ? AND id <> ?",
                                  {owner, group.name, group.id});
            if (taken && std::get<std::int64_t>(*taken) > 0) {
                throw DatabaseError("a proxy group named \"" + group.name + "\" already exists in this profile");
            }
        }
        // This may also touch the stored member list of the group itself, but the upsert at the
        // end writes the list of the passed group over it.
        if (!isNew && *storedName != group.name) {
            RulesDao::renameCustomRuleTarget(c, owner, group.name, *storedName);
            renameProxies(c, owner, group.name, *storedName);
        }
        if (!group.order) {
            // MAX over no rows gives NULL, which leaves lastKey empty, so the first group gets a
            // key with no bound on either side. The group's own row is left out.
            auto last = c.scalar("SELECT MAX(\"order\") FROM proxy_groups WHERE profile_id = ? AND id <> ?",
                                 {owner, group.id});
            std::optional<std::string> lastKey;
            if (last) {
                if (auto* key = std::get_if<std::string>(&*last)) lastKey = *key;
            }
            try {
                group.order = Indexing::generateKeyBetween(lastKey, std::nullopt);
            } catch (const std::exception&) {
                // A damaged stored key: without a key the group still shows last.
            }
        }
        return upsertRow(c, toCompanion(group, profileId));
    });
}

QFuture<int> ProxyGroupsDao::remove(std::int64_t profileId, std::int64_t id) {
    return removeRows<ProxyGroupsCompanion>(db_, Where{"profile_id = ? AND id = ?", {profileId, id}});
}

void ProxyGroupsDao::setAllWithBatch(std::optional<std::int64_t> profileId, Batch& batch,
                                     std::vector<ProxyGroup> groups) const {
    batch.add(Table::proxyGroups, [profileId, groups = std::move(groups)](Connection& c) {
        // The callback needs one key for each group. For an empty list there are no keys and no
        // inserts, and just the delete takes effect.
        const auto keys = Indexing::generateNKeysBetween(static_cast<int>(groups.size()));
        if (profileId) c.execute("DELETE FROM proxy_groups WHERE profile_id = ?", {*profileId});
        else c.execute("DELETE FROM proxy_groups WHERE 1");
        // The fresh key replaces the one in the group. Without a profileId, a row keeps the
        // group's own profile, or NULL if it has none.
        for (std::size_t i = 0; i < groups.size(); ++i) upsertRow(c, toCompanion(groups[i], profileId, keys[i]));
    });
}

}  // namespace tessarin
