#include "core/proxy_grouping.h"

#include "common/text_ops.h"
#include "core/worker_tasks.h"
#include "models/json_text.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

namespace tessarin {
namespace {

// The core's own type names of groups; every other type is a plain proxy.
bool isGroupTypeName(std::string_view type) {
    static constexpr std::array<std::string_view, 5> kNames = {"Selector", "URLTest", "Fallback", "LoadBalance",
                                                               "Relay"};
    return std::find(kNames.begin(), kNames.end(), type) != kNames.end();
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

using Places = std::vector<std::uint32_t>;

Places sortOfName(const ProxyMembers& members) {
    Places places = members.places();
    const auto& table = *members.table();
    std::stable_sort(places.begin(), places.end(), [&](std::uint32_t a, std::uint32_t b) {
        return lessByCodeUnits(table[a].name, table[b].name);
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
    auto& keys = known[{url, &table}];
    keys.resize(table.size());
    // Each member's key once, not once per comparison.
    std::vector<std::pair<DelayState, std::uint32_t>> keyed;
    keyed.reserve(group.all.size());
    for (const std::uint32_t place : group.all.places()) {
        auto& key = keys[place];
        if (!key) key = delayStateOf(delayMap, groups, table[place].name, selectedMap, url);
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
    struct Done {
        std::string url;
        const ProxyMembers::Table* table;
        Places in;
        Places out;
    };
    std::vector<Done> done;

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
        if (group.all.empty()) continue;
        Places places;
        if (sortType == ProxiesSortType::name) {
            places = lists.sorted(group.all, {}, [&] { return sortOfName(group.all); });
        } else {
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

namespace {

using Element = simdjson::dom::element;

void check(simdjson::error_code error) {
    if (error) throw JsonDecodeError(std::string("not JSON: ") + simdjson::error_message(error));
}

// The value of a key as the order-keeping parser has it: the last one.
std::optional<Element> lastField(simdjson::dom::object object, std::string_view key) {
    std::optional<Element> found;
    for (const auto field : object)
        if (field.key == key) found = field.value;
    return found;
}

Json jsonOf(Element value) { return parseJsonText(simdjson::minify(value)); }

std::string textOfItem(Element item) {
    if (item.is_string()) return std::string(std::string_view(item));
    return jsonOf(item).dump();
}

// A proxy record straight from its object; anything unusual goes through
// the record's own decoder, which words the error.
Proxy proxyOf(Element value) {
    if (value.is_object()) {
        std::optional<Element> name, type, now;
        for (const auto field : simdjson::dom::object(value)) {
            if (field.key == "name") name = field.value;
            else if (field.key == "type") type = field.value;
            else if (field.key == "now") now = field.value;
        }
        if (name && name->is_string() && type && type->is_string() && (!now || now->is_null() || now->is_string())) {
            Proxy proxy{std::string(std::string_view(*name)), std::string(std::string_view(*type)), std::nullopt};
            if (now && now->is_string()) proxy.now = std::string(std::string_view(*now));
            return proxy;
        }
    }
    return fromJson<Proxy>(jsonOf(value));
}

// The answer's entries by name: the first place of a name, its last value.
struct Entries {
    std::vector<std::pair<std::string_view, Element>> list;
    std::unordered_map<std::string_view, std::uint32_t> places;

    explicit Entries(simdjson::dom::object object) {
        list.reserve(object.size());
        places.reserve(object.size());
        for (const auto field : object) {
            const auto [it, added] = places.emplace(field.key, std::uint32_t(list.size()));
            if (added) list.emplace_back(field.key, field.value);
            else list[it->second].second = field.value;
        }
    }
    const Element* find(std::string_view name) const {
        auto it = places.find(name);
        return it == places.end() ? nullptr : &list[it->second].second;
    }
};

std::string joinFirst(const std::vector<std::string>& names, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < count; ++i) {
        if (i) out += ',';
        out += names[i];
    }
    return out;
}

// The developer line on the answer's GLOBAL group; reads only what it prints.
std::string globalLineOf(const Entries& entries, const std::vector<std::string>& order) {
    const std::string topLevel = joinFirst(order, 10);
    const Element* global = entries.find("GLOBAL");
    if (!global || !global->is_object()) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < entries.list.size() && i < 20; ++i) keys.emplace_back(entries.list[i].first);
        return "[GlobalModeDebug] raw getProxies GLOBAL missing: keys.first20=" + joinFirst(keys, 20) +
               " topLevelAll.first10=" + topLevel;
    }
    const simdjson::dom::object object(*global);
    const auto field = [&](std::string_view key) {
        const auto value = lastField(object, key);
        if (!value || value->is_null()) return std::string();
        return textOfItem(*value);
    };
    std::size_t count = 0;
    std::vector<std::string> first;
    if (const auto members = lastField(object, "all"); members && members->is_array()) {
        const simdjson::dom::array list(*members);
        count = list.size();
        for (const auto item : list) {
            if (first.size() == 10) break;
            first.push_back(textOfItem(item));
        }
    }
    return "[GlobalModeDebug] raw getProxies GLOBAL: type=" + field("type") + " now=" + field("now") +
           " all.count=" + std::to_string(count) + " all.first10=" + joinFirst(first, 10) +
           " topLevelAll.first10=" + topLevel;
}

}  // namespace

AnswerGroups groupsOfAnswer(std::string_view text, const ComputeGroupsState& settings, bool padded,
                            bool withGlobalLine) {
    AnswerGroups out;
    simdjson::dom::parser parser;
    Element root;
    check(parser.parse(text.data(), text.size(), !padded).get(root));
    if (!root.is_object()) return out;
    const simdjson::dom::object rootObject(root);
    const auto topAll = lastField(rootObject, "all");
    const auto nested = lastField(rootObject, "proxies");
    const Entries entries(nested && nested->is_object() ? simdjson::dom::object(*nested) : rootObject);

    // The names in the order groups are offered.
    std::vector<std::string> order;
    if (topAll && topAll->is_array()) {
        const simdjson::dom::array list(*topAll);
        order.reserve(list.size());
        for (const auto item : list) order.push_back(textOfItem(item));
    } else if (const Element* global = entries.find("GLOBAL"); global && global->is_object()) {
        order.emplace_back("GLOBAL");
        if (const auto members = lastField(simdjson::dom::object(*global), "all"); members && members->is_array())
            for (const auto item : simdjson::dom::array(*members)) order.push_back(textOfItem(item));
    } else {
        order.reserve(entries.list.size());
        for (const auto& [name, value] : entries.list) order.emplace_back(name);
    }
    if (withGlobalLine) {
        out.globalLine = globalLineOf(entries, order);
        out.globalFound = entries.find("GLOBAL") && entries.find("GLOBAL")->is_object();
    }
    if (entries.list.empty()) return out;

    // Each proxy is decoded once, however many groups list it, into the one
    // table the groups point into.
    auto table = std::make_shared<ProxyMembers::Table>();
    // At most one row per entry: the table is held as long as the groups, so
    // it is not left with the slack of growing by doubling.
    table->reserve(entries.list.size());
    std::vector<std::int64_t> decoded(entries.list.size(), -1);
    std::vector<Places> members;
    std::vector<Group> groups;
    for (const auto& name : order) {
        const Element* object = entries.find(name);
        if (!object || !object->is_object()) continue;
        const simdjson::dom::object fields(*object);
        const auto type = lastField(fields, "type");
        if (!type || !type->is_string() || !isGroupTypeName(std::string_view(*type))) continue;
        // The group's own fields without its member list, read below.
        Json own = Json::object();
        for (const auto field : fields)
            if (field.key != "all") own[std::string(field.key)] = jsonOf(field.value);
        own["all"] = Json::array();
        groups.push_back(fromJson<Group>(own));
        Places& places = members.emplace_back();
        const auto all = lastField(fields, "all");
        if (!all || !all->is_array()) continue;
        const simdjson::dom::array list(*all);
        places.reserve(list.size());
        for (const auto member : list) {
            if (!member.is_string()) continue;
            const auto found = entries.places.find(std::string_view(member));
            if (found == entries.places.end()) continue;
            auto& slot = decoded[found->second];
            if (slot < 0) {
                table->push_back(proxyOf(entries.list[found->second].second));
                slot = std::int64_t(table->size() - 1);
            }
            places.push_back(std::uint32_t(slot));
        }
    }
    const std::shared_ptr<const ProxyMembers::Table> shared = std::move(table);
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i].all = ProxyMembers(shared, std::move(members[i]));
    out.groups = computeSort(settings.defaultTestUrl, settings.delayMap, std::move(groups), settings.selectedMap,
                             settings.sortType);
    return out;
}

std::vector<Group> computeGroups(const ComputeGroupsState& state) {
    const auto& data = state.proxiesData;
    if (data.proxies.empty()) return {};
    // The same reader as the core's answer, over the same text.
    Json all = Json::array();
    for (const auto& name : data.all) all.push_back(name);
    Json proxies = Json::object();
    for (const auto& [name, object] : data.proxies) proxies[name] = object;
    const std::string text = Json{{"proxies", std::move(proxies)}, {"all", std::move(all)}}.dump();
    return groupsOfAnswer(text, state, false, false).groups;
}

QFuture<std::vector<Group>> toGroupsTask(ComputeGroupsState state) {
    return runWorker(&computeGroups, std::move(state));
}

}  // namespace tessarin
