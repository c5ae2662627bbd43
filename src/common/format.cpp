/*
 * Turns byte counts, numbers, durations and locale names into short display text, and scales sizes
 * with the text scale. Traffic amounts are stepped down to a unit and then pass through the
 * one-decimal rounding, while both clock formats meet in the same two-digit padding. Relative
 * times are worded by a set of functions, taken from the loaded language or from fixed English.
 * Nothing here changes shared state, but the scaling and the current wording depend on what is set
 * when they are called.
 */
#include "common/format.h"

#include "l10n/l10n.h"

#include "common/text_scale.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace tessarin {

std::string toString(const TrafficShow& traffic) {
    return "TrafficShow(value: " + traffic.value + ", unit: " + traffic.unit + ")";
}

TrafficShow NumExt::traffic(double bytes) {
    static constexpr std::array<std::string_view, 5> units{"B", "KB", "MB", "GB", "TB"};
    std::size_t unit = 0;
    // The bound on unit ends the loop at TB, even for infinity. 1536 bytes divides once and gives
    // "1.5" with "KB"; a negative amount never enters the loop and stays in B.
    while (bytes >= 1024 && unit + 1 < units.size()) {
        bytes /= 1024;
        ++unit;
    }
    return TrafficShow{fixed(bytes), std::string(units[unit])};
}

std::string NumExt::fixed(double value) {
    // Handled first because the tie arithmetic and the digit trimming below only make sense for
    // finite values.
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    // printf rounds the exact binary value to nearest; only exact ties (values
    // with a fraction of .25 or .75 in binary) need the larger neighbour.
    const double tenfold = value * 10;
    // The test on value * 4 keeps out products that merely round to a tie: 0.15 * 10 gives 1.5,
    // yet the stored 0.15 lies just below and must print "0.1". For 1.25, tenfold is 12.5 and the
    // result 13 / 10; for -1.25, floor gives -13 and the result is -1.2, the larger neighbour.
    if (value * 4 == std::floor(value * 4) && tenfold - std::floor(tenfold) == 0.5) {
        value = (std::floor(tenfold) + 1) / 10;
    }
    // The first call only measures. The extra byte is for the terminator, and a fixed small buffer
    // would not do, as a large double can need over 300 digits.
    std::vector<char> buf(static_cast<std::size_t>(std::snprintf(nullptr, 0, "%.1f", value)) + 1);
    std::snprintf(buf.data(), buf.size(), "%.1f", value);
    std::string text(buf.data());
    // Stripping zeros stops at the point, so "10.0" becomes "10." and then "10", keeping the zero
    // that belongs to the number.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A small negative such as -0.04 rounds to "-0.0" and would otherwise show a signed zero.
    if (text == "-0") text = "0";
    return text;
}

double NumExt::ap(double value) {
    // A text scale of 1.5 gives a factor of 1.25, so 10 becomes 12.5.
    return value * ((TextScale::current() - 1) * 0.5 + 1);
}

double NumExt::mAp(double value) {
    return value * std::min((TextScale::current() - 1) * 0.5 + 1, 1.0);
}

const AgoTexts& AgoTexts::english() {
    static const AgoTexts texts{
        [] { return std::string("Just now"); },
        [](std::int64_t n) { return n == 1 ? std::string("1 minute ago") : std::to_string(n) + " minutes ago"; },
        [](std::int64_t n) { return n == 1 ? std::string("1 hour ago") : std::to_string(n) + " hours ago"; },
        [](std::int64_t n) { return n == 1 ? std::string("1 day ago") : std::to_string(n) + " days ago"; },
        [](std::int64_t n) { return n == 1 ? std::string("1 month ago") : std::to_string(n) + " months ago"; },
        [](std::int64_t n) { return n == 1 ? std::string("1 year ago") : std::to_string(n) + " years ago"; },
    };
    return texts;
}

