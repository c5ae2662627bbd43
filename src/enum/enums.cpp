/*
 * Converts enumeration values to the texts, codes and display data that go with them, and back
 * again where a reverse lookup is needed. Rule kinds are served from one constant table read by
 * enum position, while the smaller mappings use comparisons or switches. Lists returned by
 * reference are function-local statics, built on first call and shared by later callers.
 */
#include "enum/enums.h"

#include <algorithm>
#include <cctype>

namespace tessarin {

// Accepts the hyphenated texts as well as the enumerator names, so each name from
// groupTypeValueList parses back: "URLTest" becomes "urltest" and matches. Nothing is trimmed; "
// select" or an empty text throws.
GroupType parseGroupType(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values, which plain char may hold for non-ASCII bytes,
    // hence the unsigned char parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "url-test" || lower == "urltest") return GroupType::URLTest;
    if (lower == "select" || lower == "selector") return GroupType::Selector;
    if (lower == "fallback") return GroupType::Fallback;
    if (lower == "load-balance" || lower == "loadbalance") return GroupType::LoadBalance;
    if (lower == "relay") return GroupType::Relay;
    throw UnimplementedError();
}

// Uses entry.name rather than the written text, so LoadBalance is listed as "LoadBalance" and not
// "load-balance".
const std::vector<std::string>& groupTypeValueList() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& entry : allEntries<GroupType>()) out.emplace_back(entry.name);
        return out;
    }();
    return names;
}

bool isComputedSelected(GroupType type) {
    return type == GroupType::URLTest || type == GroupType::Fallback;
}

namespace {

struct RuleActionInfo {
    std::string_view keyword;
    std::string_view descKey;
};

// Rows must follow the declaration order of RuleAction, because they are found by position and
// hold no enumerator themselves.
constexpr RuleActionInfo kRuleActionInfo[] = {
    {"DOMAIN", "ruleActionDomainDesc"},
    {"DOMAIN-SUFFIX", "ruleActionDomainSuffixDesc"},
    {"DOMAIN-KEYWORD", "ruleActionDomainKeywordDesc"},
    {"DOMAIN-REGEX", "ruleActionDomainRegexDesc"},
    {"GEOSITE", "ruleActionGeositeDesc"},
    {"IP-CIDR", "ruleActionIpCidrDesc"},
    {"IP-CIDR6", "ruleActionIpCidr6Desc"},
    {"IP-SUFFIX", "ruleActionIpSuffixDesc"},
    {"IP-ASN", "ruleActionIpAsnDesc"},
    {"GEOIP", "ruleActionGeoipDesc"},
    {"SRC-GEOIP", "ruleActionSrcGeoipDesc"},
    {"SRC-IP-ASN", "ruleActionSrcIpAsnDesc"},
    {"SRC-IP-CIDR", "ruleActionSrcIpCidrDesc"},
    {"SRC-IP-SUFFIX", "ruleActionSrcIpSuffixDesc"},
    {"DST-PORT", "ruleActionDstPortDesc"},
    {"SRC-PORT", "ruleActionSrcPortDesc"},
    {"IN-PORT", "ruleActionInPortDesc"},
    {"IN-TYPE", "ruleActionInTypeDesc"},
    {"IN-USER", "ruleActionInUserDesc"},
    {"IN-NAME", "ruleActionInNameDesc"},
    {"PROCESS-PATH", "ruleActionProcessPathDesc"},
    {"PROCESS-PATH-REGEX", "ruleActionProcessPathRegexDesc"},
    {"PROCESS-NAME", "ruleActionProcessNameDesc"},
    {"PROCESS-NAME-REGEX", "ruleActionProcessNameRegexDesc"},
    {"UID", "ruleActionUidDesc"},
    {"NETWORK", "ruleActionNetworkDesc"},
    {"DSCP", "ruleActionDscpDesc"},
    {"RULE-SET", "ruleActionRuleSetDesc"},
    {"AND", "ruleActionAndDesc"},
    {"OR", "ruleActionOrDesc"},
    {"NOT", "ruleActionNotDesc"},
    {"SUB-RULE", "ruleActionSubRuleDesc"},
    {"MATCH", "ruleActionMatchDesc"},
};
// Catches a missing or surplus row when a kind is added, but not two swapped rows: those still
// compile and exchange their keywords.
static_assert(std::size(kRuleActionInfo) == std::size(RuleActionEntries_));

}  // namespace

// IP_CIDR6 is the seventh kind, so it reads row 6 and gives "IP-CIDR6". The view points at a
// string literal and stays valid for the whole run.
std::string_view ruleKeyword(RuleAction action) {
    return kRuleActionInfo[enumIndex(action)].keyword;
}

