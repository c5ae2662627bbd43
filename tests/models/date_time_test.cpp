/*
 * Checks that date texts are parsed, compared and written consistently, and that durations travel
 * as whole microseconds. A DateTime pairs an instant with a flag saying whether it is UTC or
 * local. Parsing sets the flag from the presence of a zone, writing shows it as a trailing Z or
 * nothing, and equality includes it while isAtSameMomentAs looks at the instant alone.
 */
#include "models/date_time.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(DateTime, ParsesZonedTextsToTheSameInstant) {
    const auto expected = DateTime::utc(2025, 1, 31, 10, 5, 9, 123, 456);
    // Offsets are taken off to reach UTC, so 18:05 at +08:00 becomes 10:05. Digits past the sixth
    // are cut, not rounded: .1234569 still gives 123456 microseconds.
    for (const auto* text : {"2025-01-31T10:05:09.123456Z", "2025-01-31T18:05:09.123456789+08:00",
                             "2025-01-31T18:05:09.1234567+0800", "2025-01-31T05:05:09.123456-05",
                             "20250131T100509.123456z", "2025-01-31 10:05:09,123456Z",
                             "2025-01-31t10:05:09.1234569Z"}) {
        SCOPED_TRACE(text);
        const auto t = DateTime::parse(text);
        EXPECT_TRUE(t.isUtc());
        EXPECT_EQ(t, expected);
    }
    // A negative offset adds time: 23:30 plus one hour is 00:30 of the next day, here also the
    // next year.
    EXPECT_EQ(DateTime::parse("2024-12-31T23:30:00-01:00"), DateTime::utc(2025, 1, 1, 0, 30));
    // Hour 24 means midnight of the following day and is accepted with zero minutes and seconds;
    // 24:00:01 is refused below.
    EXPECT_EQ(DateTime::parse("2025-01-31T24:00:00Z"), DateTime::utc(2025, 2, 1));
    EXPECT_EQ(DateTime::parse("2025-01-31T10Z"), DateTime::utc(2025, 1, 31, 10));
    EXPECT_EQ(DateTime::parse("2025-01-31T10:05Z"), DateTime::utc(2025, 1, 31, 10, 5));
}

TEST(DateTime, TextsWithoutZoneAreLocal) {
    const auto t = DateTime::parse("2025-06-30T18:05:09.5");
    EXPECT_FALSE(t.isUtc());
    // The fraction is read as a decimal part, so .5 means 500 milliseconds and not 5.
    EXPECT_EQ(t, DateTime::local(2025, 6, 30, 18, 5, 9, 500));
    const auto p = t.parts();
    EXPECT_EQ(p.year, 2025);
    EXPECT_EQ(p.month, 6);
    EXPECT_EQ(p.day, 30);
    EXPECT_EQ(p.hour, 18);
    EXPECT_EQ(p.millisecond, 500);
    EXPECT_EQ(p.weekday, 1);  // a Monday
    EXPECT_EQ(DateTime::parse("2025-06-30"), DateTime::local(2025, 6, 30));
}

TEST(DateTime, RejectsMalformedTexts) {
    // Impossible dates such as 30 February are refused rather than rolled over into March.
    for (const auto* text : {"", "2025", "2025-1-31", "2025-02-30", "2025-13-01", "2025-01-31T", "2025-01-31T25:00",
                             "2025-01-31T10:60", "2025-01-31T10:05:09.", "2025-01-31T10:05:09Zx", "2025-01-31X10:00",
                             "2025-01-31T10:05:09+8", "2025-01-31T24:00:01Z", "yesterday"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)DateTime::parse(text), std::invalid_argument);
        EXPECT_FALSE(DateTime::tryParse(text).has_value());
    }
    try {
        (void)fromJson<DateTime>(Json("2025-02-30"));
        FAIL();
    } catch (const JsonDecodeError& e) {
        // The JSON layer turns the parse error into its own type and quotes the offending text.
        EXPECT_NE(std::string(e.what()).find("2025-02-30"), std::string::npos);
    }
    EXPECT_THROW((void)fromJson<DateTime>(Json(17)), JsonDecodeError);
}

TEST(DateTime, WrittenForms) {
    const auto utc = DateTime::utc(2025, 1, 31, 18, 5, 9, 7);
    EXPECT_EQ(utc.toIso8601String(), "2025-01-31T18:05:09.007Z");
    EXPECT_EQ(utc.toString(), "2025-01-31 18:05:09.007Z");
    // Microsecond digits appear when they are not zero: 7 ms alone gives .007, while 7 ms and 42
    // µs give .007042.
    EXPECT_EQ(DateTime::utc(2025, 1, 31, 18, 5, 9, 7, 42).toIso8601String(), "2025-01-31T18:05:09.007042Z");
    const auto local = DateTime::local(2025, 1, 31, 18, 5, 9);
    EXPECT_EQ(local.toIso8601String(), "2025-01-31T18:05:09.000");
    EXPECT_EQ(toJson(local), Json("2025-01-31T18:05:09.000"));
    EXPECT_EQ(fromJson<DateTime>(toJson(local)), local);
    EXPECT_EQ(fromJson<DateTime>(toJson(utc)), utc);
    // One millisecond before the epoch is a negative count, so the day and time fields must borrow
    // from the previous day.
    EXPECT_EQ(DateTime::utc(1969, 12, 31, 23, 59, 59, 999).toIso8601String(), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(DateTime::utc(1969, 12, 31, 23, 59, 59, 999).millisecondsSinceEpoch(), -1);
}

TEST(DateTime, EqualityKeepsTheZoneFlagOrderingUsesTheInstant) {
    const auto utc = DateTime::utc(2025, 1, 31);
    const auto local = utc.toLocal();
    // The flag differs even on a machine whose local zone is UTC, so this holds wherever the test
    // runs.
    EXPECT_NE(utc, local);
    EXPECT_TRUE(utc.isAtSameMomentAs(local));
    EXPECT_EQ(local.toUtc(), utc);
    EXPECT_LT(utc, utc.add(std::chrono::microseconds(1)));
    EXPECT_EQ(utc.add(std::chrono::hours(1)).difference(utc), std::chrono::hours(1));
}

TEST(Duration, JsonAndText) {
    const Duration d = std::chrono::minutes(5) + std::chrono::microseconds(7);
    // Five minutes are 300,000,000 microseconds, plus 7. A fraction in the JSON number is cut on
    // reading.
    EXPECT_EQ(toJson(d), Json(300000007));
    EXPECT_EQ(fromJson<Duration>(Json(300000007.9)), d);
    EXPECT_EQ(textOf(d), "0:05:00.000007");
    // Hours are not folded into days.
    EXPECT_EQ(textOf(Duration(std::chrono::hours(26))), "26:00:00.000000");
}

}  // namespace
}  // namespace tessarin
