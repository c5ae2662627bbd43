#pragma once

#include "providers/container/notify_rule.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tessarin {

// The state of an asynchronous holder: loading, data or error. Loading and
// error may still carry the value the holder had before.
template <typename T>
class AsyncValue {
public:
    enum class Kind { loading, data, error };

    AsyncValue() = default;  // loading without a value

    [[nodiscard]] static AsyncValue loading(std::optional<T> previous = std::nullopt) {
        AsyncValue v;
        v.value_ = std::move(previous);
        return v;
    }
    [[nodiscard]] static AsyncValue data(T value) {
        AsyncValue v;
        v.kind_ = Kind::data;
        v.value_ = std::move(value);
        return v;
    }
    [[nodiscard]] static AsyncValue error(std::exception_ptr error, std::string trace = {},
                                          std::optional<T> previous = std::nullopt) {
        AsyncValue v;
        v.kind_ = Kind::error;
        v.error_ = std::move(error);
        v.trace_ = std::move(trace);
        v.value_ = std::move(previous);
        return v;
    }

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool isLoading() const { return kind_ == Kind::loading; }
    [[nodiscard]] bool hasData() const { return kind_ == Kind::data; }
    [[nodiscard]] bool hasError() const { return kind_ == Kind::error; }

    // The carried value: the data, or what a loading or error state kept.
    [[nodiscard]] const std::optional<T>& value() const { return value_; }
    [[nodiscard]] T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

    [[nodiscard]] std::exception_ptr error() const { return error_; }
    [[nodiscard]] const std::string& trace() const { return trace_; }
    [[nodiscard]] std::string errorMessage() const {
        if (!error_) return {};
        try {
            std::rethrow_exception(error_);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unknown error";
        }
    }

    bool operator==(const AsyncValue& other) const {
        return kind_ == other.kind_ && value_ == other.value_ && error_ == other.error_;
    }

private:
    Kind kind_ = Kind::loading;
    std::optional<T> value_;
    std::exception_ptr error_;
    std::string trace_;
};

// Same kind and error, and carried values equal under the value's own rule.
template <typename T>
struct NotifyRule<AsyncValue<T>> {
    static bool differs(const AsyncValue<T>& previous, const AsyncValue<T>& next) {
        if (previous.kind() != next.kind() || previous.error() != next.error()) return true;
        if (previous.value().has_value() != next.value().has_value()) return true;
        return previous.value() && NotifyRule<T>::differs(*previous.value(), *next.value());
    }
};

}  // namespace tessarin