// Exact, case-sensitive search, unlike parseGroupType: "domain" finds nothing. Row i and
// RuleActionEntries_[i] must describe the same kind.
std::optional<RuleAction> ruleActionFromKeyword(std::string_view keyword) {
    for (std::size_t i = 0; i < std::size(kRuleActionInfo); ++i) {
        if (kRuleActionInfo[i].keyword == keyword) return RuleActionEntries_[i].value;
    }
    return std::nullopt;
}

std::string_view ruleActionDescKey(RuleAction action) {
    return kRuleActionInfo[enumIndex(action)].descKey;
}

// A kind added to the enumeration gets false until it is listed here, and the rule dialog then
// shows no flag cards for it.
bool hasParams(RuleAction action) {
    switch (action) {
        case RuleAction::GEOIP:
        case RuleAction::IP_ASN:
        case RuleAction::SRC_IP_ASN:
        case RuleAction::IP_CIDR:
        case RuleAction::IP_CIDR6:
        case RuleAction::IP_SUFFIX:
        case RuleAction::RULE_SET:
            return true;
        default:
            return false;
    }
}

// The rule dialog offers these kinds and starts a new rule with the first, DOMAIN.
std::vector<RuleAction> addedRuleActions() {
    std::vector<RuleAction> out;
    for (auto action : allValues<RuleAction>()) {
        if (action != RuleAction::RULE_SET && action != RuleAction::SUB_RULE && action != RuleAction::MATCH) {
            out.push_back(action);
        }
    }
    return out;
}

const std::set<std::string>& baseRuleTargets() {
    static const std::set<std::string> targets{"DIRECT", "REJECT"};
    return targets;
}

int resultTypeCode(ResultType type) {
    return type == ResultType::success ? 0 : -1;
}

// Inverse of resultTypeCode; a code such as 1 gives no value instead of counting as an error.
std::optional<ResultType> resultTypeFromCode(std::int64_t code) {
    if (code == 0) return ResultType::success;
    if (code == -1) return ResultType::error;
    return std::nullopt;
}

// Widgets with the same size and platforms share one static record, so editing a record changes
// each widget mapped to it.
const DashboardWidgetInfo& dashboardWidgetInfo(DashboardWidget widget) {
    using P = SupportPlatform;
    static const DashboardWidgetInfo all{4, {P::Windows, P::MacOS, P::Linux, P::Android}};
    static const DashboardWidgetInfo wide{8, {P::Windows, P::MacOS, P::Linux, P::Android}};
    static const DashboardWidgetInfo desktop{4, {P::Linux, P::MacOS, P::Windows}};
    static const DashboardWidgetInfo android{4, {P::Android}};
    switch (widget) {
        case DashboardWidget::outboundModeV2:
            return wide;
        case DashboardWidget::outboundMode:
        case DashboardWidget::trafficUsage:
        case DashboardWidget::networkDetection:
            return all;
        case DashboardWidget::tunButton:
        case DashboardWidget::systemProxyButton:
            return desktop;
        case DashboardWidget::vpnButton:
            return android;
    }
    // Reached only by a value that no case names.
    return all;
}

// With currentPlatform() fixed to Windows, vpnButton is the one widget left out; the others keep
// their declaration order.
std::vector<DashboardWidget> availableDashboardWidgets() {
    std::vector<DashboardWidget> out;
    for (auto widget : allValues<DashboardWidget>()) {
        const auto& platforms = dashboardWidgetInfo(widget).platforms;
        if (std::find(platforms.begin(), platforms.end(), currentPlatform()) != platforms.end()) out.push_back(widget);
    }
    return out;
}

// Where two codes are listed, either key counts as the modifier. Keep their order, since the first
// one names it.
const std::vector<std::uint32_t>& physicalKeys(KeyboardModifier modifier) {
    static const std::vector<std::uint32_t> alt{0x700E2, 0x700E6};
    static const std::vector<std::uint32_t> capsLock{0x70039};
    static const std::vector<std::uint32_t> control{0x700E0, 0x700E4};
    static const std::vector<std::uint32_t> fn{0x12};
    static const std::vector<std::uint32_t> meta{0x700E3, 0x700E7};
    static const std::vector<std::uint32_t> shift{0x700E1, 0x700E5};
    switch (modifier) {
        case KeyboardModifier::alt: return alt;
        case KeyboardModifier::capsLock: return capsLock;
        case KeyboardModifier::control: return control;
        case KeyboardModifier::fn: return fn;
        case KeyboardModifier::meta: return meta;
        case KeyboardModifier::shift: return shift;
    }
    return alt;
}

}  // namespace tessarin
