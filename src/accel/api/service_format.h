#pragma once

// The money and date texts of the service views.

#include "accel/api/api_response.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

namespace tessarin {

// The symbol, then the cents divided by 100 with exactly two decimals and no
// thousands separators: 1234 gives "¥12.34", -5 gives "¥-0.05".
[[nodiscard]] QString formatMoney(std::int64_t cents, const std::string& symbol = "¥");
// An amount as the panel sent it: an integer, a number truncated toward
// zero (1990.5 gives "¥19.90"), or a text holding an integer; anything else
// counts as 0.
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

}  // namespace tessarin