AgoTexts AgoTexts::current() {
    const auto l10n = AppLocalizations::current();
    if (!l10n) return english();
    // The functions are filled in by position, so their order must match the fields of AgoTexts.
    // Each captures l10n by value because it runs after this call has returned.
    return AgoTexts{
        [l10n] { return l10n->justNow().toStdString(); },
        [l10n](std::int64_t n) { return l10n->minutesAgo(n).toStdString(); },
        [l10n](std::int64_t n) { return l10n->hoursAgo(n).toStdString(); },
        [l10n](std::int64_t n) { return l10n->daysAgo(n).toStdString(); },
        [l10n](std::int64_t n) { return l10n->monthsAgo(n).toStdString(); },
        [l10n](std::int64_t n) { return l10n->yearsAgo(n).toStdString(); },
    };
}

std::string lastUpdateTimeDesc(std::chrono::microseconds elapsed, const AgoTexts& texts) {
    using namespace std::chrono;
    // Units are tried from largest to smallest and cut to whole numbers: 45 days reads as 1 month,
    // 364 days as 12 months. A negative time fails each "at least 1" test and ends at justNow.
    const auto days = duration_cast<duration<std::int64_t, std::ratio<86400>>>(elapsed).count();
    if (days >= 365) return texts.yearsAgo(days / 365);
    if (days >= 30) return texts.monthsAgo(days / 30);
    if (days >= 1) return texts.daysAgo(days);
    const auto hours = duration_cast<std::chrono::hours>(elapsed).count();
    if (hours >= 1) return texts.hoursAgo(hours);
    const auto minutes = duration_cast<std::chrono::minutes>(elapsed).count();
    if (minutes < 1) return texts.justNow();
    return texts.minutesAgo(minutes);
}

QLocale LocaleSpec::toQLocale() const {
    QString name = QString::fromStdString(languageCode);
    if (scriptCode) name += QLatin1Char('_') + QString::fromStdString(*scriptCode);
    if (countryCode) name += QLatin1Char('_') + QString::fromStdString(*countryCode);
    return QLocale(name);
}

namespace utils {

std::string getDateStringLast2(std::int64_t n) {
    const std::string text = "0" + std::to_string(n);
    return text.substr(text.size() - 2);
}

namespace {

std::string clockText(std::int64_t h, std::int64_t m, std::int64_t s) {
    return getDateStringLast2(h) + ":" + getDateStringLast2(m) + ":" + getDateStringLast2(s);
}

}  // namespace

std::string getTimeText(std::optional<std::int64_t> milliseconds) {
    if (!milliseconds) return "00:00:00";
    const double x = static_cast<double>(*milliseconds) / 1000;
    const auto h = static_cast<std::int64_t>(std::floor(x / 3600));
    // Must come before padding, which keeps two digits and would show 100 hours as "00".
    if (h > 99) return "99:59:59";
    const auto m = static_cast<std::int64_t>(std::floor(std::fmod(x / 60, 60)));
    const auto s = static_cast<std::int64_t>(std::floor(std::fmod(x, 60)));
    return clockText(h, m, s);
}

std::string getTimeDifference(std::chrono::microseconds elapsed) {
    const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    // 3725 seconds gives 1, 62 % 60 = 2 and 5, so "01:02:05".
    return clockText(seconds / 3600, seconds / 60 % 60, seconds % 60);
}

std::optional<LocaleSpec> getLocaleForString(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text->find('_', start);
        // Empty pieces are kept, so an empty text still yields one part and a doubled underscore
        // counts as a separate, empty one.
        parts.push_back(text->substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    switch (parts.size()) {
    case 1: return LocaleSpec{parts[0], std::nullopt, std::nullopt};
    // With two parts the second is the country, so the script in the middle stays unset.
    case 2: return LocaleSpec{parts[0], std::nullopt, parts[1]};
    case 3: return LocaleSpec{parts[0], parts[1], parts[2]};
    default: return std::nullopt;
    }
}

QKeyCombination controlSingleActivator() {
    return QKeyCombination(Qt::ControlModifier, Qt::Key_W);
}

}  // namespace utils

}  // namespace tessarin
