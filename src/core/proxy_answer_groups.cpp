// The groups of the core's "getProxies" answer, read from its JSON text.
#include "core/proxy_grouping.h"

#include "core/proxy_answer_reader.h"
#include "models/json_text.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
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

using Places = std::vector<std::uint32_t>;

// A field's last value, as a proxy record takes it: where its string lies.
struct Field {
    enum Kind : std::uint8_t { absent, string, null, other };
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    Kind kind = absent;
    bool escaped = false;
};

// What the checking pass learns of an entry's value on its way past, so
// nothing reads the value again: whether it is an object, whether its last
// "type" names a group type, the fields a proxy record is made of, and where
// its last "all" lies.
struct ValueKind {
    bool object = false;
    bool group = false;
    Field name, type, now;
    std::optional<Span> all;
};

// The answer's entries by name, in the order of their first key, each with
// the span of its last value. Found through open addressing on one flat
// array of (hash, place + 1): a member lookup then costs one cache line and
// one comparison of names, a million times over when twenty groups each list
// every proxy. The names are copied next to each other, unescaped: compared
// where they lie in the text, each lookup missed the cache and the TLB, a
// proxy's object apart, and more so the larger the answer.
class Entries {
public:
    struct Entry {
        std::uint32_t keyAt;  // in `keys_`
        std::uint32_t keyLength;
        Span value;
        ValueKind kind;
    };
    std::vector<Entry> list;

    void add(const RawString& key, Span value, const ValueKind& kind) {
        const auto at = std::uint32_t(keys_.size());
        if (key.escaped) keys_ += unescape(key);
        else keys_ += key.raw;
        list.push_back(Entry{at, std::uint32_t(keys_.size() - at), value, kind});
    }

    // Indexes the list, a later value of a key replacing the earlier one at
    // its first place.
    void index() {
        std::size_t capacity = 16;
        while (capacity < 2 * list.size()) capacity <<= 1;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Entry entry = list[i];
            const std::string_view key = keyOf(entry);
            const std::uint32_t hash = hashOf(key);
            Slot& slot = slots_[probe(key, hash)];
            if (slot.place) {
                Entry& first = list[slot.place - 1];
                first.value = entry.value;
                first.kind = entry.kind;
            } else {
                list[kept++] = entry;
                slot = Slot{hash, std::uint32_t(kept)};
            }
        }
        list.resize(kept);
    }

    [[nodiscard]] std::string_view keyOf(const Entry& entry) const {
        return std::string_view(keys_).substr(entry.keyAt, entry.keyLength);
    }
    // The place of a name in `list`.
    [[nodiscard]] std::optional<std::uint32_t> placeOf(std::string_view name) const {
        const Slot& slot = slots_[probe(name, hashOf(name))];
        if (!slot.place) return std::nullopt;
        return slot.place - 1;
    }
    [[nodiscard]] const Entry* find(std::string_view name) const {
        const auto place = placeOf(name);
        return place ? &list[*place] : nullptr;
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t place = 0;  // 0: empty
    };
    static std::uint32_t hashOf(std::string_view name) { return std::uint32_t(std::hash<std::string_view>{}(name)); }
    // The slot of the name, or the empty one where it would go.
    [[nodiscard]] std::size_t probe(std::string_view name, std::uint32_t hash) const {
        std::size_t at = hash & mask_;
        while (slots_[at].place && (slots_[at].hash != hash || keyOf(list[slots_[at].place - 1]) != name))
            at = (at + 1) & mask_;
        return at;
    }

    std::string keys_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
};

// The text of a checked string, unescaped into `buffer` only where it must be.
std::string_view textOf(const RawString& s, std::string& buffer) {
    if (!s.escaped) return s.raw;
    buffer = unescape(s);
    return buffer;
}

bool keyIs(const RawString& key, std::string_view name) {
    std::string buffer;
    return textOf(key, buffer) == name;
}

