// The getProxies answer, written as text straight from the indexed
// configuration (with tens of thousands of proxies, building a value tree of
// every entry first cost far more than the answer itself) and kept until the
// configuration changes.
#include "core_session.h"
#include "json_text.h"

#include <string_view>
#include <unordered_map>

namespace tessarin::core {
namespace {

// One key of the answer's "proxies" object, in the order it is written.
struct Entry {
    std::string_view name;
    std::string_view type;  // for proxies and the built-in targets
    bool udp = true;
    bool isGroup = false;
    const GroupInfo* group = nullptr;  // null with isGroup: GLOBAL
};

void appendBool(LargePageText& out, bool value) { out += value ? "true" : "false"; }

}  // namespace

void CoreSession::writeProxiesAnswer() {
    LargePageText& out = proxiesAnswer_.text;
    std::vector<ProxiesAnswer::Now>& nows = proxiesAnswer_.nows;
    out.clear();  // its buffer is kept: written again, it is warm
    nows.clear();
    std::vector<Entry> entries;
    std::size_t count = 5 + config_.proxies.size() + config_.groups.size() + 1;
    for (const auto& provider : config_.providers) count += provider.proxies.size();
    entries.reserve(count);
    NameIndex place;
    place.restart(count);
    // The first entry of a name stays; a group takes the place of an entry of its name.
    auto addProxy = [&](std::string_view name, std::string_view type, bool udp) {
        if (place.emplace(name, std::uint32_t(entries.size())).second) entries.push_back({name, type, udp});
    };
    auto addGroup = [&](std::string_view name, const GroupInfo* group) {
        const Entry entry{name, {}, true, true, group};
        const auto [at, added] = place.emplace(name, std::uint32_t(entries.size()));
        if (added) entries.push_back(entry);
        else entries[at] = entry;
    };
    addProxy("DIRECT", "Direct", true);
    addProxy("REJECT", "Reject", true);
    addProxy("REJECT-DROP", "RejectDrop", true);
    addProxy("PASS", "Pass", true);
    addProxy("COMPATIBLE", "Compatible", true);
    // The type names outlive the entries: one text per written type.
    std::unordered_map<std::string, std::string> typeNames;
    const std::string* lastWritten = nullptr;  // proxies of one type often come in a row
    std::string_view lastType;
    auto typeOf = [&](const std::string& written) -> std::string_view {
        if (lastWritten && *lastWritten == written) return lastType;
        lastWritten = &written;
        auto it = typeNames.find(written);
        if (it == typeNames.end()) it = typeNames.emplace(written, coreTypeName(written)).first;
        lastType = it->second;
        return lastType;
    };
    for (const auto& proxy : config_.proxies) addProxy(proxy.name, typeOf(proxy.type), proxy.udp);
    for (const auto& provider : config_.providers)
        for (const auto& proxy : provider.proxies) addProxy(proxy.name, typeOf(proxy.type), proxy.udp);
    for (const auto& group : config_.groups) addGroup(group.name, &group);
    addGroup("GLOBAL", nullptr);

    // The members of every group first, so the text is sized once: growing a
    // buffer of megabytes copies it each time.
    std::vector<std::vector<std::string_view>> members(entries.size());
    NameIndex seen;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        bytes += 2 * entry.name.size() + 64;
        if (!entry.isGroup) continue;
        members[i] = entry.group ? membersOf(*entry.group, seen) : globalMembers();
        for (const auto& member : members[i]) bytes += member.size() + 3;
    }
    bytes += bytes / 16 + 64;
    // A buffer far larger than this answer (an earlier, bigger configuration) goes.
    if (out.capacity() > 4 * bytes) LargePageText().swap(out);
    out.reserve(bytes);
    out += "{\"proxies\":{";
    bool first = true;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const Entry& entry = entries[at];
        if (!first) out.push_back(',');
        first = false;
        appendJsonString(out, entry.name);
        out += ":{\"name\":";
        appendJsonString(out, entry.name);
        if (!entry.isGroup) {
            out += ",\"type\":";
            appendJsonString(out, entry.type);
            out += ",\"udp\":";
            appendBool(out, entry.udp);
            out += ",\"history\":[]}";
            continue;
        }
        const GroupInfo* group = entry.group;
        const std::vector<std::string_view>& all = members[at];
        const std::string now = currentOf(std::string(entry.name), group, all);
        out += ",\"type\":";
        appendJsonString(out, group ? coreTypeName(group->type) : std::string("Selector"));
        out += ",\"all\":[";
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i) out.push_back(',');
            appendJsonString(out, all[i]);
        }
        out += "],\"now\":";
        nows.push_back({entry.name, group, out.size()});
        appendJsonString(out, now);
        nows.back().length = out.size() - nows.back().at;
        out += ",\"hidden\":";
        appendBool(out, group && group->hidden);
        out += ",\"icon\":";
        appendJsonString(out, group ? group->icon : std::string());
        out += ",\"udp\":true,\"history\":[]";
        if (group && !group->url.empty()) {
            out += ",\"testUrl\":";
            appendJsonString(out, group->url);
        }
        out.push_back('}');
    }
    out += "}}";
    proxiesAnswer_.generation = config_.generation();
    proxiesAnswer_.built = true;
    proxiesAnswer_.delaysStale = false;
}

void CoreSession::choiceChanged(const std::string& group) {
    for (auto& now : proxiesAnswer_.nows)
        if (now.group == group) now.stale = true;
}

void CoreSession::refreshProxiesAnswer() {
    ProxiesAnswer& answer = proxiesAnswer_;
    std::vector<std::string> values(answer.nows.size());
    bool changed = false;
    for (std::size_t i = 0; i < answer.nows.size(); ++i) {
        ProxiesAnswer::Now& slot = answer.nows[i];
        const bool automatic = slot.info && (slot.info->type == "url-test" || slot.info->type == "fallback");
        if (!slot.stale && !(answer.delaysStale && automatic)) continue;
        slot.stale = false;
        const std::string name(slot.group);
        const std::string now =
            currentOf(name, slot.info, slot.info ? membersOf(*slot.info) : globalMembers());
        appendJsonString(values[i], now);
        if (std::string_view(answer.text).substr(slot.at, slot.length) == values[i]) values[i].clear();
        else changed = true;
    }
    answer.delaysStale = false;
    if (changed) replaceSpans(answer.text, answer.nows, values);
}

std::string_view CoreSession::proxiesAnswer() {
    if (!proxiesAnswer_.built || proxiesAnswer_.generation != config_.generation()) writeProxiesAnswer();
    else refreshProxiesAnswer();
    return proxiesAnswer_.text;
}

}  // namespace tessarin::core
