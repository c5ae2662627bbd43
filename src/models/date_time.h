#pragma once

// A point in time: microseconds since the Unix epoch plus whether it is shown
// in UTC or in the machine's local zone. Parsing accepts ISO-8601 with zone
// offsets and fractions of any length (the core writes nanoseconds); the
// written form is "yyyy-MM-ddTHH:mm:ss.mmm[uuu]" with a trailing "Z" in UTC.

#include "models/record.h"

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

class DateTime {
public:
    // The broken-down calendar form in the instant's own zone (UTC or local).
    struct Parts {
        int year = 1970;
        int month = 1;
        int day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int millisecond = 0;
        int microsecond = 0;
        int weekday = 4;  // 1 = Monday .. 7 = Sunday
    };

    DateTime() = default;  // the epoch, UTC

    [[nodiscard]] static DateTime fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc = false);
    [[nodiscard]] static DateTime fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc = false);
    // A calendar time in the local zone (or UTC); out-of-range fields carry over.
    [[nodiscard]] static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                                        int second = 0, int millisecond = 0, int microsecond = 0);
    [[nodiscard]] static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
                                      int second = 0, int millisecond = 0, int microsecond = 0);
    [[nodiscard]] static DateTime now();

    // ISO-8601: date ("2025-01-31" or "20250131"), optionally "T", "t" or a blank
    // and a time ("18:05", "18:05:09", "180509", with "." or "," and any number
    // of fraction digits), optionally "Z" or an offset ("+08:00", "+0800", "+08").
    // With a zone the result is UTC; without one it is local time.
    // Throws std::invalid_argument naming the text when it does not parse.
    [[nodiscard]] static DateTime parse(std::string_view text);
    [[nodiscard]] static std::optional<DateTime> tryParse(std::string_view text);

    [[nodiscard]] std::int64_t microsecondsSinceEpoch() const { return us_; }
    [[nodiscard]] std::int64_t millisecondsSinceEpoch() const;
    [[nodiscard]] bool isUtc() const { return utc_; }
    [[nodiscard]] DateTime toUtc() const { return fromMicrosecondsSinceEpoch(us_, true); }
    [[nodiscard]] DateTime toLocal() const { return fromMicrosecondsSinceEpoch(us_, false); }
    [[nodiscard]] Parts parts() const;

    [[nodiscard]] DateTime add(std::chrono::microseconds d) const { return fromMicrosecondsSinceEpoch(us_ + d.count(), utc_); }
    [[nodiscard]] std::chrono::microseconds difference(const DateTime& other) const {
        return std::chrono::microseconds(us_ - other.us_);
    }
    [[nodiscard]] bool isBefore(const DateTime& o) const { return us_ < o.us_; }
    [[nodiscard]] bool isAfter(const DateTime& o) const { return us_ > o.us_; }
    [[nodiscard]] bool isAtSameMomentAs(const DateTime& o) const { return us_ == o.us_; }

    // "2025-01-31T18:05:09.123" (local), "2025-01-31T10:05:09.123456Z" (UTC).
    [[nodiscard]] std::string toIso8601String() const;
    // The standard text: "2025-01-31 18:05:09.123", the same fraction and "Z" rules.
    [[nodiscard]] std::string toString() const;

    // Equal when the instant and the zone flag are equal; ordering is by instant.
    bool operator==(const DateTime&) const = default;
    friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) { return a.us_ <=> b.us_; }

private:
    std::int64_t us_ = 0;
    bool utc_ = true;
};

// Durations travel as whole microseconds.
using Duration = std::chrono::microseconds;

// "H:MM:SS.ffffff", as a duration's standard text.
std::string durationText(Duration d);

template <>
struct JsonCodec<DateTime> {
    static Json write(const DateTime& t) { return t.toIso8601String(); }
    static DateTime read(const Json& j) {
        if (!j.is_string()) detail::wrongType("an ISO-8601 date-time text", j);
        try {
            return DateTime::parse(j.get_ref<const std::string&>());
        } catch (const std::invalid_argument& e) {
            throw JsonDecodeError(e.what());
        }
    }
};

template <>
struct TextForm<DateTime> {
    static void append(std::string& out, const DateTime& t) { out += t.toString(); }
};

template <>
struct HashOf<DateTime> {
    static std::size_t hash(const DateTime& t) {
        return std::hash<std::int64_t>{}(t.microsecondsSinceEpoch()) ^ (t.isUtc() ? 0x9e37u : 0u);
    }
};

template <>
struct JsonCodec<Duration> {
    static Json write(const Duration& d) { return d.count(); }
    static Duration read(const Json& j) { return Duration(JsonCodec<std::int64_t>::read(j)); }
};

template <>
struct TextForm<Duration> {
    static void append(std::string& out, const Duration& d) { out += durationText(d); }
};

template <>
struct HashOf<Duration> {
    static std::size_t hash(const Duration& d) { return std::hash<std::int64_t>{}(d.count()); }
};

}  // namespace tessarin
