#pragma once

// Every enumeration shared by the records, the core bridge, persistence and
// the views. Values keep their declaration order; written texts are what the
// settings document, the core and the database hold.

#include "enum/enum_support.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tessarin {

TESSARIN_ENUM(Mode, rule, global, direct)
TESSARIN_ENUM(LogLevel, debug, info, warning, error, silent)
TESSARIN_ENUM(FindProcessMode, always, off)
TESSARIN_ENUM_TEXTS(ExternalControllerStatus, (close, ""), (open, "127.0.0.1:9090"))
TESSARIN_ENUM(GeodataLoader, standard, memconservative)
TESSARIN_ENUM(TunStack, gvisor, system, mixed)
TESSARIN_ENUM_TEXTS(DnsMode, (normal, "normal"), (fakeIp, "fake-ip"), (redirHost, "redir-host"), (hosts, "hosts"))
TESSARIN_ENUM(RouteMode, bypassPrivate, config)
TESSARIN_ENUM_TEXTS(GroupType, (Selector, "select"), (URLTest, "url-test"), (Fallback, "fallback"),
                    (LoadBalance, "load-balance"), (Relay, "relay"))
TESSARIN_ENUM(AccessControlMode, acceptSelected, rejectSelected)
TESSARIN_ENUM(AccessSortType, none, name, time)
TESSARIN_ENUM(ProxiesType, tab, list)
TESSARIN_ENUM(ProxiesSortType, none, delay, name)
TESSARIN_ENUM(ProxiesLayout, loose, standard, tight)
TESSARIN_ENUM(ProxiesIconStyle, none, standard, icon)
TESSARIN_ENUM(ProxyCardType, expand, shrink, min)
TESSARIN_ENUM(RestoreStrategy, compatible, override)
TESSARIN_ENUM(DashboardWidget, outboundModeV2, outboundMode, trafficUsage, networkDetection, tunButton, vpnButton,
              systemProxyButton)
TESSARIN_ENUM(HotAction, start, view, mode, proxy, tun)
TESSARIN_ENUM(ThemeMode, system, light, dark)
TESSARIN_ENUM(DynamicSchemeVariant, tonalSpot, fidelity, monochrome, neutral, vibrant, expressive, content, rainbow,
              fruitSalad)
TESSARIN_ENUM(Brightness, dark, light)
TESSARIN_ENUM(KeyboardModifier, alt, capsLock, control, fn, meta, shift)

TESSARIN_ENUM(OverwriteType, standard, script, custom)
TESSARIN_ENUM(RuleAction, DOMAIN, DOMAIN_SUFFIX, DOMAIN_KEYWORD, DOMAIN_REGEX, GEOSITE, IP_CIDR, IP_CIDR6, IP_SUFFIX,
              IP_ASN, GEOIP, SRC_GEOIP, SRC_IP_ASN, SRC_IP_CIDR, SRC_IP_SUFFIX, DST_PORT, SRC_PORT, IN_PORT, IN_TYPE,
              IN_USER, IN_NAME, PROCESS_PATH, PROCESS_PATH_REGEX, PROCESS_NAME, PROCESS_NAME_REGEX, UID, NETWORK,
              DSCP, RULE_SET, AND, OR, NOT, SUB_RULE, MATCH)
TESSARIN_ENUM(RuleScene, added, disabled, custom)
TESSARIN_ENUM(RuleTarget, DIRECT, REJECT)

// Sent on the core protocol as 0 and -1; see resultTypeCode.
TESSARIN_ENUM(ResultType, success, error)

TESSARIN_ENUM(CoreStatus, connecting, connected, disconnected)
// "more" is the service pages' further-pages slot; nothing here produces it.
TESSARIN_ENUM(PageLabel, dashboard, proxies, profiles, tools, logs, requests, resources, connections, home, plans,
              more, profile)
TESSARIN_ENUM(ViewMode, mobile, laptop, desktop)
TESSARIN_ENUM(NavigationItemMode, mobile, desktop, more)
TESSARIN_ENUM(SupportPlatform, Windows, MacOS, Linux, Android)
TESSARIN_ENUM(TrafficUnit, B, KB, MB, GB, TB)
TESSARIN_ENUM(ProfileType, file, url)
TESSARIN_ENUM(ChipType, action, deleteChip)
TESSARIN_ENUM(CommonCardType, plain, filled)
TESSARIN_ENUM(Language, yaml, javaScript, json)
TESSARIN_ENUM(FunctionTag, updateConfig, updateStatus, updateGroups, applyProfile, savePreferences, changeProxy,
              checkIp, handleWill, updateDelay, autoLaunch, renderPause, logs, requests, loadedProvider, suspend)
