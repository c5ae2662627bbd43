#pragma once

#include <QKeyCombination>
#include <QLocale>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tessarin {

// A traffic amount as shown: the number text and its unit.
struct TrafficShow {
    std::string value;
    std::string unit;

    bool operator==(const TrafficShow&) const = default;
};

struct TrafficShowExt {
    // The value directly followed by the unit ("1.5KB").
    [[nodiscard]] static std::string show(const TrafficShow& traffic) { return traffic.value + traffic.unit; }
};

// "TrafficShow(value: 1.5, unit: KB)"
std::string toString(const TrafficShow& traffic);

struct NumExt {
    // Bytes in B, KB, MB, GB or TB (1024 steps, at most four).
    [[nodiscard]] static TrafficShow traffic(double bytes);
    // One decimal, ties to the larger value, without trailing zeros or point:
    // 1.0 -> "1", 1.25 -> "1.3", 10.0 -> "10".
    [[nodiscard]] static std::string fixed(double value);
    // A size scaled by half the text scale's distance from 1.
    [[nodiscard]] static double ap(double value);
    // The same, shrinking with small text but never growing.
    [[nodiscard]] static double mAp(double value);
};

// The localized texts of "how long ago". current() follows the loaded
// language (English before any load); english() is fixed.
struct AgoTexts {
    std::function<std::string()> justNow;
    std::function<std::string(std::int64_t)> minutesAgo;
    std::function<std::string(std::int64_t)> hoursAgo;
    std::function<std::string(std::int64_t)> daysAgo;
    std::function<std::string(std::int64_t)> monthsAgo;
    std::function<std::string(std::int64_t)> yearsAgo;

    static const AgoTexts& english();
    static AgoTexts current();
};

// How long ago something happened, from the time elapsed since; negative
// (a time in the future) reads "just now".
[[nodiscard]] std::string lastUpdateTimeDesc(std::chrono::microseconds elapsed, const AgoTexts& texts = AgoTexts::current());

// A locale named by "language", "language_country" or
// "language_script_country".
struct LocaleSpec {
    std::string languageCode;
    std::optional<std::string> scriptCode;
    std::optional<std::string> countryCode;

    bool operator==(const LocaleSpec&) const = default;
    [[nodiscard]] QLocale toQLocale() const;
};

namespace utils {

// The last two characters of "0" and n: 5 -> "05", 123 -> "23".
[[nodiscard]] std::string getDateStringLast2(std::int64_t n);
// A run time as "hh:mm:ss"; "00:00:00" when absent, "99:59:59" beyond 99 hours.
[[nodiscard]] std::string getTimeText(std::optional<std::int64_t> milliseconds);
// The elapsed time as "hh:mm:ss"; a start in the future counts as zero.
[[nodiscard]] std::string getTimeDifference(std::chrono::microseconds elapsed);
[[nodiscard]] std::optional<LocaleSpec> getLocaleForString(const std::optional<std::string>& text);
// Ctrl+W, the window shortcut.
[[nodiscard]] QKeyCombination controlSingleActivator();

}  // namespace utils

}  // namespace tessarin
