/*
 * Defines the values that views and workers compare to decide whether anything changed. Most are
 * plain records whose macro supplies deep equality, text and hash. The VM tuples at the end are
 * not records, so they get their equality from their own operators and their text and hash from
 * two shared helpers in detail. The small specialisations near the top make FixedList and std::set
 * usable inside both kinds. Callbacks compare by shared target, so a state that holds one equals
 * another only when both hold the same callback object.
 */
#pragma once

// Records that carry state between the state layer, the worker tasks, the
// migration and the views. None is written to a file or sent to the core:
// they give a worker one self-contained input, and let a view rebuild only
// when a value it depends on really changed (by record equality).

#include "common/fixed_list.h"
#include "enum/enums.h"
#include "models/app_records.h"
#include "models/config.h"
#include "models/core_payloads.h"
#include "models/core_settings.h"
#include "models/date_time.h"
#include "models/group_list.h"
#include "models/profile.h"
#include "models/profile_config.h"
#include "models/record.h"
#include "models/view_items.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// --- shared pieces ------------------------------------------------------------

// Test URL to proxy name to the measured delay in milliseconds (absent while
// untested).
using DelayMap = std::map<std::string, std::map<std::string, std::optional<std::int64_t>>>;

// Prints the items alone; the capacity does not show in the text.
template <typename T>
struct TextForm<FixedList<T>> {
    static void append(std::string& out, const FixedList<T>& list) { appendText(out, list.list()); }
};

// Mixes the capacity in after the items, so two lists with the same content but different limits
// normally hash differently.
template <typename T>
struct HashOf<FixedList<T>> {
    static std::size_t hash(const FixedList<T>& list) {
        std::size_t seed = hashOf(list.list());
        hashCombine(seed, list.capacity());
        return seed;
    }
};

// Supplies the type name that tupleText prints, so a tuple over a set of texts shows
// "Set<String>".
template <typename T>
struct TypeName<std::set<T>> {
    static std::string name() { return "Set<" + TypeName<T>::name() + ">"; }
};

// An installed application. Nothing on this platform lists them, so the
// packages of the application state stay empty.
struct Package {
    std::string packageName;
    std::string label;
    TESSARIN_RECORD(Package, TS_F(packageName), TS_F(label))
};

// The system-bar look on platforms with system bars; a desktop window has
// none, so the default is the only value.
struct SystemUiOverlayStyle {
    // An empty field list is allowed: any two values are equal and the text is
    // "SystemUiOverlayStyle()".
    TESSARIN_RECORD(SystemUiOverlayStyle)
};

// --- inputs of configuration generation and proxy grouping ----------------------

struct SetupState {
    std::optional<std::int64_t> profileId;
    // Takes part in equality, so a new update time alone makes two otherwise equal states differ.
    std::optional<std::int64_t> profileLastUpdateDate;  // ms since the Unix epoch
    OverwriteType overwriteType = OverwriteType::standard;
    std::vector<Rule> rules;
    std::vector<ProxyGroup> proxyGroups;
    // Kept apart from rules, so moving a rule from one list to the other changes the state even
    // though the combined content is the same.
    std::vector<Rule> addedRules;
    std::optional<Script> script;
    bool overrideDns = false;
    Dns dns;
    TESSARIN_RECORD(SetupState, TS_F(profileId), TS_F(profileLastUpdateDate), TS_F(overwriteType), TS_F(rules),
                    TS_F(proxyGroups), TS_F(addedRules), TS_F(script), TS_F(overrideDns), TS_F(dns))
};

struct MakeRealProfileState {
    std::string profilesPath;
    std::int64_t profileId = 0;
    // Starts as an empty object because a default Json value would be null.
    Json rawConfig = Json::object();
    PatchClashConfig realPatchConfig;
    bool overrideDns = false;
    bool appendSystemDns = false;
    std::vector<ProxyGroup> proxyGroups;
    std::vector<Rule> rules;
    std::vector<Rule> addedRules;
    std::string defaultUA;
    // Written as the core's "secret" while the external controller is open,
    // so the controller never listens without one; masked in the text form.
    SecretText externalControllerSecret;
    // Only the secret is left out of the JSON form. It is still a listed field, so a changed
    // secret makes two states unequal.
    TESSARIN_RECORD(MakeRealProfileState, TS_F(profilesPath), TS_F(profileId), TS_F(rawConfig),
                    TS_F(realPatchConfig), TS_F(overrideDns), TS_F(appendSystemDns), TS_F(proxyGroups), TS_F(rules),
                    TS_F(addedRules), TS_F(defaultUA), TS_F(externalControllerSecret).notInJson())
};

