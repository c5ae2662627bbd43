#pragma once

// Small records that several parts share: the generic outcome Result, the
// IP-location answer, user scripts, hot-key bindings, the WebDAV backup
// target, file facts and failed-update messages.

#include "common/format.h"
#include "enum/enums.h"
#include "models/date_time.h"
#include "models/record.h"

#include <QFuture>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessarin {

// --- type names for generic text forms ----------------------------------------

template <typename T>
struct TypeName {
    static std::string name() {
        if constexpr (Record<T>) return std::string(T::recordName);
        else if constexpr (DeclaredEnum<T>) return std::string(enumTypeName(T{}));
        else if constexpr (std::is_same_v<T, bool>) return "bool";
        else if constexpr (std::is_integral_v<T>) return "int";
        else if constexpr (std::is_floating_point_v<T>) return "double";
        else if constexpr (std::is_same_v<T, std::string>) return "String";
        else if constexpr (std::is_same_v<T, Json>) return "dynamic";
        else static_assert(sizeof(T) == 0, "no type name: specialise TypeName");
    }
};
template <typename T>
struct TypeName<std::vector<T>> {
    static std::string name() { return "List<" + TypeName<T>::name() + ">"; }
};
template <typename K, typename V>
struct TypeName<std::map<K, V>> {
    static std::string name() { return "Map<" + TypeName<K>::name() + ", " + TypeName<V>::name() + ">"; }
};
template <typename T>
struct TypeName<std::optional<T>> {
    static std::string name() { return TypeName<T>::name() + "?"; }
};

// --- Result -------------------------------------------------------------------

// A generic outcome: data with the empty message, or a message without data.
template <typename T>
struct Result {
    std::optional<T> data;
    ResultType type = ResultType::success;
    std::string message;

    [[nodiscard]] static Result success(T value) { return Result{std::move(value), ResultType::success, {}}; }
    [[nodiscard]] static Result error(std::string message) {
        return Result{std::nullopt, ResultType::error, std::move(message)};
    }
    [[nodiscard]] bool isSuccess() const { return type == ResultType::success; }

    bool operator==(const Result&) const = default;
};

// "Result<String>(data: x, type: ResultType.success, message: )"
template <typename T>
std::string toString(const Result<T>& r) {
    std::string out = "Result<" + TypeName<T>::name() + ">(data: ";
    appendText(out, r.data);
    out += ", type: " + toString(r.type) + ", message: " + r.message + ")";
    return out;
}

template <typename T>
struct TextForm<Result<T>> {
    static void append(std::string& out, const Result<T>& r) { out += toString(r); }
};

template <typename T>
struct HashOf<Result<T>> {
    static std::size_t hash(const Result<T>& r) {
        std::size_t seed = hashOf(r.data);
        hashCombine(seed, hashOf(r.type));
        hashCombine(seed, hashOf(r.message));
        return seed;
    }
};

// --- IpInfo -------------------------------------------------------------------

struct IpInfo {
    std::string ip;
    std::string countryCode;
    TESSARIN_RECORD(IpInfo, TS_F(ip).notInJson(), TS_F(countryCode).notInJson())

    // One reader per answer shape of the public lookup services. Each needs
    // both of its keys with text values and fails with "invalid json".
    [[nodiscard]] static IpInfo fromIpCountryJson(const Json& json);         // "ip", "country"
    [[nodiscard]] static IpInfo fromIpCountryCodeJson(const Json& json);     // "ip", "country_code"
    [[nodiscard]] static IpInfo fromQueryCountryCodeJson(const Json& json);  // "query", "countryCode"
    [[nodiscard]] static IpInfo fromIpCcJson(const Json& json);              // "ip", "cc"
};

// --- Script -------------------------------------------------------------------

// A user override script. Its text lives in the script file of its id.
struct Script {
    std::int64_t id = 0;
    std::string label;
    DateTime lastUpdateTime;
    TESSARIN_RECORD(Script, TS_F(id).required(), TS_F(label).required(), TS_F(lastUpdateTime).required())

    // A new script with a fresh id and the current local time.
    [[nodiscard]] static Script create(std::string label);
};

struct ScriptsExt {
    // The first script with that id; none when the id is absent.
    [[nodiscard]] static std::optional<Script> get(const std::vector<Script>& scripts, std::optional<std::int64_t> id);
};

struct ScriptExt {
    // The script file, from the file locations.
    [[nodiscard]] static QString path(const Script& script);
    // The file's text, or none when it was never written. File errors reach
    // the caller through the future.
    [[nodiscard]] static QFuture<std::optional<std::string>> content(const Script& script);
    // Writes the text whole (through a temporary file) and gives the script
    // with the same id and label, updated now.
    [[nodiscard]] static QFuture<Script> save(const Script& script, const std::string& text);
};