Field fieldAt(Reader& reader, std::string_view text) {
    const char c = reader.next();
    if (c == '"') {
        const RawString s = reader.string();
        return {std::uint32_t(s.raw.data() - text.data()), std::uint32_t(s.raw.size()), Field::string, s.escaped};
    }
    reader.skip();
    return {0, 0, c == 'n' ? Field::null : Field::other, false};
}

RawString rawOf(std::string_view text, const Field& field) {
    return {text.substr(field.at, field.length), field.escaped};
}

ValueKind readEntryValue(Reader& reader, std::string_view text) {
    if (reader.next() != '{') {
        reader.skip();
        return {};
    }
    ValueKind kind;
    kind.object = true;
    reader.object([&](const RawString& key) {
        std::string buffer;
        const std::string_view name = textOf(key, buffer);
        if (name == "type") {
            kind.type = fieldAt(reader, text);
            std::string type;
            kind.group = kind.type.kind == Field::string && isGroupTypeName(textOf(rawOf(text, kind.type), type));
        } else if (name == "name") {
            kind.name = fieldAt(reader, text);
        } else if (name == "now") {
            kind.now = fieldAt(reader, text);
        } else if (name == "all") {
            const std::uint32_t begin = reader.at();
            reader.skip();
            kind.all = Span{begin, reader.at()};
        } else {
            reader.skip();
        }
    });
    return kind;
}

// The whole answer read once: its top-level fields, and the map under its
// last "proxies" when that is an object.
struct Answer {
    explicit Answer(std::string_view t) : text(t) {}
    std::string_view text;
    bool isObject = false;
    Entries top;
    Entries nested;
    bool nestedIsObject = false;
    std::optional<Span> all;  // the last top-level "all"

    [[nodiscard]] const Entries& entries() const { return nestedIsObject ? nested : top; }
    [[nodiscard]] std::string_view textOf(Span span) const { return text.substr(span.begin, span.end - span.begin); }
};

void readAnswer(Answer& answer) {
    const std::string_view text = answer.text;
    if (text.size() >= std::numeric_limits<std::uint32_t>::max()) refuse("an answer beyond 4 GiB");
    if (!simdjson::validate_utf8(text.data(), text.size())) refuse("malformed UTF-8");
    Reader reader(text, 0);
    if (reader.next() != '{') {
        reader.skip();
    } else {
        answer.isObject = true;
        reader.object([&](const RawString& key) {
            const std::uint32_t begin = reader.at();
            ValueKind kind;
            if (keyIs(key, "proxies")) {
                answer.nestedIsObject = reader.next() == '{';
                if (answer.nestedIsObject) {
                    kind.object = true;
                    answer.nested = Entries();
                    reader.object([&](const RawString& name) {
                        const std::uint32_t at = reader.at();
                        const ValueKind entry = readEntryValue(reader, text);
                        answer.nested.add(name, Span{at, reader.at()}, entry);
                    });
                } else {
                    reader.skip();
                }
            } else {
                kind = readEntryValue(reader, text);
            }
            const Span value{begin, reader.at()};
            if (keyIs(key, "all")) answer.all = value;
            answer.top.add(key, value, kind);
        });
    }
    if (!reader.atEnd()) refuse("text after the value");
    (answer.nestedIsObject ? answer.nested : answer.top).index();
}

// The last field named `key` of the object at `object`.
std::optional<Span> lastField(const Answer& answer, Span object, std::string_view key) {
    std::optional<Span> found;
    Reader reader(answer.text, object.begin);
    reader.object([&](const RawString& name) {
        const std::uint32_t begin = reader.at();
        reader.skip();
        if (keyIs(name, key)) found = Span{begin, reader.at()};
    });
    return found;
}

char firstByte(const Answer& answer, Span value) { return Reader(answer.text, value.begin).next(); }

