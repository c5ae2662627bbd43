/*
 * Keeps the groups of one profile, the one whose id is the holder's key, and counts them in a
 * second holder. Edits change a copy of the list and pass it to writeOptimistic with the matching
 * store call, while build() feeds the stored list.
 */
#include "providers/database/proxy_groups.h"

#include "database/icon_records_dao.h"
#include "database/proxy_groups_dao.h"

#include <algorithm>

namespace tessarin {

namespace {
ProxyGroupsDao& groupsDao() {
    return database().proxyGroupsDao();
}
}  // namespace

AsyncValue<std::vector<ProxyGroup>> ProxyGroups::build() {
    feed(groupsDao().query(profileId()));
    return {};
}

bool ProxyGroups::put(const ProxyGroup& group) {
    auto next = list();
    auto same = std::find_if(next.begin(), next.end(), [&](const ProxyGroup& g) { return g.id == group.id; });
    // The group's own entry is left out, so saving it under an unchanged name is accepted.
    const bool nameTaken = std::any_of(next.begin(), next.end(), [&](const ProxyGroup& g) {
        return g.id != group.id && g.name == group.name;
    });
    if (nameTaken) return false;

    if (group.icon && !group.icon->empty()) {
        // The icon is recorded by a write of its own, and its failure changes nothing in the group
        // list.
        followWrite(ref(), database().iconRecordsDao().put(*group.icon), [] {});
    }
    if (same != next.end()) *same = group;
    else next.push_back(group);
    // The store renames the group's references in the transaction that
    // writes it, so a failed write leaves no half-renamed profile.
    const auto owner = group.profileId.value_or(profileId());
    // A group that carries no profile id is stored under the holder's key.
    writeOptimistic<std::int64_t>(std::move(next), [owner, group] { return groupsDao().put(owner, group); });
    return true;
}

void ProxyGroups::del(std::int64_t id) {
    auto next = list();
    std::erase_if(next, [&](const ProxyGroup& g) { return g.id == id; });
    const auto owner = profileId();
    writeOptimistic<int>(std::move(next), [owner, id] { return groupsDao().remove(owner, id); });
}

QFuture<void> ProxyGroups::writeOrder(const std::string& key, const ProxyGroup& group) {
    return discardResult(groupsDao().order(profileId(), key, group));
}

AsyncValue<std::int64_t> ProxyGroupsCount::build() {
    feed(groupsDao().count(ref().key<std::int64_t>()));
    return {};
}

}  // namespace tessarin
