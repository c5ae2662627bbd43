#include "core/proxy_grouping.h"

#include "common/text_ops.h"
#include "core/worker_tasks.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <unordered_map>

namespace tessarin {
namespace {

// The core's own type names of groups; every other type is a plain proxy.
bool isGroupTypeName(const Json& type) {
    static constexpr std::array<std::string_view, 5> kNames = {"Selector", "URLTest", "Fallback", "LoadBalance",
                                                               "Relay"};
    if (!type.is_string()) return false;
    const auto& text = type.get_ref<const std::string&>();
    return std::find(kNames.begin(), kNames.end(), text) != kNames.end();
}

bool hasText(const std::optional<std::string>& text) {
    return text && !StringNullExt::takeFirstValid(text, {}).empty();
}

// Group lookup by name: a linear scan for one-off calls, an index for sorting
// thousands of members.
struct LinearGroups {
    const std::vector<Group>& groups;
    const Group* find(const std::string& name) const { return getGroup(groups, name); }
};

struct IndexedGroups {
    explicit IndexedGroups(const std::vector<Group>& groups) {
        index.reserve(groups.size());
        // The first group of a name wins, as in a linear scan.
        for (const auto& group : groups) index.emplace(group.name, &group);
    }
    const Group* find(const std::string& name) const {
        auto it = index.find(name);
        return it == index.end() ? nullptr : it->second;
    }
    std::unordered_map<std::string, const Group*> index;
};

template <typename Groups>
SelectedProxyState resolve(SelectedProxyState state, const Groups& groups, const SelectedMap& selectedMap) {
    std::set<const Group*> entered;
    while (true) {
        if (state.proxyName.empty()) return state;
        SelectedProxyState next = state;
        next.group = true;
        const Group* group = groups.find(state.proxyName);
        if (!group || !entered.insert(group).second) return next;
        const auto selected = selectedMap.find(group->name);
        const std::string selection =
            group->getCurrentSelectedName(selected == selectedMap.end() ? std::string() : selected->second);
        if (selection.empty()) return next;
        state = SelectedProxyState{selection, true, group->testUrl};
    }
}

template <typename Groups>
DelayState delayStateOf(const DelayMap& delayMap, const Groups& groups, const std::string& proxyName,
                        const SelectedMap& selectedMap, const std::string& testUrl) {
    const auto resolved = resolve(SelectedProxyState{proxyName, false, std::nullopt}, groups, selectedMap);
    const std::string url = hasText(resolved.testUrl) ? *resolved.testUrl : testUrl;
    std::int64_t delay = 0;
    if (auto byUrl = delayMap.find(url); byUrl != delayMap.end()) {
        if (auto byName = byUrl->second.find(resolved.proxyName); byName != byUrl->second.end()) {
            delay = byName->second.value_or(0);
        }
    }
    return DelayState{delay, resolved.group};
}

std::uint32_t codePointAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return k < text.size() ? std::uint32_t(std::uint8_t(text[k])) : 0u; };
    const std::uint32_t lead = byte(i);
    if (lead < 0x80) return lead;
    if (lead < 0xE0) return ((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    if (lead < 0xF0) return ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    return ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
}

// Its UTF-16 code units as one number, so that characters above U+FFFF (as
// surrogates) sort before U+E000..U+FFFF, as UTF-16 code-unit order has it.
std::uint64_t utf16Key(std::uint32_t cp) {
    if (cp < 0x10000) return std::uint64_t(cp) << 16;
    cp -= 0x10000;
    return (std::uint64_t(0xD800 + (cp >> 10)) << 16) | (0xDC00 + (cp & 0x3FF));
}

// Case-sensitive comparison by UTF-16 code units ("B" before "a").
bool lessByCodeUnits(std::string_view a, std::string_view b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    std::size_t i = std::size_t(mismatch.first - a.begin());
    if (i == a.size() || i == b.size()) return a.size() < b.size();
    while (i > 0 && (std::uint8_t(a[i]) & 0xC0) == 0x80) --i;
    return utf16Key(codePointAt(a, i)) < utf16Key(codePointAt(b, i));
}

std::vector<Proxy> sortOfName(std::vector<Proxy> members) {
    std::stable_sort(members.begin(), members.end(),
                     [](const Proxy& a, const Proxy& b) { return lessByCodeUnits(a.name, b.name); });
    return members;
}

// A member's delay key under a test URL, kept across groups: GLOBAL and
// groups that include everything list the same proxies again and again.
using DelayKeys = std::unordered_map<std::string, std::unordered_map<std::string, DelayState>>;

std::vector<Proxy> sortOfDelay(const Group& group, std::vector<Proxy> members, const std::string& defaultTestUrl,
                               const DelayMap& delayMap, const IndexedGroups& groups,
                               const SelectedMap& selectedMap, DelayKeys& known) {
    const std::string url = StringNullExt::takeFirstValid(group.testUrl, {defaultTestUrl});
    auto& keys = known[url];
    // Each member's key once, not once per comparison.
    std::vector<std::pair<DelayState, std::size_t>> keyed;
    keyed.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto it = keys.find(members[i].name);
        if (it == keys.end())
            it = keys.emplace(members[i].name, delayStateOf(delayMap, groups, members[i].name, selectedMap, url)).first;
        keyed.emplace_back(it->second, i);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compareTo(b.first) < 0; });
    std::vector<Proxy> out;
    out.reserve(members.size());
    for (const auto& [key, index] : keyed) out.push_back(std::move(members[index]));
    return out;
}

}  // namespace