// Calls onItem(span) for each item of the array at `list`.
template <typename OnItem>
void forEachItem(const Answer& answer, Span list, OnItem&& onItem) {
    Reader reader(answer.text, list.begin);
    reader.array([&] {
        const std::uint32_t begin = reader.at();
        reader.skip();
        onItem(Span{begin, reader.at()});
    });
}

// A string item as its text, anything else as its JSON.
std::string textOfItem(const Answer& answer, Span item) {
    Reader reader(answer.text, item.begin);
    if (reader.next() == '"') return unescape(reader.string());
    return parseJsonText(answer.textOf(item)).dump();
}

std::string joinFirst(const std::vector<std::string>& names, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < count; ++i) {
        if (i) out += ',';
        out += names[i];
    }
    return out;
}

// The developer line on the answer's GLOBAL group; reads only what it prints.
std::string globalLineOf(const Answer& answer, const std::vector<std::string>& firstOfOrder) {
    const Entries& entries = answer.entries();
    const std::string topLevel = joinFirst(firstOfOrder, 10);
    const Entries::Entry* global = entries.find("GLOBAL");
    if (!global || !global->kind.object) {
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < entries.list.size() && i < 20; ++i)
            keys.emplace_back(entries.keyOf(entries.list[i]));
        return "[GlobalModeDebug] raw getProxies GLOBAL missing: keys.first20=" + joinFirst(keys, 20) +
               " topLevelAll.first10=" + topLevel;
    }
    const auto field = [&](std::string_view key) {
        const auto value = lastField(answer, global->value, key);
        if (!value || firstByte(answer, *value) == 'n') return std::string();
        return textOfItem(answer, *value);
    };
    std::size_t count = 0;
    std::vector<std::string> first;
    if (const auto& members = global->kind.all; members && firstByte(answer, *members) == '[') {
        forEachItem(answer, *members, [&](Span item) {
            ++count;
            if (first.size() < 10) first.push_back(textOfItem(answer, item));
        });
    }
    return "[GlobalModeDebug] raw getProxies GLOBAL: type=" + field("type") + " now=" + field("now") +
           " all.count=" + std::to_string(count) + " all.first10=" + joinFirst(first, 10) +
           " topLevelAll.first10=" + topLevel;
}

// Calls onName(name) for each name in the order groups are offered: the
// answer's own list, else GLOBAL and its members, else every entry.
template <typename OnName>
void forEachOfOrder(const Answer& answer, OnName&& onName) {
    const auto items = [&](Span list) {
        forEachItem(answer, list, [&](Span item) {
            Reader reader(answer.text, item.begin);
            if (reader.next() != '"') return onName(textOfItem(answer, item));
            std::string buffer;
            onName(textOf(reader.string(), buffer));
        });
    };
    const Entries& entries = answer.entries();
    if (answer.all && firstByte(answer, *answer.all) == '[') {
        items(*answer.all);
    } else if (const Entries::Entry* global = entries.find("GLOBAL"); global && global->kind.object) {
        onName("GLOBAL");
        if (const auto& members = global->kind.all; members && firstByte(answer, *members) == '[') items(*members);
    } else {
        for (const auto& entry : entries.list) onName(entries.keyOf(entry));
    }
}

// A proxy record from what the checking pass kept of its fields; anything
// unusual goes through the record's own decoder, which words the error.
Proxy proxyOf(const Answer& answer, const Entries::Entry& entry) {
    const ValueKind& kind = entry.kind;
    if (kind.object && kind.name.kind == Field::string && kind.type.kind == Field::string &&
        kind.now.kind != Field::other) {
        Proxy proxy{unescape(rawOf(answer.text, kind.name)), unescape(rawOf(answer.text, kind.type)), std::nullopt};
        if (kind.now.kind == Field::string) proxy.now = unescape(rawOf(answer.text, kind.now));
        return proxy;
    }
    return fromJson<Proxy>(parseJsonText(answer.textOf(entry.value)));
}

}  // namespace

