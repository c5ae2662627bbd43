#include "accel/api/service_format.h"

#include "accel/api/panel_endpoints.h"

#include <cstdlib>

namespace tessarin {

QString formatMoney(std::int64_t cents, const std::string& symbol) {
    // Whole and hundredths apart, so no floating rounding creeps in.
    const bool negative = cents < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t(-(cents + 1)) + 1 : std::uint64_t(cents);
    const QString amount = QStringLiteral("%1%2.%3")
                               .arg(negative ? QStringLiteral("-") : QString())
                               .arg(magnitude / 100)
                               .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return QString::fromStdString(symbol) + amount;
}

QString formatMoney(const ApiJson& cents, const std::string& symbol) {
    return formatMoney(panelread::centsOf(cents).value_or(0), symbol);
}

QString formatDate(const QDateTime& time, DatePattern pattern) {
    const QDateTime local = time.toLocalTime();
    switch (pattern) {
    case DatePattern::monthDay: return local.toString(QStringLiteral("MM-dd"));
    case DatePattern::monthDayTime: return local.toString(QStringLiteral("MM-dd HH:mm"));
    case DatePattern::date: return local.toString(QStringLiteral("yyyy-MM-dd"));
    case DatePattern::dateTime: return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    return {};
}

QString formatUnixSeconds(std::int64_t seconds, DatePattern pattern) {
    return formatDate(QDateTime::fromSecsSinceEpoch(seconds), pattern);
}

}  // namespace tessarin
