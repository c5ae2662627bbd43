#include "core/proxy_grouping.h"

#include "common/text_ops.h"
#include "core/worker_tasks.h"
#include "models/json_text.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    auto& keys = known[{url, &table}];
    keys.resize(table.size());
    // Each member's key once, not once per comparison.
    std::vector<std::pair<DelayState, std::uint32_t>> keyed;
    keyed.reserve(group.all.size());
    for (const std::uint32_t place : group.all.places()) {
        const std::string& name = group.all.at(place).name;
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

// The core's answer is read straight from its bytes by a reader that keeps
// no index and no tree: on this machine every fresh 4 KiB page costs about
// 20 µs, and a token index or a value tree of a 50 MB answer is mostly fresh
// pages. The reader refuses exactly what a strict JSON parser refuses (the
// one the rest of the client uses), so a broken answer fails as before.
constexpr std::uint32_t kMaxDepth = 1024;

[[noreturn]] void refuse(const char* why) { throw JsonDecodeError(std::string("not JSON: ") + why); }

// A span of the text, as offsets.
struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// A string as it stands between its quotes; `escaped` when it holds escapes.
struct RawString {
    std::string_view raw;
    bool escaped = false;
};

int jsonHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The first quote, backslash or control character at or after `p`, or `end`.
const char* stringStop(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i slash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, slash)),
                                         _mm_cmpeq_epi8(_mm_min_epu8(v, control), v));
        if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && std::uint8_t(*p) >= 0x20) ++p;
    return p;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::uint32_t hex4(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 4) | std::uint32_t(jsonHexDigit(p[i]));
    return v;
}

// The text of a string the reader has already checked.
std::string unescape(RawString s) {
    if (!s.escaped) return std::string(s.raw);
    std::string out;
    out.reserve(s.raw.size());
    for (std::size_t i = 0; i < s.raw.size(); ++i) {
        const char c = s.raw[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        const char e = s.raw[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = hex4(s.raw.data() + i + 1);
                i += 4;
                if (cp >= 0xD800 && cp < 0xDC00) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(s.raw.data() + i + 3) - 0xDC00);
                    i += 6;
                }
                appendUtf8(out, cp);
                break;
            }
            default: out += e; break;  // '"', '\\', '/'
        }
    }
    return out;
}

// A forward reader over the text that checks every byte it passes.
class Reader {
public:
    Reader(std::string_view text, std::uint32_t at) : begin_(text.data()), p_(text.data() + at), end_(text.data() + text.size()) {}

    [[nodiscard]] std::uint32_t at() const { return std::uint32_t(p_ - begin_); }
    // Steps to `at`, the end of a value a reader has already checked.
    void jumpTo(std::uint32_t at) { p_ = begin_ + at; }
    // The next byte after blanks; '\0' at the end, which no value starts with.
    char next() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
        return p_ < end_ ? *p_ : '\0';
    }
    [[nodiscard]] bool atEnd() { return next() == '\0' && p_ == end_; }

    RawString string() {
        if (next() != '"') refuse("a string expected");
        const char* const start = ++p_;
        bool escaped = false;
        while (true) {
            p_ = stringStop(p_, end_);
            if (p_ == end_) refuse("an unterminated string");
            const char c = *p_;
            if (c == '"') break;
            if (c != '\\') refuse("a control character in a string");
            escaped = true;
            escape();
        }
        RawString out{std::string_view(start, std::size_t(p_ - start)), escaped};
        ++p_;
        return out;
    }

    // Checks one value of any kind and steps past it.
    void skip() {
        char closers[kMaxDepth];
        std::uint32_t open = 0;
        while (true) {
            const char c = next();
            if (c == '{' || c == '[') {
                ++p_;
                const char closer = c == '{' ? '}' : ']';
                if (next() == closer) {
                    ++p_;
                } else {
                    if (depth_ + open + 1 >= kMaxDepth) refuse("nested too deep");
                    closers[open++] = closer;
                    if (closer == '}') key();
                    continue;
                }
            } else {
                scalar(c);
            }
            // After a value: close what ends here, or go on to the next one.
            while (open) {
                const char after = next();
                if (after == closers[open - 1]) {
                    ++p_;
                    --open;
                } else if (after == ',') {
                    ++p_;
                    if (closers[open - 1] == '}') key();
                    break;
                } else {
                    refuse("a comma or a closing bracket expected");
                }
            }
            if (!open) return;
        }
    }

    // Calls onField(key, reader) for each field of the object ahead, which
    // must step past the field's value.
    template <typename OnField>
    void object(OnField&& onField) {
        if (next() != '{') refuse("an object expected");
        ++p_;
        if (next() == '}') {
            ++p_;
            return;
        }
        enter();
        while (true) {
            const RawString name = key();
            onField(name);
            const char after = next();
            if (after != ',' && after != '}') refuse("a comma or a closing brace expected");
            ++p_;
            if (after == '}') break;
        }
        --depth_;
    }

    template <typename OnItem>
    void array(OnItem&& onItem) {
        if (next() != '[') refuse("an array expected");
        ++p_;
        if (next() == ']') {
            ++p_;
            return;
        }
        enter();
        while (true) {
            onItem();
            const char after = next();
            if (after != ',' && after != ']') refuse("a comma or a closing bracket expected");
            ++p_;
            if (after == ']') break;
        }
        --depth_;
    }

