/*
 * Declares the two shapes of a proxy group row, one for reading and one for writing. Nearly every
 * setting is nullable, since a group may leave it unset, and this has to survive a round trip. The
 * read shape therefore uses plain optionals, and the write shape wraps them once more to tell a
 * column that is not given from one set to NULL.
 */
#pragma once

// Row and write records of the proxy_groups table, and their conversions.

#include "database/converters.h"
#include "database/sql.h"
#include "database/table_ops.h"
#include "models/profile_config.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// Lists are already decoded here, but the type is still the stored text.
struct RawProxyGroup {
    std::int64_t id = 0;
    // A row without a profile is not found by the per-profile queries, because a comparison with
    // NULL doesn't match in SQL.
    std::optional<std::int64_t> profileId;
    std::string name;
    // Kept as text so that reading a row doesn't depend on the type being known; toProxyGroup()
    // parses it.
    std::string type;
    // No value means that the column was NULL, which differs from an empty list.
    std::optional<std::vector<std::string>> proxies;
    std::optional<std::vector<std::string>> use;
    std::optional<std::string> url;
    std::optional<std::int64_t> interval;
    std::optional<std::int64_t> timeout;
    std::optional<std::int64_t> maxFailedTimes;
    // Empty means not set, which must not be read as false; the same holds for the other flags.
    std::optional<bool> lazy;
    std::optional<bool> disableUDP;
    std::optional<std::string> filter;
    std::optional<std::string> excludeFilter;
    std::optional<std::string> excludeType;
    std::optional<std::string> expectedStatus;
    std::optional<bool> includeAll;
    std::optional<bool> includeAllProxies;
    std::optional<bool> includeAllProviders;
    std::optional<bool> hidden;
    std::optional<std::string> icon;
    // A text key, unlike the integer order of profiles. Rows sort by comparing the keys, so moving
    // a group to a new place takes a new key for that one row.
    std::optional<std::string> order;
    TESSARIN_RECORD(RawProxyGroup, TS_F(id), TS_F(profileId), TS_F(name), TS_F(type), TS_F(proxies), TS_F(use),
                    TS_F(url), TS_F(interval), TS_F(timeout), TS_F(maxFailedTimes), TS_F(lazy), TS_F(disableUDP),
                    TS_F(filter), TS_F(excludeFilter), TS_F(excludeType), TS_F(expectedStatus), TS_F(includeAll),
                    TS_F(includeAllProxies), TS_F(includeAllProviders), TS_F(hidden), TS_F(icon), TS_F(order))

    static constexpr const char* selectColumns =
        "id, profile_id, name, type, proxies, use, url, interval, timeout, max_failed_times, lazy, disable_u_d_p, "
        "filter, exclude_filter, exclude_type, expected_status, include_all, include_all_proxies, "
        "include_all_providers, hidden, icon, \"order\"";
    // Expects a result row with exactly the columns of selectColumns, in that order.
    static RawProxyGroup read(const Statement& st);
    // Reads the type leniently ("selector", "URLTest", ...); an unknown type fails.
    [[nodiscard]] ProxyGroup toProxyGroup() const;
};

// An empty outer optional means that the column is not given; where there is an inner one, its
// being empty means NULL.
struct ProxyGroupsCompanion {
    std::optional<std::int64_t> id;
    // Nullable, so toCompanion() fills the outer optional even when no profile is known.
    std::optional<std::optional<std::int64_t>> profileId;
    std::optional<std::string> name;
    // The type's text, not the enumeration, matching the text that RawProxyGroup reads.
    std::optional<std::string> type;
    std::optional<std::optional<std::string>> proxies;  // JSON text
    std::optional<std::optional<std::string>> use;      // JSON text
    std::optional<std::optional<std::string>> url;
    std::optional<std::optional<std::int64_t>> interval;
    std::optional<std::optional<std::int64_t>> timeout;
    std::optional<std::optional<std::int64_t>> maxFailedTimes;
    std::optional<std::optional<bool>> lazy;
    std::optional<std::optional<bool>> disableUDP;
    std::optional<std::optional<std::string>> filter;
    std::optional<std::optional<std::string>> excludeFilter;
    std::optional<std::optional<std::string>> excludeType;
    std::optional<std::optional<std::string>> expectedStatus;
    std::optional<std::optional<bool>> includeAll;
    std::optional<std::optional<bool>> includeAllProxies;
    std::optional<std::optional<bool>> includeAllProviders;
    std::optional<std::optional<bool>> hidden;
    std::optional<std::optional<std::string>> icon;
    std::optional<std::optional<std::string>> order;
    TESSARIN_RECORD(ProxyGroupsCompanion, TS_F(id), TS_F(profileId), TS_F(name), TS_F(type), TS_F(proxies),
                    TS_F(use), TS_F(url), TS_F(interval), TS_F(timeout), TS_F(maxFailedTimes), TS_F(lazy),
                    TS_F(disableUDP), TS_F(filter), TS_F(excludeFilter), TS_F(excludeType), TS_F(expectedStatus),
                    TS_F(includeAll), TS_F(includeAllProxies), TS_F(includeAllProviders), TS_F(hidden), TS_F(icon),
                    TS_F(order))

    static constexpr const char* tableName = "proxy_groups";
    static constexpr const char* keyColumn = "id";
    static constexpr Table table = Table::proxyGroups;
    // Lists the fields under their column names, which are not a plain respelling in each case:
    // disableUDP is stored as disable_u_d_p.
    std::vector<Column> columns() const;
};

// All twenty-two columns: the group's own profile id, else the given one;
// `order` replaces the group's own key when given.
[[nodiscard]] ProxyGroupsCompanion toCompanion(const ProxyGroup& group, std::optional<std::int64_t> profileId,
                                               const std::optional<std::string>& order = std::nullopt);

}  // namespace tessarin
