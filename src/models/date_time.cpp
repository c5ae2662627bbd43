/*
 * Implements DateTime as a count of microseconds since 1970 plus a flag that says whether its
 * calendar fields are read in UTC or in local time. Calendar fields become an instant through
 * naiveMicros, followed by localToInstant for local times; parts() goes the other way by adding
 * the local offset and splitting the sum. The text functions build on these two paths: format
 * works from parts(), and parse checks its input with Scanner before converting. Local conversions
 * rely on the time zone of the C library.
 */
#include "models/date_time.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace tessarin {
namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kUsPerDay = 86'400 * kUsPerSecond;

// Rounds towards minus infinity where plain division rounds towards zero, which times before 1970
// depend on: floorDiv(-1, 86400) is -1, the day before, while -1 / 86400 is 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that the leap day falls at the very end; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    const std::int64_t era = floorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Gives the day within the March-based year: 1 March is 0, and 29 February is 337 + 28 = 365.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 is the day number of 1970-01-01. That date has
    // era 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365, so the last day of an era
    // stays in its year: for doe 146096 this is 145999 / 365 = 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // `mp` counts months from March, so 0 to 9 are March to December, and 10 and 11 are January
    // and February, which the next line moves into the following calendar year.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Microseconds of a calendar time read as UTC; fields may overflow.
std::int64_t naiveMicros(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                         std::int64_t minute, std::int64_t second, std::int64_t micros) {
    // Brings the month into 1..12 and carries the rest into the year: month 13 of 2024 becomes
    // January 2025, and month 0 becomes December of the year before.
    year += floorDiv(month - 1, 12);
    month = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
    // The day is added to the first of the month, so values outside the month simply run on: day 0
    // of March is the last day of February.
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), 1) + day - 1;
    return days * kUsPerDay + ((hour * 60 + minute) * 60 + second) * kUsPerSecond + micros;
}