// --- HotKeyAction -------------------------------------------------------------

// A set of modifiers that keeps the order they were stored in (the hot-key
// list shows and writes them so); a repeated one is held once. Two sets are
// equal when they hold the same modifiers, in any order.
class ModifierSet {
public:
    ModifierSet() = default;
    ModifierSet(std::initializer_list<KeyboardModifier> items) {
        for (auto item : items) insert(item);
    }
    bool insert(KeyboardModifier item) {
        if (contains(item)) return false;
        items_.push_back(item);
        return true;
    }
    [[nodiscard]] bool contains(KeyboardModifier item) const {
        return std::find(items_.begin(), items_.end(), item) != items_.end();
    }
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] bool empty() const { return items_.empty(); }
    [[nodiscard]] auto begin() const { return items_.begin(); }
    [[nodiscard]] auto end() const { return items_.end(); }
    bool operator==(const ModifierSet& other) const {
        return size() == other.size() &&
               std::all_of(items_.begin(), items_.end(), [&](KeyboardModifier m) { return other.contains(m); });
    }

private:
    std::vector<KeyboardModifier> items_;
};

template <>
struct JsonCodec<ModifierSet> {
    static Json write(const ModifierSet& v) {
        Json out = Json::array();
        for (auto item : v) out.push_back(JsonCodec<KeyboardModifier>::write(item));
        return out;
    }
    static ModifierSet read(const Json& j) {
        ModifierSet out;
        for (auto item : JsonCodec<std::vector<KeyboardModifier>>::read(j)) out.insert(item);
        return out;
    }
};

template <>
struct TextForm<ModifierSet> {
    static void append(std::string& out, const ModifierSet& v) { appendSequence(out, v, '{', '}'); }
};

template <>
struct HashOf<ModifierSet> {
    // Order-free, as equality is.
    static std::size_t hash(const ModifierSet& v) {
        std::size_t sum = v.size();
        for (auto item : v) sum += hashOf(item) * 0x9e3779b97f4a7c15ULL;
        return sum;
    }
};

// One global hot-key binding; without a key nothing is bound.
struct HotKeyAction {
    HotAction action = HotAction::start;
    std::optional<std::int64_t> key;  // USB HID usage code of the physical key
    ModifierSet modifiers;
    TESSARIN_RECORD(HotKeyAction, TS_F(action).required(), TS_F(key), TS_F(modifiers))
};

// --- DAVProps -----------------------------------------------------------------

// A secret text: sealed by the secret store in JSON, masked in text forms.
// A plain value from an older document is read as it is and sealed when the
// document is next written.
struct SecretText {
    std::string value;
    // The stored sealed text when it could not be opened here; it is written
    // back unchanged until a new secret is entered, so a lost key never
    // silently erases it.
    std::string unopened = {};
    bool operator==(const SecretText&) const = default;
};

template <>
struct JsonCodec<SecretText> {
    static Json write(const SecretText& s);
    static SecretText read(const Json& j);
};

template <>
struct TextForm<SecretText> {
    static void append(std::string& out, const SecretText& s) { out += s.value.empty() ? "" : "******"; }
};

template <>
struct HashOf<SecretText> {
    static std::size_t hash(const SecretText& s) { return std::hash<std::string>{}(s.value); }
};

// The WebDAV backup target kept in the settings document.
struct DAVProps {
    std::string uri;
    std::string user;
    SecretText password;
    std::string fileName = "backup.zip";
    TESSARIN_RECORD(DAVProps, TS_F(uri).required(), TS_F(user).required(), TS_F(password).required(),
                    TS_F(fileName))
};

// --- FileInfo, UpdatingMessage -------------------------------------------------

struct FileInfo {
    std::int64_t size = 0;
    DateTime lastModified;
    TESSARIN_RECORD(FileInfo, TS_F(size).notInJson(), TS_F(lastModified).notInJson())
};

struct FileInfoExt {
    // "1.5KB  ·  3 days ago"
    [[nodiscard]] static std::string getDesc(const FileInfo& info, const AgoTexts& texts = AgoTexts::current(),
                                             const DateTime& now = DateTime::now());
};

// One failed profile or provider update, for the summary dialog.
struct UpdatingMessage {
    std::string label;
    std::string message;
    TESSARIN_RECORD(UpdatingMessage, TS_F(label).notInJson(), TS_F(message).notInJson())
};

}  // namespace tessarin
