/*
 * Declares two shapes of one profile row: RawProfile holds decoded values as read, and
 * ProfilesCompanion holds what a write sends. They are separate because a write must tell a column
 * that is not given from one that is set to NULL, which a row that was read has no need for.
 */
#pragma once

// Row and write records of the profiles table, and their conversions.

#include "database/converters.h"
#include "database/sql.h"
#include "database/table_ops.h"
#include "models/profile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

struct RawProfile {
    std::int64_t id = 0;
    std::string label;
    std::optional<std::string> currentGroupName;
    std::string url;
    // The table keeps seconds, while the record codec named below works in milliseconds, so the
    // two forms must not be mixed.
    std::optional<DateTime> lastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<std::int64_t> scriptId;
    // A plain count of milliseconds; toProfile() wraps it in a chrono duration.
    std::int64_t autoUpdateDurationMillis = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    std::map<std::string, std::string> selectedMap;
    OrderedSet<std::string> unfoldSet;
    // Empty for a profile without a place in the list; the list query sorts such profiles last.
    std::optional<std::int64_t> order;
    TESSARIN_RECORD(RawProfile, TS_F(id), TS_F(label), TS_F(currentGroupName), TS_F(url),
                    TS_F(lastUpdateDate).codec<OptionalEpochMillisCodec>(), TS_F(overwriteType), TS_F(scriptId),
                    TS_F(autoUpdateDurationMillis), TS_F(subscriptionInfo), TS_F(autoUpdate), TS_F(selectedMap),
                    TS_F(unfoldSet), TS_F(order))

    static constexpr const char* selectColumns =
        "id, label, current_group_name, url, last_update_date, overwrite_type, script_id, "
        "auto_update_duration_millis, subscription_info, auto_update, selected_map, unfold_set, \"order\"";
    // The columns of selectColumns, from a result row.
    static RawProfile read(const Statement& st);
    // Copies the fields into the model; the auto-update interval is the one that changes its type
    // on the way.
    [[nodiscard]] Profile toProfile() const;
};

// Columns hold their SQL form (seconds, JSON text, enumeration names).
struct ProfilesCompanion {
    // In this record an empty optional means that the column is not given.
    std::optional<std::int64_t> id;
    std::optional<std::string> label;
    // Nested optionals mark nullable columns: an empty outer one means not given, and a filled
    // outer one with an empty inner one means NULL.
    std::optional<std::optional<std::string>> currentGroupName;
    std::optional<std::string> url;
    // Seconds since the epoch, already converted from the model's date.
    std::optional<std::optional<std::int64_t>> lastUpdateDate;
    std::optional<OverwriteType> overwriteType;
    std::optional<std::optional<std::int64_t>> scriptId;
    std::optional<std::int64_t> autoUpdateDurationMillis;
    std::optional<std::optional<std::string>> subscriptionInfo;
    std::optional<bool> autoUpdate;
    std::optional<std::string> selectedMap;
    std::optional<std::string> unfoldSet;
    std::optional<std::optional<std::int64_t>> order;
    TESSARIN_RECORD(ProfilesCompanion, TS_F(id), TS_F(label), TS_F(currentGroupName), TS_F(url),
                    TS_F(lastUpdateDate), TS_F(overwriteType), TS_F(scriptId), TS_F(autoUpdateDurationMillis),
                    TS_F(subscriptionInfo), TS_F(autoUpdate), TS_F(selectedMap), TS_F(unfoldSet), TS_F(order))

    static constexpr const char* tableName = "profiles";
    static constexpr const char* keyColumn = "id";
    static constexpr Table table = Table::profiles;
    // Pairs the fields with their column names; a new field needs an entry there as well as in the
    // record list above.
    std::vector<Column> columns() const;
};

// All thirteen columns; `order` replaces the profile's own when given.
[[nodiscard]] ProfilesCompanion toCompanion(const Profile& profile, std::optional<std::int64_t> order = std::nullopt);

}  // namespace tessarin