TESSARIN_ENUM(QueryTag, proxies)
TESSARIN_ENUM(LoadingTag, profiles, proxies, batteryOptimization)
TESSARIN_ENUM(WifiSsidPermission, granted, denied)
TESSARIN_ENUM(AuthorizeCode, none, success, error)
TESSARIN_ENUM(WindowsHelperServiceStatus, none, presence, running)
TESSARIN_ENUM(ItemPosition, start, middle, end, startAndEnd)

// The operations of the core protocol, written by name.
TESSARIN_ENUM(ActionMethod, message, initClash, getIsInit, forceGc, shutdown, validateConfig, updateConfig, getConfig,
              getProxies, changeProxy, getTraffic, getTotalTraffic, resetTraffic, asyncTestDelay, getConnections,
              closeConnections, resetConnections, closeConnection, getExternalProviders, getExternalProvider,
              updateGeoData, updateExternalProvider, sideLoadExternalProvider, startLog, stopLog, startListener,
              stopListener, getCountryCode, getMemory, crash, setupConfig, deleteFile, setState, startTun, stopTun,
              getRunTime, updateDns, getAndroidVpnOptions, getCurrentProfileName)
TESSARIN_ENUM(CoreEventType, log, delay, request, loaded, crash)

// --- operations attached to the enumerations -------------------------------

// Thrown by GroupType::parse for an unknown type text (carries no message).
class UnimplementedError : public std::logic_error {
public:
    UnimplementedError() : std::logic_error("") {}
};

// The group type of a core or stored type text, case-insensitively, with the
// core's alternative spellings.
GroupType parseGroupType(std::string_view text);
// "Selector", "URLTest", ...: the names the grouping task uses to tell groups.
const std::vector<std::string>& groupTypeValueList();
// URLTest and Fallback: the core chooses the member.
bool isComputedSelected(GroupType type);

// The core keyword of a rule kind ("DOMAIN-SUFFIX").
std::string_view ruleKeyword(RuleAction action);
std::optional<RuleAction> ruleActionFromKeyword(std::string_view keyword);
// Kinds whose rule lines may carry the "src" and "no-resolve" flags.
bool hasParams(RuleAction action);
// All kinds but RULE_SET, SUB_RULE and MATCH, in order.
std::vector<RuleAction> addedRuleActions();
// The localization key of the kind's description ("ruleActionDomainDesc").
std::string_view ruleActionDescKey(RuleAction action);

const std::set<std::string>& baseRuleTargets();

int resultTypeCode(ResultType type);
std::optional<ResultType> resultTypeFromCode(std::int64_t code);

struct DashboardWidgetInfo {
    int crossAxisCellCount;
    std::vector<SupportPlatform> platforms;
};
const DashboardWidgetInfo& dashboardWidgetInfo(DashboardWidget widget);
// The dashboard items that can be added on the current platform.
std::vector<DashboardWidget> availableDashboardWidgets();

// Always Windows: this edition is built for it, whatever it runs on here.
constexpr SupportPlatform currentPlatform() { return SupportPlatform::Windows; }

// USB HID usage codes of the keys that count as the modifier; the first names it.
const std::vector<std::uint32_t>& physicalKeys(KeyboardModifier modifier);

// Place of the item at index among the items not in hidden.
template <typename T, typename Set>
ItemPosition calculateVisualPosition(std::size_t index, const std::vector<T>& items, const Set& hidden) {
    if (index >= items.size() || hidden.count(items[index])) return ItemPosition::middle;
    const auto visibleCount = static_cast<std::int64_t>(items.size()) - static_cast<std::int64_t>(hidden.size());
    if (visibleCount <= 0) return ItemPosition::middle;
    std::int64_t hiddenBefore = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (hidden.count(items[i])) ++hiddenBefore;
    }
    const auto visualIndex = static_cast<std::int64_t>(index) - hiddenBefore;
    if (visibleCount == 1) return ItemPosition::startAndEnd;
    if (visualIndex == visibleCount - 1) return ItemPosition::end;
    if (visualIndex == 0) return ItemPosition::start;
    return ItemPosition::middle;
}

}  // namespace tessarin
