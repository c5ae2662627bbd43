#pragma once

// Profiles (one core configuration the user added), their subscription
// figures, unique labels and the link that ties a rule to a profile.

#include "enum/enums.h"
#include "models/date_time.h"
#include "models/ordered_map.h"
#include "models/record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

struct SubscriptionInfo {
    std::int64_t upload = 0;
    std::int64_t download = 0;
    std::int64_t total = 0;
    std::int64_t expire = 0;  // seconds since the epoch; 0: never
    TESSARIN_RECORD(SubscriptionInfo, TS_F(upload), TS_F(download), TS_F(total), TS_F(expire))

    // The figures of a "subscription-userinfo" header. Servers write this header
    // loosely, so a stray ";", blanks around "=", unknown keys or a malformed
    // number never fail an update: the figure concerned is just 0.
    [[nodiscard]] static SubscriptionInfo formHString(const std::optional<std::string_view>& header);
};

// A local date-time: read from any ISO-8601 text, written as local time
// without a zone designator.
struct LocalDateTimeCodec {
    static Json write(const std::optional<DateTime>& t) { return t ? Json(t->toLocal().toIso8601String()) : Json(nullptr); }
    static std::optional<DateTime> read(const Json& j) { return JsonCodec<DateTime>::read(j).toLocal(); }
};

struct Profile {
    std::int64_t id = 0;
    std::string label;
    std::optional<std::string> currentGroupName;
    std::string url;
    std::optional<DateTime> lastUpdateDate;  // local time
    Duration autoUpdateDuration{0};
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    std::map<std::string, std::string> selectedMap;
    OrderedSet<std::string> unfoldSet;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<std::int64_t> scriptId;
    std::optional<std::int64_t> order;
    TESSARIN_RECORD(Profile, TS_F(id).required(), TS_F(label), TS_F(currentGroupName), TS_F(url),
                    TS_F(lastUpdateDate).codec<LocalDateTimeCodec>(), TS_F(autoUpdateDuration).required(), TS_F(subscriptionInfo),
                    TS_F(autoUpdate), TS_F(selectedMap), TS_F(unfoldSet), TS_F(overwriteType), TS_F(scriptId),
                    TS_F(order))

    // A new profile with a fresh id, a daily automatic update and nothing else set.
    [[nodiscard]] static Profile normal(std::string label = {}, std::string url = {});

    [[nodiscard]] ProfileType type() const { return url.empty() ? ProfileType::file : ProfileType::url; }
    // The key of this profile's is-updating flag: "profile_<id>".
    [[nodiscard]] std::string updatingKey() const;
    // The trimmed label, or the decimal id when it is blank.
    [[nodiscard]] std::string realLabel() const;
};

// The first profile with that id, or nothing.
[[nodiscard]] std::optional<Profile> getProfile(const std::vector<Profile>& profiles,
                                                const std::optional<std::int64_t>& id);
// A copy of `profile` whose label clashes with no other profile of the list.
[[nodiscard]] Profile optimizeLabel(const std::vector<Profile>& profiles, const Profile& profile);
// The next label in the "(n)" series: "abc" -> "abc(1)", "abc(9)" -> "abc(10)".
[[nodiscard]] std::string getOverwriteLabel(std::string_view label);

struct ProfileRuleLink {
    std::optional<std::int64_t> profileId;  // absent for a global rule
    std::int64_t ruleId = 0;
    std::optional<RuleScene> scene;
    std::optional<std::string> order;
    TESSARIN_RECORD(ProfileRuleLink, TS_F(profileId), TS_F(ruleId), TS_F(scene), TS_F(order))

    // "<profileId>_<ruleId>_<scene>", absent parts left out.
    [[nodiscard]] std::string key() const;
};

}  // namespace tessarin
