/*
 * Follows proxy group selections to the name they end at, looks up that name's delay, and sorts
 * group members by name or by delay. One chain walk serves every lookup and is templated on how a
 * group is found by name: by a scan for single questions, by a hash index for sorting. A sort
 * works on places, the members' positions, and gives each group a new order of them. Delay keys
 * and finished lists are cached for one computeSort call and shared by its groups. Building groups
 * goes through JSON text, so it uses the same reader as the core's answer.
 */
#include "core/proxy_grouping.h"

#include "common/text_ops.h"
#include "core/worker_tasks.h"
#include "models/json_text.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace tessarin {
namespace {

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
    // Points into the caller's vector, which must outlive the index and must not grow, shrink or
    // be reordered meanwhile. Assigning to a group's member list is fine.
    std::unordered_map<std::string, const Group*> index;
};

// Walks from a name through each group's selection until a name is no group, a group selects
// nothing, or a group comes up again. If GLOBAL selects Auto and Auto selects node1, the result is
// node1 with Auto's test URL. The group flag is set before the lookup, so a plain proxy name also
// returns with it true; only an empty name returns the state untouched.
template <typename Groups>
SelectedProxyState resolve(SelectedProxyState state, const Groups& groups, const SelectedMap& selectedMap) {
    // Stops selection cycles: with A selecting B and B selecting A, the second arrival at A ends
    // the walk, and A is returned with B's test URL.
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
        // The test URL is replaced, not merged: an inner group without one drops the outer
        // group's, and delayStateOf then falls back to its own argument.
        state = SelectedProxyState{selection, true, group->testUrl};
    }
}

template <typename Groups>
DelayState delayStateOf(const DelayMap& delayMap, const Groups& groups, const std::string& proxyName,
                        const SelectedMap& selectedMap, const std::string& testUrl) {
    const auto resolved = resolve(SelectedProxyState{proxyName, false, std::nullopt}, groups, selectedMap);
    const std::string url = hasText(resolved.testUrl) ? *resolved.testUrl : testUrl;
    // Stays 0 when the URL, the name or the measured value is missing, so these cases look alike
    // to the caller.
    std::int64_t delay = 0;
    if (auto byUrl = delayMap.find(url); byUrl != delayMap.end()) {
        if (auto byName = byUrl->second.find(resolved.proxyName); byName != byUrl->second.end()) {
            delay = byName->second.value_or(0);
        }
    }
    return DelayState{delay, resolved.group};
}

// Decodes the UTF-8 character whose lead byte is at `i`; bytes past the end count as 0, so a
// cut-off character is never read out of bounds. For C3 A9, (0x03 << 6) | 0x29 gives U+00E9.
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
    // A single unit goes in the upper 16 bits to line up with a high surrogate: U+1F600 becomes
    // 0xD83DDE00, below U+FF5E at 0xFF5E0000.
    if (cp < 0x10000) return std::uint64_t(cp) << 16;
    cp -= 0x10000;
    return (std::uint64_t(0xD800 + (cp >> 10)) << 16) | (0xDC00 + (cp & 0x3FF));
}

// Case-sensitive comparison by UTF-16 code units ("B" before "a").
bool lessByCodeUnits(std::string_view a, std::string_view b) {
    const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    std::size_t i = std::size_t(mismatch.first - a.begin());
    // A prefix sorts first, and equal names give false, as a sort's comparison must.
    if (i == a.size() || i == b.size()) return a.size() < b.size();
    while (i > 0 && (std::uint8_t(a[i]) & 0xC0) == 0x80) --i;
    // The bytes before the mismatch are the same in both, so in valid UTF-8 one index finds the
    // lead byte in each. C3 A9 and C3 A8 differ at byte 1, step back to 0 and compare as U+00E9
    // and U+00E8.
    return utf16Key(codePointAt(a, i)) < utf16Key(codePointAt(b, i));
}

using Places = std::vector<std::uint32_t>;

// Moves only the places; equal names keep their incoming order.
Places sortOfName(const ProxyMembers& members) {
    Places places = members.places();
    std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
        return lessByCodeUnits(members.at(a).name, members.at(b).name);
    });
    return places;
}

// A member's delay key under a test URL, kept across groups: GLOBAL and
// groups that include everything list the same proxies again and again.
using DelayKeys = std::map<std::pair<std::string, const ProxyMembers::Table*>, std::vector<std::optional<DelayState>>>;

