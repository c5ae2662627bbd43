/*
 * Turns the proxy core's JSON answers into display data and filters log lines and connections for
 * their pages. The codecs throw on a value they cannot read, while ProxiesData::fromRaw gives an
 * empty result for an answer that is no object. Both page filters lower-case the query up front
 * and then test each row through containsLowered, which expects that prepared form.
 * LogsState::list copies the passing lines directly, whereas TrackerInfosState::list copies the
 * rows that the index-only rowsOf picked.
 */
#include "models/core_payloads.h"

#include "common/format.h"

#include <QString>

#include <algorithm>

namespace tessarin {
namespace {

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

bool isAscii(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
    // pass as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `haystack` lower-cased contains `needle` (lower-cased already). An ASCII
// text is compared in place; any other goes through the full case mapping.
bool containsLowered(std::string_view haystack, const std::string& needle) {
    if (needle.empty()) return true;
    if (!isAscii(haystack)) return contains(lower(std::string(haystack)), needle);
    // Only the haystack side is folded, so a needle that still holds a capital letter matches
    // nothing.
    const auto hit = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                                 [](char a, char b) { return asciiLower(a) == b; });
    return hit != haystack.end();
}

}  // namespace

std::optional<SubscriptionInfo> CoreSubscriptionInfoCodec::read(const Json& j) {
    if (!j.is_object()) detail::wrongType("an object", j);
    // An absent or null figure counts as 0; a value that does not decode is reported with its key
    // joined in front of the inner message.
    const auto figure = [&](const char* key) -> std::int64_t {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) return 0;
        try {
            return JsonCodec<std::int64_t>::read(*it);
        } catch (const std::exception& e) {
            throw JsonDecodeError(detail::joinPath(key, e.what()));
        }
    };
    // An object gives a value even when it is empty: {} becomes four zeros, not nullopt.
    return SubscriptionInfo{figure("Upload"), figure("Download"), figure("Total"), figure("Expire")};
}

ProxiesData ProxiesData::fromRaw(Json raw) {
    ProxiesData data;
    if (!raw.is_object()) return data;
    const auto textOfElements = [](const Json& list) {
        std::vector<std::string> out;
        out.reserve(list.size());
        for (const auto& item : list) out.push_back(textOf(item));
        return out;
    };
    std::optional<std::vector<std::string>> topAll;
    // Read before `raw` is moved from below, because the fallback there gives away the whole
    // object, this list included.
    if (auto it = raw.find("all"); it != raw.end() && it->is_array()) topAll = textOfElements(*it);

    // Moved, not copied: the list can be large.
    Json proxies;
    // Without a "proxies" object the answer itself is taken as the map from name to object.
    if (auto it = raw.find("proxies"); it != raw.end() && it->is_object()) proxies = std::move(*it);
    else proxies = std::move(raw);

    if (topAll) {
        data.all = std::move(*topAll);
    } else if (auto global = proxies.find("GLOBAL"); global != proxies.end() && global->is_object()) {
        // GLOBAL's own member order decides here: members A and B give GLOBAL, A, B.
        data.all.push_back("GLOBAL");
        if (auto members = global->find("all"); members != global->end() && members->is_array()) {
            for (auto& name : textOfElements(*members)) data.all.push_back(std::move(name));
        }
    } else {
        data.all.reserve(proxies.size());
        for (auto it = proxies.begin(); it != proxies.end(); ++it) data.all.push_back(it.key());
    }
    // This comes last because it moves the values out, and the GLOBAL branch above still reads the
    // member list inside one of them.
    for (auto it = proxies.begin(); it != proxies.end(); ++it) data.proxies.set(it.key(), std::move(it.value()));
    return data;
}

GroupType LenientGroupTypeCodec::read(const Json& j) {
    if (!j.is_string()) detail::wrongType("a text", j);
    const auto& text = j.get_ref<const std::string&>();
    try {
        return parseGroupType(text);
    } catch (const UnimplementedError&) {
        // Turned into a decode error that quotes the offending text, so the lookup's own exception
        // does not reach whoever decodes the record.
        throw JsonDecodeError("`" + text + "` is not a group type");
    }
}

std::string Group::getCurrentSelectedName(const std::string& selected) const {
    // In a computed group `now` wins and the user's choice only fills in while `now` is absent or
    // empty; in other groups the choice wins.
    if (isComputedSelected(type)) return now && !now->empty() ? *now : selected;
    if (!selected.empty()) return selected;
    return now.value_or("");
}