std::vector<Group> computeSort(const std::string& defaultTestUrl, const DelayMap& delayMap, std::vector<Group> groups,
                               const SelectedMap& selectedMap, ProxiesSortType sortType) {
    if (sortType == ProxiesSortType::none) return groups;
    // Delay keys read only a group's name, type, selection and test URL, which
    // sorting leaves alone, so the groups are indexed in place rather than
    // copied with all their members.
    const IndexedGroups index(groups);
    DelayKeys known;
    for (auto& group : groups) {
        if (sortType == ProxiesSortType::name) {
            group.all = sortOfName(std::move(group.all));
        } else {
            group.all = sortOfDelay(group, std::move(group.all), defaultTestUrl, delayMap, index, selectedMap, known);
        }
    }
    return groups;
}

DelayState computeProxyDelayState(const DelayMap& delayMap, const std::vector<Group>& groups,
                                  const std::string& proxyName, const SelectedMap& selectedMap,
                                  const std::string& testUrl) {
    return delayStateOf(delayMap, LinearGroups{groups}, proxyName, selectedMap, testUrl);
}

SelectedProxyState computeRealSelectedProxyState(const std::string& proxyName, const std::vector<Group>& groups,
                                                 const SelectedMap& selectedMap) {
    return getRealSelectedProxyState(SelectedProxyState{proxyName, false, std::nullopt}, groups, selectedMap);
}

GroupIndex::GroupIndex(const std::vector<Group>& groups) {
    index_.reserve(groups.size());
    for (const auto& group : groups) index_.emplace(group.name, &group);
}

const Group* GroupIndex::find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : it->second;
}

SelectedProxyState computeRealSelectedProxyState(const std::string& proxyName, const GroupIndex& groups,
                                                 const SelectedMap& selectedMap) {
    return resolve(SelectedProxyState{proxyName, false, std::nullopt}, groups, selectedMap);
}

SelectedProxyState getRealSelectedProxyState(const SelectedProxyState& state, const std::vector<Group>& groups,
                                             const SelectedMap& selectedMap) {
    return resolve(state, LinearGroups{groups}, selectedMap);
}

std::vector<Group> computeGroups(const ComputeGroupsState& state) {
    const auto& proxies = state.proxiesData.proxies;
    if (proxies.empty()) return {};
    // Each proxy object is decoded once, however many groups list it (GLOBAL
    // and "include-all" groups list every one); the groups get copies of the
    // small decoded records, never of the objects.
    std::unordered_map<const Json*, Proxy> decoded;
    decoded.reserve(proxies.size());
    auto memberOf = [&](const Json& object) -> const Proxy& {
        auto it = decoded.find(&object);
        if (it == decoded.end()) it = decoded.emplace(&object, fromJson<Proxy>(object)).first;
        return it->second;
    };
    std::vector<Group> groups;
    for (const auto& name : state.proxiesData.all) {
        const Json* object = proxies.find(name);
        if (!object || !object->is_object()) continue;
        auto type = object->find("type");
        if (type == object->end() || !isGroupTypeName(*type)) continue;
        // The group's own fields without its member list, which is read below.
        Json fields = Json::object();
        for (auto it = object->begin(); it != object->end(); ++it)
            if (it.key() != "all") fields[it.key()] = it.value();
        fields["all"] = Json::array();
        Group group = fromJson<Group>(fields);
        if (auto all = object->find("all"); all != object->end() && all->is_array()) {
            group.all.reserve(all->size());
            for (const auto& member : *all) {
                if (!member.is_string()) continue;
                if (const Json* proxy = proxies.find(member.get_ref<const std::string&>()))
                    group.all.push_back(memberOf(*proxy));
            }
        }
        groups.push_back(std::move(group));
    }
    return computeSort(state.defaultTestUrl, state.delayMap, std::move(groups), state.selectedMap, state.sortType);
}

QFuture<std::vector<Group>> toGroupsTask(ComputeGroupsState state) {
    return runWorker(&computeGroups, std::move(state));
}

}  // namespace tessarin