// The instant of a local wall-clock time given as naive microseconds.
std::int64_t localToInstant(std::int64_t naive) {
    // mktime knows only whole seconds, so the fraction is split off and added back at the end.
    // Rounding down keeps it within 0..999999 for times before 1970 too.
    const std::int64_t secs = floorDiv(naive, kUsPerSecond);
    const std::int64_t rest = naive - secs * kUsPerSecond;
    const std::int64_t days = floorDiv(secs, 86'400);
    int y, m, d;
    civilFromDays(days, y, m, d);
    const std::int64_t inDay = secs - days * 86'400;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = static_cast<int>(inDay / 3600);
    tm.tm_min = static_cast<int>(inDay / 60 % 60);
    tm.tm_sec = static_cast<int>(inDay % 60);
    // A negative value lets mktime find out whether daylight saving time applies on that date; 0
    // would claim standard time and shift summer times.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return static_cast<std::int64_t>(t) * kUsPerSecond + rest;
}

// Local UTC offset in seconds at an instant.
std::int64_t localOffsetAt(std::int64_t us) {
    const auto t = static_cast<std::time_t>(floorDiv(us, kUsPerSecond));
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

std::string fourDigitYear(int y) {
    char buf[16];
    // Years outside 0..9999 get a sign and six digits, such as -44 as "-000044", which is the form
    // parse expects after a sign.
    if (y >= 0 && y <= 9999) std::snprintf(buf, sizeof buf, "%04d", y);
    else std::snprintf(buf, sizeof buf, "%c%06d", y < 0 ? '-' : '+', y < 0 ? -y : y);
    return buf;
}

std::string format(const DateTime& t, char separator) {
    const auto p = t.parts();
    char buf[64];
    std::snprintf(buf, sizeof buf, "-%02d-%02d%c%02d:%02d:%02d.%03d", p.month, p.day, separator, p.hour,
                  p.minute, p.second, p.millisecond);
    std::string out = fourDigitYear(p.year) + buf;
    // Microseconds appear only when they are not zero: the fraction is ".123" or ".123456".
    if (p.microsecond != 0) {
        std::snprintf(buf, sizeof buf, "%03d", p.microsecond);
        out += buf;
    }
    if (t.isUtc()) out += 'Z';
    return out;
}

// A forward-only cursor over the text. At the end peek() gives '\0', so take() and isDigit() need
// no bounds check for the characters parse asks for. When digits() fails it may already have moved
// on but leaves `out` unchanged, so a caller must give up and not try another form from there.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
    // Exactly n digits.
    bool digits(int n, int& out) {
        int v = 0;
        for (int i = 0; i < n; ++i) {
            if (!isDigit()) return false;
            v = v * 10 + (text_[pos_++] - '0');
        }
        out = v;
        return true;
    }
    std::size_t pos() const { return pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

[[noreturn]] void invalid(std::string_view text) {
    throw std::invalid_argument("invalid ISO-8601 date-time \"" + std::string(text) + "\"");
}

}  // namespace

DateTime DateTime::fromMicrosecondsSinceEpoch(std::int64_t us, bool isUtc) {
    DateTime t;
    t.us_ = us;
    t.utc_ = isUtc;
    return t;
}

DateTime DateTime::fromMillisecondsSinceEpoch(std::int64_t ms, bool isUtc) {
    return fromMicrosecondsSinceEpoch(ms * 1000, isUtc);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond) {
    const auto naive = naiveMicros(year, month, day, hour, minute, second,
                                   static_cast<std::int64_t>(millisecond) * 1000 + microsecond);
    return fromMicrosecondsSinceEpoch(localToInstant(naive), false);
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       int microsecond) {
    return fromMicrosecondsSinceEpoch(
        naiveMicros(year, month, day, hour, minute, second, static_cast<std::int64_t>(millisecond) * 1000 + microsecond),
        true);
}

DateTime DateTime::now() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return fromMicrosecondsSinceEpoch(us, false);
}

// Rounded down, so one microsecond before 1970 gives -1 and not 0.
std::int64_t DateTime::millisecondsSinceEpoch() const { return floorDiv(us_, 1000); }

DateTime::Parts DateTime::parts() const {
    // A local time is shifted by its offset at that instant and then split as if it were UTC.
    const std::int64_t shifted = utc_ ? us_ : us_ + localOffsetAt(us_) * kUsPerSecond;
    const std::int64_t days = floorDiv(shifted, kUsPerDay);
    const std::int64_t inDay = shifted - days * kUsPerDay;
    Parts p;
    civilFromDays(days, p.year, p.month, p.day);
    const std::int64_t secs = inDay / kUsPerSecond;
    p.hour = static_cast<int>(secs / 3600);
    p.minute = static_cast<int>(secs / 60 % 60);
    p.second = static_cast<int>(secs % 60);
    const auto sub = static_cast<int>(inDay % kUsPerSecond);
    p.millisecond = sub / 1000;
    p.microsecond = sub % 1000;
    // 1970-01-01 was a Thursday (4).
    p.weekday = static_cast<int>(((days % 7) + 7 + 3) % 7) + 1;
    return p;
}

std::string DateTime::toIso8601String() const { return format(*this, 'T'); }
std::string DateTime::toString() const { return format(*this, ' '); }

// Works from left to right and throws std::invalid_argument at the first mismatch. Separators are
// optional, but a dash after the year requires one after the month as well. A date alone means
// midnight local time.
DateTime DateTime::parse(std::string_view text) {
    Scanner s(text);
    int year = 0, month = 0, day = 0;
    bool negativeYear = false;
    if (s.peek() == '+' || s.peek() == '-') {
        negativeYear = s.peek() == '-';
        s.take(s.peek());
        if (!s.digits(6, year)) invalid(text);
    } else if (!s.digits(4, year)) {
        invalid(text);
    }
    if (negativeYear) year = -year;
    const bool extended = s.take('-');
    if (!s.digits(2, month)) invalid(text);
    if (extended && !s.take('-')) invalid(text);
    if (!s.digits(2, day)) invalid(text);
    // The order matters: daysInMonth indexes a table with the month, so the month's range has to
    // be checked first.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) invalid(text);

    int hour = 0, minute = 0, second = 0;
    std::int64_t micros = 0;
    bool hasZone = false;
    std::int64_t offsetSeconds = 0;
    if (!s.atEnd()) {
        if (!(s.take('T') || s.take('t') || s.take(' '))) invalid(text);
        if (!s.digits(2, hour)) invalid(text);
        const bool colon = s.take(':');
        if (colon || s.isDigit()) {
            if (!s.digits(2, minute)) invalid(text);
            // Seconds must follow the style of the minutes: "18:05:09" and "180509" are accepted,
            // "18:0509" is not.
            if ((colon ? s.take(':') : s.isDigit())) {
                if (!s.digits(2, second)) invalid(text);
                if (s.take('.') || s.take(',')) {
                    if (!s.isDigit()) invalid(text);
                    // Microseconds are kept; finer digits are cut off.
                    int count = 0;
                    while (s.isDigit()) {
                        int digit = 0;
                        s.digits(1, digit);
                        // Together with the padding below this scales the fraction to six digits:
                        // ".5" becomes 500000 and ".1234567" becomes 123456.
                        if (count < 6) micros = micros * 10 + digit;
                        ++count;
                    }
                    for (; count < 6; ++count) micros *= 10;
                }
            }
        }
        // 24:00:00 is the end of the day.
        if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || micros))) {
            invalid(text);
        }
        if (s.take('Z') || s.take('z')) {
            hasZone = true;
        } else if (s.peek() == '+' || s.peek() == '-') {
            const int sign = s.peek() == '-' ? -1 : 1;
            s.take(s.peek());
            int oh = 0, om = 0;
            if (!s.digits(2, oh)) invalid(text);
            // The offset may be written "+05:30", "+0530" or "+05".
            if (s.take(':')) {
                if (!s.digits(2, om)) invalid(text);
            } else if (s.isDigit() && !s.digits(2, om)) {
                invalid(text);
            }
            if (oh > 23 || om > 59) invalid(text);
            hasZone = true;
            offsetSeconds = sign * (oh * 3600 + om * 60);
        }
        if (!s.atEnd()) invalid(text);
    }
    // Hour 24 needs no special step, since naiveMicros carries it into the next day.
    const std::int64_t naive = naiveMicros(year, month, day, hour, minute, second, micros);
    // An offset is subtracted to reach UTC: 12:00+02:00 is 10:00 UTC. The offset itself is not
    // kept, and the result is marked as UTC.
    if (hasZone) return fromMicrosecondsSinceEpoch(naive - offsetSeconds * kUsPerSecond, true);
    return fromMicrosecondsSinceEpoch(localToInstant(naive), false);
}

std::optional<DateTime> DateTime::tryParse(std::string_view text) {
    try {
        return parse(text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::string durationText(Duration d) {
    std::int64_t us = d.count();
    std::string sign;
    if (us < 0) {
        sign = "-";
        us = -us;
    }
    // Hours are not wrapped into days, so 25 hours, 1 minute and 1 second read "25:01:01.000000".
    const std::int64_t hours = us / (3600 * kUsPerSecond);
    const std::int64_t minutes = us / (60 * kUsPerSecond) % 60;
    const std::int64_t seconds = us / kUsPerSecond % 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%06lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds),
                  static_cast<long long>(us % kUsPerSecond));
    return sign + buf;
}

}  // namespace tessarin