struct ComputeGroupsState {
    ProxiesData proxiesData;
    ProxiesSortType sortType = ProxiesSortType::none;
    // Compared in depth: one new delay for one proxy is enough to make two inputs unequal. An
    // untested proxy, present without a value, also differs from one that has no entry.
    DelayMap delayMap;
    std::map<std::string, std::string> selectedMap;
    std::string defaultTestUrl;
    TESSARIN_RECORD(ComputeGroupsState, TS_F(proxiesData), TS_F(sortType), TS_F(delayMap), TS_F(selectedMap),
                    TS_F(defaultTestUrl))
};

// One step of following a selection through nested groups.
struct SelectedProxyState {
    std::string proxyName;
    bool group = false;
    // Absent and empty are different values: the text form shows "null" for the first and nothing
    // after the colon for the second.
    std::optional<std::string> testUrl;
    TESSARIN_RECORD(SelectedProxyState, TS_F(proxyName), TS_F(group), TS_F(testUrl))
};

// --- migration result ------------------------------------------------------------

struct MigrationData {
    // An absent map is not equal to one that holds a JSON null, though both print as "null".
    std::optional<Json> configMap;
    std::vector<Rule> rules;
    std::vector<Script> scripts;
    std::vector<Profile> profiles;
    std::vector<ProfileRuleLink> links;
    std::vector<ProxyGroup> proxyGroups;  // the migration never fills it
    TESSARIN_RECORD(MigrationData, TS_F(configMap), TS_F(rules), TS_F(scripts), TS_F(profiles), TS_F(links),
                    TS_F(proxyGroups))
};

// --- runtime defaults ----------------------------------------------------------

struct AppState {
    // The capacities are static, so they are no part of a state's fields or equality; they only
    // feed the list initialisers below.
    static constexpr std::size_t requestsCapacity = 1000;
    static constexpr std::size_t logsCapacity = 1000;
    static constexpr std::size_t trafficsCapacity = 30;

    // The defaulted equality compares in declaration order and stops at the first difference, so
    // moving a member changes the cost of a comparison but not its result.
    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    std::vector<Package> packages;
    // A plain number that counts in equality: changing it alone makes the state differ, even when
    // all other values stay the same. The same holds for checkIpNum.
    std::int64_t sortNum = 0;
    Size viewSize;
    double sideWidth = 0;
    DelayMap delayMap;
    std::vector<Group> groups;
    std::int64_t checkIpNum = 0;
    Brightness brightness = Brightness::light;
    // Empty and zero are distinct, so a run time of 0 is not the same as having none.
    std::optional<std::int64_t> runTime;
    std::vector<ExternalProvider> providers;
    std::optional<std::string> localIp;
    // The braces hand the capacity to the list's constructor. The list starts without items, and
    // the same applies to logs and traffics.
    FixedList<TrackerInfo> requests{requestsCapacity};
    // Holds the major version of the operating system once initial() has run; a state built by
    // default has 0.
    std::int64_t version = 0;
    FixedList<Log> logs{logsCapacity};
    FixedList<Traffic> traffics{trafficsCapacity};
    Traffic totalTraffic;
    bool realTunEnable = false;
    SystemUiOverlayStyle systemUiOverlayStyle;
    CoreStatus coreStatus = CoreStatus::connecting;
    TESSARIN_RECORD(AppState, TS_F(isInit), TS_F(backBlock), TS_F(pageLabel), TS_F(packages), TS_F(sortNum),
                    TS_F(viewSize), TS_F(sideWidth), TS_F(delayMap), TS_F(groups), TS_F(checkIpNum),
                    TS_F(brightness), TS_F(runTime), TS_F(providers), TS_F(localIp), TS_F(requests), TS_F(version),
                    TS_F(logs), TS_F(traffics), TS_F(totalTraffic), TS_F(realTunEnable), TS_F(systemUiOverlayStyle),
                    TS_F(coreStatus))

    // The one made at start-up: the platform's brightness and the operating
    // system's major version, everything else at its default.
    [[nodiscard]] static AppState initial(Brightness platformBrightness, std::int64_t osMajorVersion);
};

