/*
 * Derives text, JSON and hash operations from the tuple of field descriptors that a record's
 * recordFields() returns. Each operation folds over that tuple in declared order and hands every
 * member to TextForm, JsonCodec or HashOf. Their primary templates handle records, enums and
 * scalars, and their specialisations handle containers, so nested values are reached by recursion.
 * Decode failures travel upwards as exceptions, and each record, list or map on the way adds its
 * own name, index or key to the message. A new member type needs a specialisation only for the
 * operations that are really used on it.
 */
#pragma once

// The record pattern. A record is a plain struct with public fields that
// declares its fields once:
//
//   struct Script {
//       std::int64_t id = 0;
//       std::string label;
//       TESSARIN_RECORD(Script, TS_F(id).required(), TS_F(label).required())
//   };
//
// From that one list come equality (defaulted, deep), hash (std::hash),
// the text form "Script(id: 1, label: x)", JSON both ways with the declared
// keys, and copyWith. Field options: .key("json-key"), .required() (absent,
// null or wrong type fails the decode), .fallback() (an object whose content
// fails to decode gives the default instead), .omitIfNull(), .notInJson().
// A type with an unusual JSON form specialises JsonCodec<T>.

#include "enum/enum_support.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace tessarin {

using Json = nlohmann::ordered_json;

// A decode failure; the message names the key path and what was wrong.
class JsonDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Declared ahead of its definition because Field names JsonCodec for its member type; naming it
// does not instantiate it, so a member without a codec is fine until JSON is used.
template <typename T>
struct JsonCodec;

// Codec = void: the member type's own JsonCodec.
template <typename Record, typename Member, typename Codec = void>
struct Field {
    // Both views refer to text they do not own. TS_F passes string literals; a text given to key()
    // must likewise outlive the descriptor.
    std::string_view name;
    std::string_view jsonKey;
    // A pointer to member, so one descriptor serves for reading and assigning the member in
    // whichever record object it is applied to.
    Member Record::*ptr;
    // Consulted only when the key is absent or null. A value of the wrong type fails the decode
    // with or without this flag.
    bool isRequired = false;
    // Applies only when the stored value is a JSON object; a text or number where an object
    // belongs still fails.
    bool isFallback = false;
    // Affects writing only: the key is left out when the codec produced a JSON null.
    bool skipNull = false;
    bool inJson = true;

    using CodecType = std::conditional_t<std::is_void_v<Codec>, JsonCodec<Member>, Codec>;

    // Every option returns a changed copy, which keeps the chain usable in a constant expression
    // and makes the order of the options irrelevant.
    constexpr Field key(std::string_view k) const { auto f = *this; f.jsonKey = k; return f; }
    constexpr Field required() const { auto f = *this; f.isRequired = true; return f; }
    constexpr Field fallback() const { auto f = *this; f.isFallback = true; return f; }
    constexpr Field omitIfNull() const { auto f = *this; f.skipNull = true; return f; }
    constexpr Field notInJson() const { auto f = *this; f.inJson = false; return f; }
    // This field's own JSON form: C has static write(const Member&) and read(const Json&).
    template <typename C>
    constexpr Field<Record, Member, C> codec() const {
        // The codec is part of the type, so a new descriptor is built value by value in the order
        // of the members above. An option flag added to Field has to be passed here too, or
        // codec() would reset it.
        return {name, jsonKey, ptr, isRequired, isFallback, skipNull, inJson};
    }
};

template <typename Record, typename Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*ptr) {
    // The name is passed twice: the JSON key equals the member name until key() replaces it.
    return Field<Record, Member>{name, name, ptr};
}

template <typename T>
concept Record = requires {
    { T::recordName } -> std::convertible_to<std::string_view>;
    T::recordFields();
};

template <typename T>
struct JsonCodec;

// --- text form ---------------------------------------------------------------

template <typename T>
struct TextForm;

// A TextForm specialisation must be declared before the first use that would instantiate it for
// that type, otherwise the primary template is chosen.
template <typename T>
void appendText(std::string& out, const T& value) {
    TextForm<T>::append(out, value);
}

template <typename T>
std::string textOf(const T& value) {
    std::string out;
    appendText(out, value);
    return out;
}

