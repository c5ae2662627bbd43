#pragma once

// What the proxy core reports: delay results, providers, the proxy list,
// groups as the views show them, log lines, traffic samples and tracked
// connections, with the filters of the log and connection pages. None of
// these falls back to a default on a broken value: callers decide.

#include "enum/enums.h"
#include "models/date_time.h"
#include "models/ordered_map.h"
#include "models/profile.h"
#include "models/profile_config.h"
#include "models/proxy_members.h"
#include "models/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

struct Delay {
    std::string name;
    std::string url;
    std::optional<std::int64_t> value;  // milliseconds; negative: the test failed
    TESSARIN_RECORD(Delay, TS_F(name).required(), TS_F(url).required(), TS_F(value))
};

// The core's subscription figures use capitalised keys; written back in
// SubscriptionInfo's own lowercase form.
struct CoreSubscriptionInfoCodec {
    static Json write(const std::optional<SubscriptionInfo>& info) { return toJson(info); }
    static std::optional<SubscriptionInfo> read(const Json& j);
};

struct ExternalProvider {
    std::string name;
    std::string type;
    std::optional<std::string> path;
    std::int64_t count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    std::string vehicleType;
    DateTime updateAt;
    TESSARIN_RECORD(ExternalProvider, TS_F(name).required(), TS_F(type).required(), TS_F(path),
                    TS_F(count).required(),
                    TS_F(subscriptionInfo).key("subscription-info").codec<CoreSubscriptionInfoCodec>(),
                    TS_F(vehicleType).key("vehicle-type").required(), TS_F(updateAt).key("update-at").required())

    // "provider_<name>": the key of the provider's being-updated mark.
    [[nodiscard]] std::string updatingKey() const { return "provider_" + name; }
};

// The core's proxy list prepared for grouping.
struct ProxiesData {
    OrderedMap<Json> proxies;  // proxy or group name to its object
    std::vector<std::string> all;  // names in the order groups are offered
    TESSARIN_RECORD(ProxiesData, TS_F(proxies), TS_F(all))

    // From the "getProxies" answer (an empty answer is an empty map).
    [[nodiscard]] static ProxiesData fromRaw(Json raw);
};

// Group types as the core names them ("Selector", "URLTest") or as texts.
struct LenientGroupTypeCodec {
    static Json write(GroupType t) { return std::string(enumText(t)); }
    static GroupType read(const Json& j);
};

struct Group {
    GroupType type = GroupType::Selector;
    ProxyMembers all;
    std::optional<std::string> now;
    std::optional<bool> hidden;
    std::optional<std::string> testUrl;
    std::string icon;
    std::string name;
    TESSARIN_RECORD_FIELDS(Group, TS_F(type).required().codec<LenientGroupTypeCodec>(), TS_F(all), TS_F(now),
                           TS_F(hidden), TS_F(testUrl), TS_F(icon), TS_F(name).required())
    // The members last: a choice changes only `now`, and a subscriber that
    // compared a group of 100,000 members first spent milliseconds on it.
    bool operator==(const Group& o) const {
        return type == o.type && now == o.now && name == o.name && hidden == o.hidden && testUrl == o.testUrl &&
               icon == o.icon && all == o.all;
    }

    // The member to show as selected, given the user's choice for this group.
    [[nodiscard]] std::string getCurrentSelectedName(const std::string& selected) const;
};

// The first group with that name.
[[nodiscard]] const Group* getGroup(const std::vector<Group>& groups, const std::string& name);

// The sort key of one proxy in delay order: measured ones by speed, then
// untested ones (0), then failed ones (negative); groups before proxies on a tie.
struct DelayState {
    std::int64_t delay = 0;
    bool group = false;
    TESSARIN_RECORD(DelayState, TS_F(delay), TS_F(group))

    [[nodiscard]] int compareTo(const DelayState& other) const;
};

// Written as it is, never read: whatever the input holds there (a text, a
// number, an object) the decoder stamps its own time.
struct StampNotRead {
    static Json write(const std::string& stamp) { return stamp; }
    static std::string read(const Json&) { return {}; }
};

struct Log {
    LogLevel logLevel = LogLevel::info;
    std::string payload;
    std::string dateTime;  // stamped on decode, never read from the input
    TESSARIN_RECORD(Log, TS_F(logLevel).key("LogLevel"), TS_F(payload).key("Payload"),
                    TS_F(dateTime).codec<StampNotRead>())

