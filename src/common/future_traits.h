#pragma once

#include <QFuture>

#include <type_traits>

namespace tessarin::detail {

// Whether a type is a QFuture, and of what: flows and the log's timing
// wrapper both unwrap futures they are handed.
template <typename T>
struct FutureOf : std::false_type {};
template <typename T>
struct FutureOf<QFuture<T>> : std::true_type {
    using Value = T;
};

}  // namespace tessarin::detail