private:
    void enter() {
        if (++depth_ >= kMaxDepth) refuse("nested too deep");
    }

    RawString key() {
        const RawString name = string();
        if (next() != ':') refuse("a colon expected");
        ++p_;
        return name;
    }

    // At a backslash inside a string.
    void escape() {
        ++p_;
        const char e = p_ < end_ ? *p_++ : '\0';
        if (e == 'u') {
            const std::uint32_t cp = unit();
            if (cp >= 0xDC00 && cp < 0xE000) refuse("a lone low surrogate");
            if (cp >= 0xD800 && cp < 0xDC00) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') refuse("a lone high surrogate");
                p_ += 2;
                const std::uint32_t low = unit();
                if (low < 0xDC00 || low >= 0xE000) refuse("a lone high surrogate");
            }
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
            refuse("an unknown escape");
        }
    }
    std::uint32_t unit() {
        if (end_ - p_ < 4) refuse("a short unicode escape");
        for (int i = 0; i < 4; ++i)
            if (jsonHexDigit(p_[i]) < 0) refuse("a broken unicode escape");
        const std::uint32_t v = hex4(p_);
        p_ += 4;
        return v;
    }

    void scalar(char c) {
        if (c == '"') {
            (void)string();
        } else if (c == 't') {
            word("true");
        } else if (c == 'f') {
            word("false");
        } else if (c == 'n') {
            word("null");
        } else {
            number();
        }
    }
    void word(std::string_view w) {
        if (std::size_t(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) refuse("an unknown word");
        p_ += w.size();
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    std::size_t digits() {
        const char* const start = p_;
        while (p_ < end_ && digit(*p_)) ++p_;
        return std::size_t(p_ - start);
    }
    // Integers must fit 64 bits and other numbers a double, as the strict
    // parser has it.
    void number() {
        const char* const start = p_;
        const bool negative = p_ < end_ && *p_ == '-';
        if (negative) ++p_;
        const char* const intStart = p_;
        const std::size_t intDigits = digits();
        if (intDigits == 0 || (intDigits > 1 && *intStart == '0')) refuse("a broken number");
        bool integer = true;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            integer = false;
            if (digits() == 0) refuse("a broken number");
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integer = false;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (digits() == 0) refuse("a broken number");
        }
        if (integer) {
            if (intDigits < 19) return;
            const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
            const std::string_view value(intStart, intDigits);
            if (intDigits > limit.size() || (intDigits == limit.size() && value > limit)) refuse("an integer beyond 64 bits");
            return;
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, p_, value);
        // Out of range is also what a value too small to show says; only
        // one too large for a double is refused.
        if (error == std::errc::result_out_of_range && magnitude(intStart) > 0) refuse("a number beyond a double");
        if (error != std::errc() && error != std::errc::result_out_of_range) refuse("a broken number");
        (void)end;
    }
    // Roughly the power of ten of a checked number that starts at `p`.
    long long magnitude(const char* p) const {
        long long digitsBeforePoint = 0;
        bool leading = true;
        long long leadingZerosAfterPoint = 0;
        bool point = false;
        bool zero = true;
        for (; p < p_ && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                point = true;
            } else if (*p == '0' && leading) {
                if (point) ++leadingZerosAfterPoint;
            } else {
                leading = false;
                zero = false;
                if (!point) ++digitsBeforePoint;
            }
        }
        if (zero) return std::numeric_limits<long long>::min();
        long long exponent = 0;
        if (p < p_) {
            ++p;
            const bool minus = *p == '-';
            if (*p == '+' || *p == '-') ++p;
            for (; p < p_ && exponent < 1'000'000'000; ++p) exponent = exponent * 10 + (*p - '0');
            if (minus) exponent = -exponent;
        }
        return (digitsBeforePoint ? digitsBeforePoint : -leadingZerosAfterPoint) + exponent;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
    std::uint32_t depth_ = 0;
};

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

std::vector<Group> computeGroups(const ComputeGroupsState& state) {
    const auto& data = state.proxiesData;
    if (data.proxies.empty()) return {};
    // The same reader as the core's answer, over the same text.
    Json all = Json::array();
    for (const auto& name : data.all) all.push_back(name);
    Json proxies = Json::object();
    for (const auto& [name, object] : data.proxies) proxies[name] = object;
    const std::string text = Json{{"proxies", std::move(proxies)}, {"all", std::move(all)}}.dump();
    return groupsOfAnswer(text, state, false).groups;
}

QFuture<std::vector<Group>> toGroupsTask(ComputeGroupsState state) {
    return runWorker(&computeGroups, std::move(state));
}

}  // namespace tessarin
