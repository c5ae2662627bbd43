/*
 * Translates between model values and the text or integers kept in database columns. Writers build
 * a JSON value and dump it through compact; readers go through parseColumn, then check the shape
 * they need, so malformed text or a wrong container type surfaces as a DatabaseError that names
 * the kind of column. Sets reuse the list form, and times are reduced to seconds by separate
 * functions.
 */
#include "database/converters.h"

#include "database/sql.h"

#include "common/nesting_depth.h"

namespace tessarin {

namespace {

Json parseColumn(const std::string& text, const char* what) {
    // Nesting is checked before parsing, so text nested too deeply is refused without being handed
    // to the parser.
    if (auto tooDeep = jsonNestingError(text)) {
        throw DatabaseError(std::string("malformed JSON in a ") + what + " column: " + *tooDeep);
    }
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        throw DatabaseError(std::string("malformed JSON in a ") + what + " column: " + e.what());
    }
}

// dump() with its defaults writes a single line and throws on a string that is not valid UTF-8.
std::string compact(const Json& json) { return json.dump(); }

}  // namespace

std::string StringMapConverter::toSql(const std::map<std::string, std::string>& map) {
    Json out = Json::object();
    // std::map iterates in key order, so equal maps give the same text.
    for (const auto& [k, v] : map) out[k] = v;
    return compact(out);
}

std::map<std::string, std::string> StringMapConverter::fromSql(const std::string& text) {
    const Json json = parseColumn(text, "map");
    if (!json.is_object()) throw DatabaseError("a map column holds " + std::string(json.type_name()) + ", not an object");
    std::map<std::string, std::string> out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_string()) throw DatabaseError("map value \"" + it.key() + "\" is not a text");
        out[it.key()] = it.value().get<std::string>();
    }
    return out;
}

std::string StringListConverter::toSql(const std::vector<std::string>& list) {
    Json out = Json::array();
    for (const auto& item : list) out.push_back(item);
    return compact(out);
}

std::vector<std::string> StringListConverter::fromSql(const std::string& text) {
    const Json json = parseColumn(text, "list");
    if (!json.is_array()) throw DatabaseError("a list column holds " + std::string(json.type_name()) + ", not an array");
    std::vector<std::string> out;
    out.reserve(json.size());
    // Reading [1,"a"] gives "1" and "a"; writing that list back stores ["1","a"], so the number
    // has become a text.
    for (const auto& item : json) out.push_back(item.is_string() ? item.get<std::string>() : item.dump());
    return out;
}

std::string StringSetConverter::toSql(const OrderedSet<std::string>& set) { return StringListConverter::toSql(set.items()); }

OrderedSet<std::string> StringSetConverter::fromSql(const std::string& text) {
    OrderedSet<std::string> out;
    // Items go in by stored order, which toSql took from items().
    for (auto& item : StringListConverter::fromSql(text)) out.insert(std::move(item));
    return out;
}

std::string SubscriptionInfoConverter::toSql(const SubscriptionInfo& info) { return compact(toJson(info)); }

SubscriptionInfo SubscriptionInfoConverter::fromSql(const std::string& text) {
    try {
        return fromJson<SubscriptionInfo>(parseColumn(text, "subscription"));
    } catch (const JsonDecodeError& e) {
        throw DatabaseError(std::string("malformed subscription column: ") + e.what());
    }
}

std::int64_t toEpochSeconds(const DateTime& time) {
    const std::int64_t us = time.microsecondsSinceEpoch();
    // Floor, so a time just before the epoch does not round up to it.
    return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

DateTime fromEpochSeconds(std::int64_t seconds) { return DateTime::fromMillisecondsSinceEpoch(seconds * 1000, false); }

}  // namespace tessarin