    static void afterJsonRead(Log& log, const Json& json);
    // An application line of level info, stamped now.
    [[nodiscard]] static Log app(std::string message);
    // The current local time as "2025-01-31 18:05:09".
    [[nodiscard]] static std::string timeStamp();
};

struct Traffic {
    double up = 0;
    double down = 0;
    TESSARIN_RECORD(Traffic, TS_F(up), TS_F(down))

    // "1.5KB ↑ 20MB ↓"
    [[nodiscard]] std::string desc() const;
};

struct Metadata {
    std::int64_t uid = 0;
    std::string network;
    std::string sourceIP;
    std::string sourcePort;
    std::string destinationIP;
    std::string destinationPort;
    std::string host;
    std::optional<DnsMode> dnsMode;
    std::string process;
    std::string processPath;
    std::string remoteDestination;
    std::vector<std::string> sourceGeoIP;
    std::vector<std::string> destinationGeoIP;
    std::string destinationIPASN;
    std::string sourceIPASN;
    std::string specialRules;
    std::string specialProxy;
    TESSARIN_RECORD(Metadata, TS_F(uid), TS_F(network), TS_F(sourceIP), TS_F(sourcePort), TS_F(destinationIP),
                    TS_F(destinationPort), TS_F(host), TS_F(dnsMode), TS_F(process), TS_F(processPath),
                    TS_F(remoteDestination), TS_F(sourceGeoIP), TS_F(destinationGeoIP), TS_F(destinationIPASN),
                    TS_F(sourceIPASN), TS_F(specialRules), TS_F(specialProxy))
};

struct TrackerInfo {
    std::string id;
    std::int64_t upload = 0;
    std::int64_t download = 0;
    DateTime start;
    Metadata metadata;
    std::vector<std::string> chains;
    std::string rule;
    std::string rulePayload;
    std::optional<std::int64_t> downloadSpeed;
    std::optional<std::int64_t> uploadSpeed;
    TESSARIN_RECORD(TrackerInfo, TS_F(id).required(), TS_F(upload), TS_F(download), TS_F(start).required(),
                    TS_F(metadata).required(), TS_F(chains).required(), TS_F(rule).required(),
                    TS_F(rulePayload).required(), TS_F(downloadSpeed), TS_F(uploadSpeed))

    // "network://host/address:port", empty parts left out.
    [[nodiscard]] std::string desc() const;
    // "process(uid)", or just the process when uid is 0.
    [[nodiscard]] std::string progressText() const;
};

struct LogsState {
    std::vector<Log> logs;
    std::vector<std::string> keywords;
    std::string query;
    bool autoScrollToEnd = true;
    TESSARIN_RECORD(LogsState, TS_F(logs), TS_F(keywords), TS_F(query), TS_F(autoScrollToEnd))

    // The lines that pass LogsFilter::of(*this), in order.
    [[nodiscard]] std::vector<Log> list() const;
};

// Which log lines the logs page shows: a line passes when its level is one
// of the chosen ones (any of them, since a line has one level; or none is
// chosen) and the query, without case, is in its payload or in its level's
// name. The page and LogsState::list() both go through it.
struct LogsFilter {
    std::vector<std::string> levels;
    std::string query;  // lower-cased

    [[nodiscard]] static LogsFilter of(const LogsState& state);
    [[nodiscard]] bool passes(const Log& log) const;
};

struct TrackerInfosState {
    std::vector<TrackerInfo> trackerInfos;
    std::vector<std::string> keywords;
    std::string query;
    bool autoScrollToEnd = true;
    TESSARIN_RECORD(TrackerInfosState, TS_F(trackerInfos), TS_F(keywords), TS_F(query), TS_F(autoScrollToEnd))

    // The connections that pass the keywords (chains and process) and the query.
    [[nodiscard]] std::vector<TrackerInfo> list() const;
    // The same filter as indexes into `infos`, in order, copying nothing.
    [[nodiscard]] static std::vector<std::uint32_t> rowsOf(const std::vector<TrackerInfo>& infos,
                                                           const std::vector<std::string>& keywords,
                                                           const std::string& query);
};

}  // namespace tessarin
