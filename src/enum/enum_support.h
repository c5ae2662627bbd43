#pragma once

#include "enum/for_each.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessarin {

// One value of an enumeration: its identifier and the text that files, the
// core and the database hold for it (the identifier unless a table says else).
template <typename E>
struct EnumEntry {
    E value;
    std::string_view name;
    std::string_view text;
};

// Every enumeration declared with TESSARIN_ENUM provides, through ADL,
// enumTypeName(E) and enumEntries(E) in its own namespace.
template <typename E>
concept DeclaredEnum = std::is_enum_v<E> && requires(E e) {
    { enumTypeName(e) } -> std::convertible_to<std::string_view>;
    enumEntries(e);
};

template <DeclaredEnum E>
constexpr auto allEntries() {
    return enumEntries(E{});
}

template <DeclaredEnum E>
constexpr auto allValues() {
    constexpr auto entries = allEntries<E>();
    std::array<E, entries.size()> values{};
    for (std::size_t i = 0; i < entries.size(); ++i) values[i] = entries[i].value;
    return values;
}

template <DeclaredEnum E>
constexpr const EnumEntry<E>& entryOf(E value) {
    const auto& entries = enumEntries(E{});
    for (const auto& entry : entries) {
        if (entry.value == value) return entry;
    }
    throw std::logic_error("enumeration value out of range");
}

// The identifier, as in the tables ("fakeIp").
template <DeclaredEnum E>
constexpr std::string_view enumName(E value) {
    return entryOf(value).name;
}

// The written text ("fake-ip").
template <DeclaredEnum E>
constexpr std::string_view enumText(E value) {
    return entryOf(value).text;
}

// The text form: type name, a point and the identifier ("LogLevel.info").
template <DeclaredEnum E>
std::string toString(E value) {
    std::string out{enumTypeName(value)};
    out += '.';
    out += enumName(value);
    return out;
}

template <DeclaredEnum E>
std::string supportedTexts() {
    std::string out;
    for (const auto& entry : allEntries<E>()) {
        if (!out.empty()) out += ", ";
        out += entry.text;
    }
    return out;
}

// First value whose written text equals the text, or nothing.
template <DeclaredEnum E>
constexpr std::optional<E> tryEnumFromText(std::string_view text) {
    for (const auto& entry : allEntries<E>()) {
        if (entry.text == text) return entry.value;
    }
    return std::nullopt;
}

// Decodes a written text; throws std::invalid_argument with the messages the
// stored formats have always used.
template <DeclaredEnum E>
E enumFromNullableText(const std::optional<std::string_view>& text) {
    if (!text) {
        throw std::invalid_argument("A value must be provided. Supported values: " + supportedTexts<E>());
    }
    if (auto value = tryEnumFromText<E>(*text)) return *value;
    throw std::invalid_argument("`" + std::string(*text) + "` is not one of the supported values: " +
                                supportedTexts<E>());
}

template <DeclaredEnum E>
E enumFromText(std::string_view text) {
    return enumFromNullableText<E>(std::optional<std::string_view>(text));
}

// Lookup by identifier ("fakeIp"), for callers that keep names, not texts.
template <DeclaredEnum E>
constexpr std::optional<E> tryEnumFromName(std::string_view name) {
    for (const auto& entry : allEntries<E>()) {
        if (entry.name == name) return entry.value;
    }
    return std::nullopt;
}

template <DeclaredEnum E>
constexpr std::size_t enumIndex(E value) {
    const auto& entries = enumEntries(E{});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value == value) return i;
    }
    return entries.size();
}

}  // namespace tessarin

#define TS_ENUM_ID(Type, name) name,
#define TS_ENUM_ENTRY(Type, name) ::tessarin::EnumEntry<Type>{Type::name, #name, #name},
#define TS_ENUM_ID_PAIR_(name, text) name,
#define TS_ENUM_ID_PAIR(Type, pair) TS_ENUM_ID_PAIR_ pair
#define TS_ENUM_ENTRY_PAIR_(Type, name, text) ::tessarin::EnumEntry<Type>{Type::name, #name, text},
#define TS_ENUM_ENTRY_PAIR(Type, pair) TS_EXPAND(TS_ENUM_ENTRY_PAIR_ TS_ENUM_PREPEND(Type, pair))
#define TS_ENUM_PREPEND(Type, pair) (Type, TS_ENUM_UNPAREN pair)
#define TS_ENUM_UNPAREN(...) __VA_ARGS__

#define TS_ENUM_META(Type, ENTRY, ...)                                                                  \
    inline constexpr ::tessarin::EnumEntry<Type> Type##Entries_[] = {TS_FOR_EACH(ENTRY, Type, __VA_ARGS__)}; \
    constexpr std::string_view enumTypeName(Type) { return #Type; }                                     \
    constexpr std::span<const ::tessarin::EnumEntry<Type>> enumEntries(Type) { return Type##Entries_; }

// TESSARIN_ENUM(Mode, rule, global, direct): the written text is the name.
#define TESSARIN_ENUM(Type, ...)                                  \
    enum class Type { TS_FOR_EACH(TS_ENUM_ID, Type, __VA_ARGS__) }; \
    TS_ENUM_META(Type, TS_ENUM_ENTRY, __VA_ARGS__)

// TESSARIN_ENUM_TEXTS(DnsMode, (normal, "normal"), (fakeIp, "fake-ip")): explicit texts.
#define TESSARIN_ENUM_TEXTS(Type, ...)                                  \
    enum class Type { TS_FOR_EACH(TS_ENUM_ID_PAIR, Type, __VA_ARGS__) }; \
    TS_ENUM_META(Type, TS_ENUM_ENTRY_PAIR, __VA_ARGS__)