template <Record R>
std::string toString(const R& record) {
    std::string out(R::recordName);
    out += '(';
    bool first = true;
    // The comma fold runs left to right, so the fields appear in declared order, and the flag
    // drops the separator before the first one. A record without fields gives its name followed by
    // "()".
    std::apply(
        [&](const auto&... fields) {
            ((out += (first ? "" : ", "), first = false, out += fields.name, out += ": ",
              appendText(out, record.*(fields.ptr))),
             ...);
        },
        R::recordFields());
    out += ')';
    return out;
}

template <typename T>
struct TextForm {
    static void append(std::string& out, const T& value) {
        if constexpr (Record<T>) {
            out += toString(value);
        } else if constexpr (DeclaredEnum<T>) {
            out += toString(value);
        } else if constexpr (std::is_same_v<T, bool>) {
            // Tested before the integral branch because bool is an integral type too and would
            // come out as 1 or 0.
            out += value ? "true" : "false";
        } else if constexpr (std::is_integral_v<T>) {
            out += std::to_string(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            // A float is widened first, so 0.1f shows the digits of the nearest double,
            // 0.10000000149011612.
            out += formatDouble(static_cast<double>(value));
        } else if constexpr (std::is_convertible_v<T, std::string_view>) {
            out += std::string_view(value);
        } else {
            // The condition depends on T, so it fails only when this branch is instantiated for an
            // unsupported type, not when the header is parsed.
            static_assert(sizeof(T) == 0, "no text form for this type: specialise TextForm");
        }
    }
    // Doubles always show a fraction ("1.0"), like the stored log lines.
    static std::string formatDouble(double v) {
        if (std::isnan(v)) return "NaN";
        if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
        // Whole numbers below 1e21 print in full: 3 gives "3.0" and 1e20 gives 21 digits and ".0",
        // which fits the buffer easily. Larger ones go to the loop below and keep an exponent, as
        // in "1e+21".
        if (v == std::floor(v) && std::fabs(v) < 1e21) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.1f", v);
            return buf;
        }
        char buf[64];
        // Finds the shortest text that parses back to the same double. For 1.5, one digit gives
        // "2", which does not match, and two digits give "1.5", which does. Seventeen significant
        // digits are enough for every finite double, so the loop ends with an exact text.
        for (int precision = 1; precision <= 17; ++precision) {
            std::snprintf(buf, sizeof buf, "%.*g", precision, v);
            if (std::strtod(buf, nullptr) == v) break;
        }
        return buf;
    }
};

template <typename T>
struct TextForm<std::optional<T>> {
    static void append(std::string& out, const std::optional<T>& value) {
        if (value) appendText(out, *value);
        else out += "null";
    }
};

template <typename T>
struct TextForm<std::shared_ptr<const T>> {
    static void append(std::string& out, const std::shared_ptr<const T>& value) {
        if (value) appendText(out, *value);
        else out += "null";
    }
};

// Shared by lists and sets, which differ only in their brackets: items 1 and 2 give "[1, 2]" or
// "{1, 2}", and no items give just the brackets.
template <typename Seq>
void appendSequence(std::string& out, const Seq& items, char open, char close) {
    out += open;
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        appendText(out, item);
    }
    out += close;
}

template <typename T>
struct TextForm<std::vector<T>> {
    static void append(std::string& out, const std::vector<T>& v) { appendSequence(out, v, '[', ']'); }
};

template <typename T>
struct TextForm<std::set<T>> {
    static void append(std::string& out, const std::set<T>& v) { appendSequence(out, v, '{', '}'); }
};

template <typename K, typename V>
struct TextForm<std::map<K, V>> {
    static void append(std::string& out, const std::map<K, V>& m) {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : m) {
            if (!first) out += ", ";
            first = false;
            appendText(out, k);
            out += ": ";
            appendText(out, v);
        }
        out += '}';
    }
};

template <>
struct TextForm<Json> {
    static void append(std::string& out, const Json& j) {
        // A text at the top is appended without quotes, like a std::string member; texts inside an
        // object or array keep the quotes that dump() writes.
        if (j.is_string()) out += j.get_ref<const std::string&>();
        else out += j.dump();
    }
};

// --- JSON --------------------------------------------------------------------