const Group* getGroup(const std::vector<Group>& groups, const std::string& name) {
    for (const auto& group : groups) {
        if (group.name == name) return &group;
    }
    return nullptr;
}

int DelayState::compareTo(const DelayState& other) const {
    // Delays 80, 0 and -1 get ranks 0, 1 and 2 and sort in that order, although -1 is the smallest
    // number.
    const auto rank = [](std::int64_t d) { return d > 0 ? 0 : d == 0 ? 1 : 2; };
    const int a = rank(delay);
    const int b = rank(other.delay);
    if (a != b) return a < b ? -1 : 1;
    if (delay != other.delay) return delay < other.delay ? -1 : 1;
    if (group != other.group) return group ? -1 : 1;
    return 0;
}

// StampNotRead leaves the field empty on decode, so the time is filled in here.
void Log::afterJsonRead(Log& log, const Json&) { log.dateTime = timeStamp(); }

Log Log::app(std::string message) { return Log{LogLevel::info, std::move(message), timeStamp()}; }

std::string Log::timeStamp() { return DateTime::now().toString().substr(0, 19); }

std::string Traffic::desc() const {
    return TrafficShowExt::show(NumExt::traffic(up)) + " ↑ " + TrafficShowExt::show(NumExt::traffic(down)) + " ↓";
}

std::string TrackerInfo::desc() const {
    std::string address;
    for (const auto* part : {&metadata.host, &metadata.destinationIP}) {
        if (part->empty()) continue;
        if (!address.empty()) address += '/';
        address += *part;
    }
    return metadata.network + "://" + address + ":" + metadata.destinationPort;
}

std::string TrackerInfo::progressText() const {
    std::string text = metadata.process;
    if (metadata.uid != 0) text += "(" + std::to_string(metadata.uid) + ")";
    return trimmed(text);
}

std::vector<Log> LogsState::list() const {
    // Built once before the loop, so the query is lower-cased a single time and not per line.
    const LogsFilter filter = LogsFilter::of(*this);
    std::vector<Log> out;
    for (const auto& log : logs)
        if (filter.passes(log)) out.push_back(log);
    return out;
}

LogsFilter LogsFilter::of(const LogsState& state) { return LogsFilter{state.keywords, lower(state.query)}; }

bool LogsFilter::passes(const Log& log) const {
    const std::string_view level = enumName(log.logLevel);
    if (!levels.empty() && std::find(levels.begin(), levels.end(), level) == levels.end()) return false;
    if (query.empty() || level.find(query) != std::string_view::npos) return true;
    return containsLowered(log.payload, query);
}

std::vector<std::uint32_t> TrackerInfosState::rowsOf(const std::vector<TrackerInfo>& infos,
                                                     const std::vector<std::string>& keywords,
                                                     const std::string& query) {
    // Two forms are kept: the destination address is searched with the untrimmed text, the other
    // fields with the trimmed one.
    const auto q2 = lower(query);
    const auto q1 = trimmed(q2);
    std::vector<std::uint32_t> out;
    out.reserve(infos.size());
    std::string chains;
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const TrackerInfo& info = infos[i];
        // Unlike the chosen log levels, keywords add up: each must equal the process or one of the
        // chain names. An empty list lets every connection through.
        const bool tagged = std::all_of(keywords.begin(), keywords.end(), [&](const std::string& k) {
            return k == info.metadata.process || std::find(info.chains.begin(), info.chains.end(), k) != info.chains.end();
        });
        if (!tagged) continue;
        chains.clear();
        // The names are joined without a separator, so a query can span two neighbours: "ab" and
        // "cd" are also found by "bc".
        for (const auto& c : info.chains) chains += c;
        const auto& m = info.metadata;
        if (containsLowered(m.network, q1) || containsLowered(m.host, q1) || containsLowered(m.destinationIP, q2) ||
            containsLowered(m.process, q1) || containsLowered(chains, q1)) {
            // The index is only good for `infos` as it is now; inserting or removing rows shifts
            // it.
            out.push_back(std::uint32_t(i));
        }
    }
    return out;
}

std::vector<TrackerInfo> TrackerInfosState::list() const {
    std::vector<TrackerInfo> out;
    for (const auto row : rowsOf(trackerInfos, keywords, query)) out.push_back(trackerInfos[row]);
    return out;
}

}  // namespace tessarin