// --- view states -------------------------------------------------------------------

struct TrayState {
    Mode mode = Mode::rule;
    std::int64_t port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<std::string> locale;
    Brightness brightness = Brightness::light;
    GroupList groups;
    // An ordered map, so two trays with the same selections are equal no matter in which order the
    // selections were made.
    std::map<std::string, std::string> selectedMap;
    bool showTrayTitle = false;
    TESSARIN_RECORD(TrayState, TS_F(mode), TS_F(port), TS_F(autoLaunch), TS_F(systemProxy), TS_F(tunEnable),
                    TS_F(isStart), TS_F(locale), TS_F(brightness), TS_F(groups), TS_F(selectedMap),
                    TS_F(showTrayTitle))
};

struct NavigationState {
    PageLabel pageLabel = PageLabel::dashboard;
    // Each item holds a builder callback that compares by identity. Items built again from fresh
    // lambdas make the state unequal even when their labels and icons match, so copy existing
    // items where equality should hold.
    std::vector<NavigationItem> navigationItems;
    ViewMode viewMode = ViewMode::mobile;
    std::optional<std::string> locale;
    // Stored and not derived on access: a copyWith that changes the page or the items leaves it as
    // it was, so build the state through of() to keep them in step. Since 0 also stands for no
    // match or an empty list, check the list before indexing with it.
    std::int64_t currentIndex = 0;
    TESSARIN_RECORD(NavigationState, TS_F(pageLabel), TS_F(navigationItems), TS_F(viewMode), TS_F(locale),
                    TS_F(currentIndex))

    // currentIndex is the position of the last item for the page, 0 when none.
    [[nodiscard]] static NavigationState of(PageLabel pageLabel, std::vector<NavigationItem> navigationItems,
                                            ViewMode viewMode, std::optional<std::string> locale);
};

// Wraps the list in a named record, which gives it record text and a std::hash that a bare vector
// lacks.
struct NavigationItemsState {
    std::vector<NavigationItem> value;
    TESSARIN_RECORD(NavigationItemsState, TS_F(value))
};

// Holds the same data as NavigationItemsState but is a separate type; the record name seeds the
// hash, so equal lists in the two normally hash differently.
struct MoreToolsSelectorState {
    std::vector<NavigationItem> navigationItems;
    TESSARIN_RECORD(MoreToolsSelectorState, TS_F(navigationItems))
};

struct GroupsState {
    GroupList value;
    TESSARIN_RECORD(GroupsState, TS_F(value))
};

struct ProxiesListState {
    GroupList groups;
    // A set, so the order in which groups were unfolded does not matter: opening a then b equals
    // opening b then a.
    std::set<std::string> currentUnfoldSet;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    std::int64_t columns = 0;
    TESSARIN_RECORD(ProxiesListState, TS_F(groups), TS_F(currentUnfoldSet), TS_F(proxyCardType), TS_F(columns))
};

struct ProxiesTabState {
    GroupList groups;
    // A name and not a position, so it still refers to the same group after the list is reordered.
    // The record does not check that the name occurs in groups.
    std::optional<std::string> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    std::int64_t columns = 0;
    TESSARIN_RECORD(ProxiesTabState, TS_F(groups), TS_F(currentGroupName), TS_F(proxyCardType), TS_F(columns))
};

struct ProxiesListHeaderSelectorState {
    // Compared exactly, so even a tiny scroll change counts as a new value.
    double offset = 0;  // never negative
    std::int64_t currentIndex = 0;
    TESSARIN_RECORD(ProxiesListHeaderSelectorState, TS_F(offset), TS_F(currentIndex))
};

struct ProxyState {
    bool isStart = false;
    bool systemProxy = false;
    // Order counts in a vector: the same domains listed differently make the state unequal.
    std::vector<std::string> bassDomain;
    std::int64_t port = 0;
    TESSARIN_RECORD(ProxyState, TS_F(isStart), TS_F(systemProxy), TS_F(bassDomain), TS_F(port))
};

struct DashboardState {
    // The sequence is part of the value, so moving a widget changes the state as much as adding
    // one.
    std::vector<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;
    TESSARIN_RECORD(DashboardState, TS_F(dashboardWidgets), TS_F(contentWidth))
};