template <typename T>
Json toJson(const T& value) {
    return JsonCodec<T>::write(value);
}

// T cannot be deduced from the argument, so callers name it, as in fromJson<Script>(json).
template <typename T>
T fromJson(const Json& json) {
    return JsonCodec<T>::read(json);
}

namespace detail {

// Being noreturn, it may end a branch of read() that has no value to return. A text where a flag
// belongs gives "expected a boolean, got string".
[[noreturn]] inline void wrongType(const char* expected, const Json& got) {
    throw JsonDecodeError(std::string("expected ") + expected + ", got " + got.type_name());
}

// Puts the quoted key before the inner message: key dns with "expected an object, got string"
// becomes "\"dns\": expected an object, got string".
inline std::string joinPath(std::string_view key, const std::string& inner) {
    std::string out = "\"";
    out += key;
    out += "\"";
    if (!inner.empty() && inner.front() != ':') out += ": ";
    return out + inner;
}

}  // namespace detail

template <typename T>
struct JsonCodec {
    static Json write(const T& value) {
        if constexpr (Record<T>) {
            Json out = Json::object();
            std::apply(
                [&](const auto&... fields) {
                    (
                        [&] {
                            // The lambda makes this return skip one field and not the whole fold.
                            // The flag is a run-time value, so the codec call below is compiled
                            // for excluded fields as well.
                            if (!fields.inJson) return;
                            using Codec = typename std::remove_cvref_t<decltype(fields)>::CodecType;
                            Json v = Codec::write(value.*(fields.ptr));
                            // Looks at the written JSON and not at the member's type, so a custom
                            // codec that writes null is skipped too.
                            if (fields.skipNull && v.is_null()) return;
                            out[std::string(fields.jsonKey)] = std::move(v);
                        }(),
                        ...);
                },
                T::recordFields());
            return out;
        } else if constexpr (DeclaredEnum<T>) {
            return std::string(enumText(value));
        } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
            // A NaN or infinity is stored as a number, but the library's dump() prints it as null.
            return value;
        } else if constexpr (std::is_same_v<T, std::string>) {
            return value;
        } else {
            static_assert(sizeof(T) == 0, "no JSON form for this type: specialise JsonCodec");
        }
    }

    static T read(const Json& json) {
        if constexpr (Record<T>) {
            if (!json.is_object()) detail::wrongType("an object", json);
            // Starts from the member initialisers; these are the values that remain for optional
            // keys that are absent or null.
            T out{};
            std::apply([&](const auto&... fields) { (readField(out, json, fields), ...); }, T::recordFields());
            // A record may finish its decode (fresh ids, stamps): static void afterJsonRead(T&, const Json&).
            if constexpr (requires { T::afterJsonRead(out, json); }) T::afterJsonRead(out, json);
            return out;
        } else if constexpr (DeclaredEnum<T>) {
            if (!json.is_string()) detail::wrongType("a text", json);
            // Turns an unknown enum text into the decode error type used by the other branches.
            try {
                return enumFromText<T>(json.get_ref<const std::string&>());
            } catch (const std::invalid_argument& e) {
                throw JsonDecodeError(e.what());
            }
        } else if constexpr (std::is_same_v<T, bool>) {
            // Strict: the numbers 0 and 1 are not taken as booleans. This branch must precede the
            // integral one, which bool would also match.
            if (!json.is_boolean()) detail::wrongType("a boolean", json);
            return json.get<bool>();
        } else if constexpr (std::is_integral_v<T>) {
            // Any number, truncated toward zero; integers never pass through a double.
            if (json.is_number_integer()) return static_cast<T>(json.get<std::int64_t>());
            if (json.is_number_float()) {
                // Out of the type's range the conversion is undefined: refuse it.
                const double value = std::trunc(json.get<double>());
                // The limit is two to the number of value bits, which a double holds exactly,
                // while the largest 64-bit integer would be rounded up. For an 8-bit unsigned type
                // it is 256: 255.9 truncates to 255 and passes, and 256.0 is refused. A NaN fails
                // both comparisons and is refused as well.
                const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
                const double lowest = std::is_signed_v<T> ? -limit : 0.0;
                if (value >= lowest && value < limit) return static_cast<T>(value);
                detail::wrongType("a number in range", json);
            }
            detail::wrongType("a number", json);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!json.is_number()) detail::wrongType("a number", json);
            return json.get<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!json.is_string()) detail::wrongType("a text", json);
            return json.get<std::string>();
        } else {
            static_assert(sizeof(T) == 0, "no JSON form for this type: specialise JsonCodec");
        }
    }

