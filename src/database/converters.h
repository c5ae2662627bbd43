#pragma once

// Column converters: lists, sets, maps and the subscription figures are
// stored as compact JSON text; points in time as whole epoch seconds.

#include "models/date_time.h"
#include "models/ordered_map.h"
#include "models/profile.h"
#include "models/record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

struct StringMapConverter {
    static std::string toSql(const std::map<std::string, std::string>& map);
    // Requires an object whose values are all texts.
    static std::map<std::string, std::string> fromSql(const std::string& text);
};

struct StringListConverter {
    static std::string toSql(const std::vector<std::string>& list);
    // Any array; items that are not texts are kept as their JSON text.
    static std::vector<std::string> fromSql(const std::string& text);
};

struct StringSetConverter {
    static std::string toSql(const OrderedSet<std::string>& set);
    static OrderedSet<std::string> fromSql(const std::string& text);
};

struct SubscriptionInfoConverter {
    static std::string toSql(const SubscriptionInfo& info);
    static SubscriptionInfo fromSql(const std::string& text);
};

// Whole seconds since the epoch, fractions dropped; read back in local time.
std::int64_t toEpochSeconds(const DateTime& time);
DateTime fromEpochSeconds(std::int64_t seconds);

// JSON form of a row's date-time: milliseconds since the epoch.
struct EpochMillisCodec {
    static Json write(const DateTime& t) { return t.millisecondsSinceEpoch(); }
    static DateTime read(const Json& j) { return DateTime::fromMillisecondsSinceEpoch(JsonCodec<std::int64_t>::read(j)); }
};
struct OptionalEpochMillisCodec {
    static Json write(const std::optional<DateTime>& t) { return t ? Json(t->millisecondsSinceEpoch()) : Json(nullptr); }
    static std::optional<DateTime> read(const Json& j) {
        if (j.is_null()) return std::nullopt;
        return EpochMillisCodec::read(j);
    }
};

}  // namespace tessarin
