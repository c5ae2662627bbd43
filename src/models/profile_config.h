#pragma once

// A profile's content as the core parsed it (ClashConfig), its proxy groups
// and proxies, and routing rules with their rule-line form.

#include "enum/enums.h"
#include "models/record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// One proxy or group entry as the core lists it.
struct Proxy {
    std::string name;
    std::string type;
    std::optional<std::string> now;  // a group's current selection
    TESSARIN_RECORD(Proxy, TS_F(name).required(), TS_F(type).required(), TS_F(now))
};

// A proxy group in the core's kebab-case terms, with the system's own
// "profileId", "id", "icon" and "order" beside them.
struct ProxyGroup {
    std::optional<std::int64_t> profileId;
    std::int64_t id = 0;  // a fresh snowflake id when the JSON has none
    std::string name;
    GroupType type = GroupType::Selector;
    std::optional<std::vector<std::string>> proxies;
    std::optional<std::vector<std::string>> use;
    std::optional<std::int64_t> interval;
    std::optional<bool> lazy;
    std::optional<bool> disableUDP;
    std::optional<std::string> url;
    std::optional<std::int64_t> timeout;
    std::optional<std::int64_t> maxFailedTimes;
    std::optional<std::string> filter;
    std::optional<std::string> excludeFilter;
    std::optional<std::string> excludeType;
    std::optional<std::string> expectedStatus;
    std::optional<bool> includeAll;
    std::optional<bool> includeAllProxies;
    std::optional<bool> includeAllProviders;
    std::optional<bool> hidden;
    std::optional<std::string> icon;
    std::optional<std::string> order;
    TESSARIN_RECORD(ProxyGroup, TS_F(profileId), TS_F(id), TS_F(name).required(), TS_F(type).required(),
                    TS_F(proxies), TS_F(use), TS_F(interval), TS_F(lazy), TS_F(disableUDP).key("disable-udp"),
                    TS_F(url), TS_F(timeout), TS_F(maxFailedTimes).key("max-failed-times"), TS_F(filter),
                    TS_F(excludeFilter).key("exclude-filter"), TS_F(excludeType).key("exclude-type"),
                    TS_F(expectedStatus).key("expected-status"), TS_F(includeAll).key("include-all"),
                    TS_F(includeAllProxies).key("include-all-proxies"),
                    TS_F(includeAllProviders).key("include-all-providers"), TS_F(hidden), TS_F(icon), TS_F(order))

    static void afterJsonRead(ProxyGroup& group, const Json& json);
};

// One routing rule; its JSON keys are camelCase, its rule line is the core's
// "ACTION,payload,target[,src][,no-resolve]".
struct Rule {
    std::int64_t id = -1;  // -1: not stored yet
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<std::string> content;
    std::optional<std::string> ruleTarget;
    std::optional<std::string> ruleProvider;  // RULE-SET only
    std::optional<std::string> subRule;       // SUB-RULE only
    bool noResolve = false;
    bool src = false;
    std::optional<std::string> order;
    TESSARIN_RECORD(Rule, TS_F(id), TS_F(ruleAction), TS_F(content), TS_F(ruleTarget), TS_F(ruleProvider),
                    TS_F(subRule), TS_F(noResolve), TS_F(src), TS_F(order))

    // Parses a rule line; the id is the given one or a fresh snowflake id.
    // Throws std::invalid_argument for a non-empty line with fewer than two values.
    [[nodiscard]] static Rule parse(std::string_view line, std::optional<std::int64_t> id = std::nullopt);
    // The blank rule the editors start from.
    [[nodiscard]] static Rule init();

    // The rule line; absent fields are left out.
    [[nodiscard]] std::string rawValue() const;
    // This rule with an order key before `next` (the first key when none), unless it has one.
    [[nodiscard]] Rule autoOrder(const std::optional<std::string>& next) const;
};

// The rules of a profile: rule lines in the core's answer, Rule objects when written.
struct RuleLines : std::vector<Rule> {
    using std::vector<Rule>::vector;
};

// Names of providers or sub-rules: the keys of an object in the core's answer,
// an array when written.
struct NameKeys : std::vector<std::string> {
    using std::vector<std::string>::vector;
};

template <>
struct JsonCodec<RuleLines> {
    static Json write(const RuleLines& rules) { return JsonCodec<std::vector<Rule>>::write(rules); }
    static RuleLines read(const Json& j);
};
template <>
struct TextForm<RuleLines> {
    static void append(std::string& out, const RuleLines& v) { appendSequence(out, v, '[', ']'); }
};
template <>
struct HashOf<RuleLines> {
    static std::size_t hash(const RuleLines& v) { return hashSequence(v); }
};

template <>
struct JsonCodec<NameKeys> {
    static Json write(const NameKeys& names) { return JsonCodec<std::vector<std::string>>::write(names); }
    static NameKeys read(const Json& j);
};
template <>
struct TextForm<NameKeys> {
    static void append(std::string& out, const NameKeys& v) { appendSequence(out, v, '[', ']'); }
};
template <>
struct HashOf<NameKeys> {
    static std::size_t hash(const NameKeys& v) { return hashSequence(v); }
};

// Rule lines to rules, each with a fresh id (genRules).
[[nodiscard]] RuleLines genRules(const Json& lines);
// An object to the list of its keys, in the object's order (genList).
[[nodiscard]] NameKeys genList(const Json& object);

struct ClashConfig {
    std::vector<ProxyGroup> proxyGroups;
    RuleLines rules;
    std::vector<Proxy> proxies;
    NameKeys proxyProviders;
    NameKeys ruleProviders;
    NameKeys subRules;
    std::map<std::string, std::string> proxyTypeMap;
    TESSARIN_RECORD(ClashConfig, TS_F(proxyGroups).key("proxy-groups"), TS_F(rules), TS_F(proxies),
                    TS_F(proxyProviders).key("proxy-providers"), TS_F(ruleProviders).key("rule-providers"),
                    TS_F(subRules).key("sub-rules"), TS_F(proxyTypeMap))

    [[nodiscard]] static ClashConfig fromJson(const Json& j) { return tessarin::fromJson<ClashConfig>(j); }
    [[nodiscard]] Json toJson() const { return tessarin::toJson(*this); }
    // Every proxy's type, then every group's type text, so a group wins over a proxy of the same name.
    [[nodiscard]] ClashConfig withProxyTypeMap() const;
};

// What the custom-override editor needs for one profile (no JSON form).
// The name lists hold each name once, in insertion order.
struct CustomOverwriteDate {
    std::vector<Proxy> proxies;
    std::vector<ProxyGroup> proxyGroups;
    std::vector<std::string> proxyProviders;
    std::vector<std::string> ruleTargets;
    std::vector<std::string> subRules;
    TESSARIN_RECORD(CustomOverwriteDate, TS_F(proxies), TS_F(proxyGroups), TS_F(proxyProviders), TS_F(ruleTargets),
                    TS_F(subRules))

    // From the profile's configuration and its stored custom groups: rule targets
    // are "DIRECT", "REJECT", every proxy name, then every custom group name.
    [[nodiscard]] static CustomOverwriteDate build(const ClashConfig& config, std::vector<ProxyGroup> customGroups);
};

}  // namespace tessarin