private:
    template <typename F>
    static void readField(T& out, const Json& json, const F& field) {
        if (!field.inJson) return;
        using Codec = typename F::CodecType;
        // Absent and null are treated alike and the member is not assigned. An optional member
        // with a non-empty default therefore keeps that default on null, and the codec is not
        // called.
        auto it = json.find(std::string(field.jsonKey));
        if (it == json.end() || it->is_null()) {
            if (field.isRequired) {
                throw JsonDecodeError(std::string(T::recordName) + ": required key \"" +
                                      std::string(field.jsonKey) + "\" is missing");
            }
            return;
        }
        try {
            // Errors of any standard type are caught, so those of a custom codec also get the
            // path. A text member given a number reports Script."label": expected a text, got
            // number.
            out.*(field.ptr) = Codec::read(*it);
        } catch (const std::exception& e) {
            if (field.isFallback && it->is_object()) return;  // keeps the default
            throw JsonDecodeError(std::string(T::recordName) + "." + detail::joinPath(field.jsonKey, e.what()));
        }
    }
};

// Passes raw JSON through unchanged, so a record can carry content whose shape it does not
// describe.
template <>
struct JsonCodec<Json> {
    static Json write(const Json& j) { return j; }
    static Json read(const Json& j) { return j; }
};

template <typename T>
struct JsonCodec<std::optional<T>> {
    static Json write(const std::optional<T>& v) { return v ? JsonCodec<T>::write(*v) : Json(nullptr); }
    static std::optional<T> read(const Json& j) {
        // Reached for list items, map values and direct calls; for a record field, readField has
        // already dealt with null.
        if (j.is_null()) return std::nullopt;
        return JsonCodec<T>::read(j);
    }
};

template <typename T>
struct JsonCodec<std::vector<T>> {
    static Json write(const std::vector<T>& v) {
        Json out = Json::array();
        for (const auto& item : v) out.push_back(JsonCodec<T>::write(item));
        return out;
    }
    static std::vector<T> read(const Json& j) {
        if (!j.is_array()) detail::wrongType("a list", j);
        std::vector<T> out;
        out.reserve(j.size());
        // Counts from zero for the error message. One bad item fails the whole list: a null as the
        // third text gives "[2]: expected a text, got null".
        std::size_t index = 0;
        for (const auto& item : j) {
            try {
                out.push_back(JsonCodec<T>::read(item));
            } catch (const std::exception& e) {
                throw JsonDecodeError("[" + std::to_string(index) + "]: " + e.what());
            }
            ++index;
        }
        return out;
    }
};

template <typename T>
struct JsonCodec<std::set<T>> {
    static Json write(const std::set<T>& v) {
        Json out = Json::array();
        for (const auto& item : v) out.push_back(JsonCodec<T>::write(item));
        return out;
    }
    static std::set<T> read(const Json& j) {
        // Reading through a list keeps the index in error messages. Duplicates then collapse and
        // the order is lost: b, a, b is read as the set a, b and written back in that order.
        auto items = JsonCodec<std::vector<T>>::read(j);
        return std::set<T>(items.begin(), items.end());
    }
};

template <typename V>
struct JsonCodec<std::map<std::string, V>> {
    static Json write(const std::map<std::string, V>& m) {
        Json out = Json::object();
        for (const auto& [k, v] : m) out[k] = JsonCodec<V>::write(v);
        return out;
    }
    static std::map<std::string, V> read(const Json& j) {
        if (!j.is_object()) detail::wrongType("a map", j);
        std::map<std::string, V> out;
        for (auto it = j.begin(); it != j.end(); ++it) {
            try {
                // Null is not skipped here as it is for record fields: it fails for a plain number
                // and becomes an empty value for an optional one.
                out.emplace(it.key(), JsonCodec<V>::read(it.value()));
            } catch (const std::exception& e) {
                throw JsonDecodeError(detail::joinPath(it.key(), e.what()));
            }
        }
        return out;
    }
};

