#pragma once

// The custom proxy groups of each profile, ordered by their fractional keys.

#include "database/database.h"
#include "database/proxy_group_rows.h"

#include <QFuture>

#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class ProxyGroupsDao final {
public:
    explicit ProxyGroupsDao(Database& db) : db_(db) {}

    // The profile's groups by key, groups without a key last.
    [[nodiscard]] Query<std::vector<ProxyGroup>> query(std::int64_t profileId) const;
    [[nodiscard]] Query<std::int64_t> count(std::int64_t profileId) const;

    // Rewrites the group's row with the new key; the result is its row id.
    QFuture<std::int64_t> order(std::int64_t profileId, std::string key, ProxyGroup group);

    // Stores a group of the profile in one transaction. A group whose name
    // changes (or a new one) is refused when another group of the profile
    // already has that name; a renamed group takes its references along (the
    // profile's custom rules targeting it and the member lists of its other
    // groups). A group without a key is placed after the profile's last group.
    QFuture<std::int64_t> put(std::int64_t profileId, ProxyGroup group);
    // Deletes the profile's group with that id (never one of another
    // profile, never another group of the same name).
    QFuture<int> remove(std::int64_t profileId, std::int64_t id);

    // Replaces oldName by newName in the member lists of the profile's groups
    // (whole members only). Tells no watcher: the group write that follows does.
    QFuture<int> renameProxies(std::int64_t profileId, std::string newName, std::string oldName);

    // Adds to the batch: delete the profile's groups (every group when no
    // profile is given), then insert the given ones with fresh keys in list order.
    void setAllWithBatch(std::optional<std::int64_t> profileId, Batch& batch, std::vector<ProxyGroup> groups) const;

    static std::vector<ProxyGroup> readAll(Connection& c, std::int64_t profileId);
    // The number of groups whose member list changed.
    static int renameProxies(Connection& c, std::int64_t profileId, const std::string& newName,
                             const std::string& oldName);

private:
    Database& db_;
};

}  // namespace tessarin