struct ProfilesState {
    std::vector<Profile> profiles;
    // An id and not an index, so it stays valid when the profiles are sorted differently.
    std::optional<std::int64_t> currentProfileId;
    std::int64_t columns = 0;
    TESSARIN_RECORD(ProfilesState, TS_F(profiles), TS_F(currentProfileId), TS_F(columns))
};

struct NetworkDetectionState {
    // Independent of ipInfo, so the record can express loading while an earlier result is still
    // present, as well as finished without a result.
    bool isLoading = false;
    std::optional<IpInfo> ipInfo;
    TESSARIN_RECORD(NetworkDetectionState, TS_F(isLoading), TS_F(ipInfo))
};

// The button of a message: its label and what it runs.
struct MessageActionState {
    std::string label;
    // Copies of one action share their target and are equal; two actions made separately from the
    // same code are not.
    Callback<void()> action;
    TESSARIN_RECORD(MessageActionState, TS_F(label), TS_F(action))
};

// One queued message of the status manager. Every message lasts the same.
struct CommonMessage {
    // Static, so it takes no place in brace initialisation; the duration member below is what each
    // message carries.
    static constexpr Duration messageDuration = std::chrono::seconds(3);

    // create() fills it with a new UUID on each call, so two messages with the same text are still
    // unequal and can be told apart in a queue.
    std::string id;
    std::string text;
    Duration duration = messageDuration;
    std::optional<MessageActionState> actionState;
    TESSARIN_RECORD(CommonMessage, TS_F(id), TS_F(text), TS_F(duration), TS_F(actionState))

    // A message with a fresh id; the duration is not the caller's to choose.
    [[nodiscard]] static CommonMessage create(std::string text, std::optional<MessageActionState> actionState = {});
};

struct AppBarSearchState {
    Callback<void(const std::string&)> onSearch;
    bool autoAddSearch = true;
    // No query and an empty query are different values and compare unequal.
    std::optional<std::string> query;
    TESSARIN_RECORD(AppBarSearchState, TS_F(onSearch), TS_F(autoAddSearch), TS_F(query))
};

struct AppBarState {
    // Empty when the bar has no search; a present state with default members is not equal to an
    // absent one.
    std::optional<AppBarSearchState> searchState;
    TESSARIN_RECORD(AppBarState, TS_F(searchState))
};

// --- value tuples ----------------------------------------------------------------

// Several values selected at once, so that a listener fires only when one of
// them changes. Tuples of other type arguments are never equal.
template <typename A>
struct VM {
    A a;
    // Preferred over the template below when both sides have the same type, because overload
    // resolution favours a non-template function.
    bool operator==(const VM&) const = default;
    // Lets tuples of different argument types be compared at all; without it such a comparison
    // would not compile. The values are not looked at, so an int 1 and a 64-bit 1 give false.
    template <typename... O>
    bool operator==(const VM<O...>&) const {
        return false;
    }
};

template <typename A, typename B>
struct VM2 {
    A a;
    B b;
    // Both members must match; a difference in the first ends the comparison.
    bool operator==(const VM2&) const = default;
    template <typename... O>
    bool operator==(const VM2<O...>&) const {
        return false;
    }
};

template <typename A, typename B, typename C>
struct VM3 {
    A a;
    B b;
    C c;
    // Needs an equality operator on all three argument types, otherwise the comparison is
    // unavailable for that tuple.
    bool operator==(const VM3&) const = default;
    template <typename... O>
    bool operator==(const VM3<O...>&) const {
        return false;
    }
};

template <typename A, typename B, typename C, typename D, typename E>
struct VM5 {
    A a;
    B b;
    C c;
    D d;
    E e;
    // Compares from a to e and stops at the first difference, so values that change often or
    // compare cheaply are best placed first.
    bool operator==(const VM5&) const = default;
    template <typename... O>
    bool operator==(const VM5<O...>&) const {
        return false;
    }
};