// --- hash --------------------------------------------------------------------

inline void hashCombine(std::size_t& seed, std::size_t h) {
    // The shifted seed makes the result depend on order, so combining two hashes the other way
    // round normally gives a different value.
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T>
std::size_t hashOf(const T& value);

template <typename T>
struct HashOf {
    static std::size_t hash(const T& value) {
        if constexpr (Record<T>) {
            // Starting from the name separates record types that hold the same values. Fields
            // marked notInJson are hashed too. A record that writes its own equality must still
            // give equal objects equal hashes.
            std::size_t seed = std::hash<std::string_view>{}(T::recordName);
            std::apply([&](const auto&... fields) { (hashCombine(seed, hashOf(value.*(fields.ptr))), ...); },
                       T::recordFields());
            return seed;
        } else if constexpr (std::is_enum_v<T>) {
            return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
        } else if constexpr (std::is_same_v<T, Json>) {
            // Hashes the dumped text; the JSON type keeps insertion order, so the order of object
            // keys counts.
            return std::hash<std::string>{}(value.dump());
        } else {
            return std::hash<T>{}(value);
        }
    }
};

template <typename T>
struct HashOf<std::optional<T>> {
    // An empty optional hashes to a fixed number, and a filled one to the same value as its
    // content.
    static std::size_t hash(const std::optional<T>& v) { return v ? hashOf(*v) : 0x51ed27; }
};

template <typename Seq>
std::size_t hashSequence(const Seq& items) {
    // Starts from the length and mixes items in iteration order. Order therefore matters for a
    // vector, while equal sets iterate alike and hash alike.
    std::size_t seed = items.size();
    for (const auto& item : items) hashCombine(seed, hashOf(item));
    return seed;
}

template <typename T>
struct HashOf<std::vector<T>> {
    static std::size_t hash(const std::vector<T>& v) { return hashSequence(v); }
};

template <typename T>
struct HashOf<std::set<T>> {
    static std::size_t hash(const std::set<T>& v) { return hashSequence(v); }
};

template <typename K, typename V>
struct HashOf<std::map<K, V>> {
    static std::size_t hash(const std::map<K, V>& m) {
        std::size_t seed = m.size();
        for (const auto& [k, v] : m) {
            hashCombine(seed, hashOf(k));
            hashCombine(seed, hashOf(v));
        }
        return seed;
    }
};

template <typename T>
std::size_t hashOf(const T& value) {
    return HashOf<T>::hash(value);
}

// --- copy-with ---------------------------------------------------------------

// A changed copy: copyWith(profile, [](Profile& p) { p.label = "x"; }).
template <Record R, typename F>
[[nodiscard]] R copyWith(R record, F&& change) {
    // The record was taken by value, so the caller's object stays as it was; the function edits
    // the copy in place and its return value is ignored.
    std::forward<F>(change)(record);
    return record;
}

}  // namespace tessarin

// Lets any record be a key in unordered containers without a hasher of its own.
template <tessarin::Record R>
struct std::hash<R> {
    std::size_t operator()(const R& record) const { return tessarin::hashOf(record); }
};

// Relies on the Self alias that the record macros define, so it works only inside their field
// list. The member's spelling becomes its JSON key, so renaming a member changes stored JSON
// unless key() fixes the old name.
#define TS_F(member) ::tessarin::field(#member, &Self::member)

// For a record with a member beside its fields that the default equality
// would compare wrongly (a pointer): the record writes its own ==.
#define TESSARIN_RECORD_FIELDS(Type, ...)                           \
    using Self = Type;                                              \
    static constexpr std::string_view recordName = #Type;           \
    static constexpr auto recordFields() { return std::make_tuple(__VA_ARGS__); }

// The defaulted equality compares every non-static member, listed or not, while text, JSON and
// hash see only the listed fields. No constructor is added, so a record can still be built with
// braces in member order.
#define TESSARIN_RECORD(Type, ...)                                  \
    TESSARIN_RECORD_FIELDS(Type, __VA_ARGS__)                       \
    bool operator==(const Type&) const = default;
