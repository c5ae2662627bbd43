#pragma once

#include "common/fixed_list.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <ranges>
#include <string_view>
#include <type_traits>

namespace tessarin {

namespace detail {
template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// Lists, maps, sets and bounded lists, but not texts.
template <typename T>
concept CollectionState = std::ranges::range<T> && !std::is_convertible_v<T, std::string_view> &&
                          !std::is_same_v<T, QString> && !std::is_same_v<T, QByteArray>;
}  // namespace detail

// When a stored state is told to the listeners. Records, numbers, texts,
// flags and enumerations by value (NaN differs from itself, so it is always
// heard); collections by identity: every store of a collection is a new
// object, so it is always heard, even with the same contents; shared
// pointers by the object they point to. Specialise for a type that needs
// another rule.
template <typename T>
struct NotifyRule {
    static bool differs(const T& previous, const T& next) {
        if constexpr (detail::CollectionState<T>) {
            return true;
        } else if constexpr (detail::IsSharedPtr<T>::value) {
            return previous.get() != next.get();
        } else {
            return !(previous == next);
        }
    }
};

// A bounded list has value equality for tests and records, but as a state it
// is heard by identity like every other collection: each store is new.
template <typename T>
struct NotifyRule<FixedList<T>> {
    static bool differs(const FixedList<T>&, const FixedList<T>&) { return true; }
};

template <typename T>
[[nodiscard]] bool stateDiffers(const T& previous, const T& next) {
    return NotifyRule<T>::differs(previous, next);
}

}  // namespace tessarin