Places sortOfDelay(const Group& group, const std::string& defaultTestUrl, const DelayMap& delayMap,
                   const IndexedGroups& groups, const SelectedMap& selectedMap, DelayKeys& known) {
    const std::string url = StringNullExt::takeFirstValid(group.testUrl, {defaultTestUrl});
    const auto& table = *group.all.table();
    // Filled lazily: the first group with this URL and table sizes the list, and later ones find
    // the keys already worked out.
    auto& keys = known[{url, &table}];
    keys.resize(table.size());
    // Each member's key once, not once per comparison.
    std::vector<std::pair<DelayState, std::uint32_t>> keyed;
    keyed.reserve(group.all.size());
    for (const std::uint32_t place : group.all.places()) {
        const std::string& name = group.all.at(place).name;
        // The flag bit makes such a place no index into `keys`, so its key is computed afresh and
        // not cached.
        if (place & ProxyMembers::kOverlaid) {  // one of a few entries standing in for the table's
            keyed.emplace_back(delayStateOf(delayMap, groups, name, selectedMap, url), place);
            continue;
        }
        auto& key = keys[place];
        if (!key) key = delayStateOf(delayMap, groups, name, selectedMap, url);
        keyed.emplace_back(*key, place);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first.compareTo(b.first) < 0; });
    Places out;
    out.reserve(keyed.size());
    for (const auto& [key, place] : keyed) out.push_back(place);
    return out;
}

// Groups that include everything list the same members under the same URL:
// such a list is sorted once.
struct SortedLists {
    // `in` is part of the match because the sorts are stable: ties keep their incoming order, so
    // the same members in another order may give another result.
    struct Done {
        std::string url;
        const ProxyMembers::Table* table;
        Places in;
        Places out;
    };
    std::vector<Done> done;

    // Calls `sort` only when no earlier list matches; the cheap table and URL checks come before
    // the comparison of whole place lists.
    template <typename Sort>
    Places sorted(const ProxyMembers& members, const std::string& url, Sort sort) {
        for (const auto& d : done)
            if (d.table == members.table().get() && d.url == url && d.in == members.places()) return d.out;
        Places out = sort();
        done.push_back(Done{url, members.table().get(), members.places(), out});
        return out;
    }
};

}  // namespace

std::vector<Group> computeSort(const std::string& defaultTestUrl, const DelayMap& delayMap, std::vector<Group> groups,
                               const SelectedMap& selectedMap, ProxiesSortType sortType) {
    if (sortType == ProxiesSortType::none) return groups;
    // Delay keys read only a group's name, type, selection and test URL, which
    // sorting leaves alone, so the groups are indexed in place rather than
    // copied with all their members.
    const IndexedGroups index(groups);
    DelayKeys known;
    SortedLists lists;
    for (auto& group : groups) {
        // sortOfDelay dereferences the member table unchecked, so it is only reached for groups
        // with members.
        if (group.all.empty()) continue;
        Places places;
        if (sortType == ProxiesSortType::name) {
            // Name order does not depend on the test URL, so a fixed one lets groups with
            // different URLs share a list.
            places = lists.sorted(group.all, {}, [&] { return sortOfName(group.all); });
        } else {
            // The default is filled in before the lookup, so a group without a URL shares its list
            // with one that names the default.
            const std::string url = StringNullExt::takeFirstValid(group.testUrl, {defaultTestUrl});
            places = lists.sorted(group.all, url, [&] {
                return sortOfDelay(group, defaultTestUrl, delayMap, index, selectedMap, known);
            });
        }
        group.all = group.all.withPlaces(std::move(places));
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

// Keeps pointers into `groups`, so the vector must outlive the index and stay unchanged in size
// and order. A repeated name keeps its first group.
GroupIndex::GroupIndex(const std::vector<Group>& groups) {
    index_.reserve(groups.size());
    for (const auto& group : groups) index_.emplace(group.name, &group);
}

// Null for an unknown name, which ends the walk in resolve.
const Group* GroupIndex::find(const std::string& name) const {
    auto it = index_.find(name);
    return it == index_.end() ? nullptr : it->second;
}

// For callers that resolve many names: each step of the chain costs a hash lookup instead of a
// scan.
SelectedProxyState computeRealSelectedProxyState(const std::string& proxyName, const GroupIndex& groups,
                                                 const SelectedMap& selectedMap) {
    return resolve(SelectedProxyState{proxyName, false, std::nullopt}, groups, selectedMap);
}

SelectedProxyState getRealSelectedProxyState(const SelectedProxyState& state, const std::vector<Group>& groups,
                                             const SelectedMap& selectedMap) {
    return resolve(state, LinearGroups{groups}, selectedMap);
}

std::vector<Group> computeGroups(const ComputeGroupsState& state) {
    const auto& data = state.proxiesData;
    // Without proxies there are no groups, even if `all` still lists names.
    if (data.proxies.empty()) return {};
    // The same reader as the core's answer, over the same text.
    Json all = Json::array();
    for (const auto& name : data.all) all.push_back(name);
    Json proxies = Json::object();
    for (const auto& [name, object] : data.proxies) proxies[name] = object;
    const std::string text = Json{{"proxies", std::move(proxies)}, {"all", std::move(all)}}.dump();
    return groupsOfAnswer(text, state, false).groups;
}

// Takes the state by value, so the caller may change or drop its own while the future is pending.
QFuture<std::vector<Group>> toGroupsTask(ComputeGroupsState state) {
    return runWorker(&computeGroups, std::move(state));
}

}  // namespace tessarin
