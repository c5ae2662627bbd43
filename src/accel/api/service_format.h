#pragma once

// The money and date texts of the service views.

#include "accel/api/api_response.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace tessarin {

// The symbol, then the cents divided by 100 with exactly two decimals and no
// thousands separators: 1234 gives "¥12.34", -5 gives "¥-0.05".
[[nodiscard]] QString formatMoney(std::int64_t cents, const std::string& symbol = "¥");
// A figure the panel sent where a missing amount shows as 0 (commissions, a
// plan's chosen price): read by panelread::amountCentsOf (an integer text
// too), so a fraction of a cent, a negative amount, NaN or a number out of
// range shows as absent, "¥0.00", never a truncated or wrapped figure.
[[nodiscard]] QString formatMoney(const ApiJson& cents, const std::string& symbol = "¥");

// The local-time patterns the service views show.
enum class DatePattern {
    monthDay,          // "MM-dd"
    monthDayTime,      // "MM-dd HH:mm"
    date,              // "yyyy-MM-dd"
    dateTime,          // "yyyy-MM-dd HH:mm"
};
[[nodiscard]] QString formatDate(const QDateTime& time, DatePattern pattern);
// Unix seconds, shown in local time.
[[nodiscard]] QString formatUnixSeconds(std::int64_t seconds, DatePattern pattern);
// The object's time under `key` as panelread::unixSecondsOf reads it, in
// local time; "-" when it is missing, 0 or cannot be read (-1 is no
// "1969-12-31").
[[nodiscard]] QString panelTimeText(const ApiJson& object, const char* key, DatePattern pattern);

// The largest amount a user may type, in units: more could overflow the
// panel's cents.
inline constexpr std::int64_t kMaxTypedUnits = 1'000'000;
// A typed amount of units (yuan) in whole cents, worked out on its decimal
// digits (never through a binary double, so "0.29" gives 29): blanks around
// it are ignored; an optional sign, digits with at most one point and an
// optional exponent; a digit past the cents rounds half away from zero
// ("12.345" gives 1235). None when the text is no such number, the cents are
// not above 0, or the amount is above kMaxTypedUnits.
[[nodiscard]] std::optional<std::int64_t> typedAmountCents(const QString& text);

}  // namespace tessarin