AnswerGroups groupsOfAnswer(std::string_view text, const ComputeGroupsState& settings, bool withGlobalLine) {
    AnswerGroups out;
    Answer answer(text);
    readAnswer(answer);
    if (!answer.isObject) return out;
    const Entries& entries = answer.entries();

    // Each group once per time the order names it, with its members as
    // places in the answer's entries.
    std::vector<Places> members;
    std::vector<Group> groups;
    std::vector<std::string> firstOfOrder;
    // Groups that include everything list the same members in the same
    // words: such a list's text is read once. Lists are matched by size and
    // then bytes, which costs one pass where hashing first cost two; a size
    // holds a few lists at most, so lists that differ late cannot make the
    // matching quadratic.
    constexpr std::size_t kListsPerSize = 4;
    std::unordered_multimap<std::size_t, std::pair<Span, std::size_t>> listsRead;
    forEachOfOrder(answer, [&](std::string_view name) {
        if (withGlobalLine && firstOfOrder.size() < 10) firstOfOrder.emplace_back(name);
        if (entries.list.empty()) return;
        const Entries::Entry* entry = entries.find(name);
        if (!entry || !entry->kind.group) return;
        // The group's own fields without its member list, read below.
        Json own = Json::object();
        const std::optional<Span>& all = entry->kind.all;
        Reader reader(text, entry->value.begin);
        reader.object([&](const RawString& key) {
            const std::uint32_t begin = reader.at();
            if (all && begin == all->begin) return reader.jumpTo(all->end);
            reader.skip();
            if (!keyIs(key, "all")) own[unescape(key)] = parseJsonText(answer.textOf(Span{begin, reader.at()}));
        });
        own["all"] = Json::array();
        groups.push_back(fromJson<Group>(own));
        Places& places = members.emplace_back();
        if (!all || firstByte(answer, *all) != '[') return;
        const std::string_view raw = answer.textOf(*all);
        std::size_t sameSize = 0;
        for (auto [it, last] = listsRead.equal_range(raw.size()); it != last; ++it, ++sameSize) {
            const auto& [span, group] = it->second;
            if (answer.textOf(span) != raw) continue;
            places = members[group];
            return;
        }
        if (sameSize < kListsPerSize) listsRead.emplace(raw.size(), std::pair{*all, members.size() - 1});
        Reader list(text, all->begin);
        list.array([&] {
            if (list.next() != '"') return list.skip();
            std::string buffer;
            if (const auto place = entries.placeOf(textOf(list.string(), buffer))) places.push_back(*place);
        });
    });
    if (withGlobalLine) {
        out.globalLine = globalLineOf(answer, firstOfOrder);
        const Entries::Entry* global = entries.find("GLOBAL");
        out.globalFound = global && global->kind.object;
    }
    if (entries.list.empty()) return out;

    // Each proxy is decoded once, however many groups list it, into the one
    // table the groups point into, made at its final size in first-use order.
    constexpr std::uint32_t kNone = ~std::uint32_t(0);
    std::vector<std::uint32_t> slotOf(entries.list.size(), kNone);
    std::size_t used = 0;
    for (const auto& places : members)
        for (const std::uint32_t place : places)
            if (slotOf[place] == kNone) slotOf[place] = std::uint32_t(used++);
    auto table = std::make_shared<ProxyMembers::Table>();
    table->reserve(used);
    for (auto& places : members) {
        for (std::uint32_t& place : places) {
            const std::uint32_t slot = slotOf[place];
            if (slot == table->size()) table->push_back(proxyOf(answer, entries.list[place]));
            place = slot;
        }
    }
    const std::shared_ptr<const ProxyMembers::Table> shared = std::move(table);
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i].all = ProxyMembers(shared, std::move(members[i]));
    out.groups = computeSort(settings.defaultTestUrl, settings.delayMap, std::move(groups), settings.selectedMap,
                             settings.sortType);
    return out;
}

}  // namespace tessarin
