#pragma once

// A profile's custom proxy groups as state, and their number.

#include "models/profile_config.h"
#include "providers/database/database_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessarin {

class ProxyGroups final : public OrderedDatabaseList<ProxyGroup> {
public:
    AsyncValue<std::vector<ProxyGroup>> build() override;

    // False, changing nothing, when the group's name (new, or changed by an
    // edit) belongs to another group of the profile. A renamed group's
    // references move with it in the same transaction as the group write.
    [[nodiscard]] bool put(const ProxyGroup& group);
    // Removes the group by its id: a name being edited cannot pick another.
    void del(std::int64_t id);

protected:
    QFuture<void> writeOrder(const std::string& key, const ProxyGroup& group) override;

private:
    [[nodiscard]] std::int64_t profileId() const { return ref().key<std::int64_t>(); }
};

class ProxyGroupsCount final : public DatabaseValue<std::int64_t> {
public:
    AsyncValue<std::int64_t> build() override;
};

inline constexpr ProviderFamily<ProxyGroups, std::int64_t> proxyGroupsProvider{"proxyGroupsProvider",
                                                                                 Lifetime::autoDispose};
inline constexpr ProviderFamily<ProxyGroupsCount, std::int64_t> proxyGroupsCountProvider{
    "proxyGroupsCountProvider", Lifetime::autoDispose};

}  // namespace tessarin