namespace detail {

// "VM2<bool, List<String>>(a: true, b: [])"
template <typename... Ts>
std::string tupleText(std::string_view name, const Ts&... values) {
    std::string out(name);
    out += '<';
    // The first fold writes the type arguments, so every value type needs a TypeName in addition
    // to a TextForm.
    bool first = true;
    ((out += (first ? "" : ", "), first = false, out += TypeName<Ts>::name()), ...);
    out += ">(";
    // The letters run on from a in argument order and so match the member names. The separator is
    // chosen before the letter advances, which leaves the first value without a comma; a third
    // value is written as ", c: ".
    char fieldName = 'a';
    ((out += (fieldName == 'a' ? "" : ", "), out += fieldName++, out += ": ", appendText(out, values)), ...);
    out += ')';
    return out;
}

template <typename... Ts>
std::size_t tupleHash(std::string_view name, const Ts&... values) {
    // The name keeps VM and VM2 apart. Type arguments are not mixed in, so unequal tuples of
    // different types may share a hash, which hashing permits.
    std::size_t seed = std::hash<std::string_view>{}(name);
    (hashCombine(seed, hashOf(values)), ...);
    return seed;
}

}  // namespace detail

// The tuples have no recordName, so the record version of toString does not accept them; this
// overload and its siblings pass the members in order.
template <typename A>
std::string toString(const VM<A>& v) {
    return detail::tupleText("VM", v.a);
}
template <typename A, typename B>
std::string toString(const VM2<A, B>& v) {
    return detail::tupleText("VM2", v.a, v.b);
}
template <typename A, typename B, typename C>
std::string toString(const VM3<A, B, C>& v) {
    return detail::tupleText("VM3", v.a, v.b, v.c);
}
template <typename A, typename B, typename C, typename D, typename E>
std::string toString(const VM5<A, B, C, D, E>& v) {
    return detail::tupleText("VM5", v.a, v.b, v.c, v.d, v.e);
}

// Without these forms a tuple inside a list, optional or record would reach the static assertion
// in the primary TextForm.
template <typename A>
struct TextForm<VM<A>> {
    static void append(std::string& out, const VM<A>& v) { out += toString(v); }
};
template <typename A, typename B>
struct TextForm<VM2<A, B>> {
    static void append(std::string& out, const VM2<A, B>& v) { out += toString(v); }
};
template <typename A, typename B, typename C>
struct TextForm<VM3<A, B, C>> {
    static void append(std::string& out, const VM3<A, B, C>& v) { out += toString(v); }
};
template <typename A, typename B, typename C, typename D, typename E>
struct TextForm<VM5<A, B, C, D, E>> {
    static void append(std::string& out, const VM5<A, B, C, D, E>& v) { out += toString(v); }
};

// Required by the std::hash specialisations below. The primary HashOf falls back to std::hash,
// which for a tuple calls hashOf again, so without this the two would call each other endlessly.
template <typename A>
struct HashOf<VM<A>> {
    static std::size_t hash(const VM<A>& v) { return detail::tupleHash("VM", v.a); }
};
template <typename A, typename B>
struct HashOf<VM2<A, B>> {
    static std::size_t hash(const VM2<A, B>& v) { return detail::tupleHash("VM2", v.a, v.b); }
};
template <typename A, typename B, typename C>
struct HashOf<VM3<A, B, C>> {
    static std::size_t hash(const VM3<A, B, C>& v) { return detail::tupleHash("VM3", v.a, v.b, v.c); }
};
// The members must be passed in the same order every time, since the combination depends on order.
template <typename A, typename B, typename C, typename D, typename E>
struct HashOf<VM5<A, B, C, D, E>> {
    static std::size_t hash(const VM5<A, B, C, D, E>& v) {
        return detail::tupleHash("VM5", v.a, v.b, v.c, v.d, v.e);
    }
};

}  // namespace tessarin

// Makes the tuples usable as keys in unordered containers; the work goes through hashOf, so both
// routes give the same value.
template <typename A>
struct std::hash<tessarin::VM<A>> {
    std::size_t operator()(const tessarin::VM<A>& v) const { return tessarin::hashOf(v); }
};
template <typename A, typename B>
struct std::hash<tessarin::VM2<A, B>> {
    std::size_t operator()(const tessarin::VM2<A, B>& v) const { return tessarin::hashOf(v); }
};
template <typename A, typename B, typename C>
struct std::hash<tessarin::VM3<A, B, C>> {
    std::size_t operator()(const tessarin::VM3<A, B, C>& v) const { return tessarin::hashOf(v); }
};
template <typename A, typename B, typename C, typename D, typename E>
struct std::hash<tessarin::VM5<A, B, C, D, E>> {
    std::size_t operator()(const tessarin::VM5<A, B, C, D, E>& v) const { return tessarin::hashOf(v); }
};
