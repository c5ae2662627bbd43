/*
 * Turns money amounts and times into display text, and reads a typed amount back into cents.
 * Values taken from panel JSON go through the panelread helpers first and then join the same paths
 * as plain integers: formatMoney for cents, formatDate for times. Nothing here keeps state between
 * calls. typedAmountCents works on the decimal digits as text, so its steps depend on their order:
 * scan, apply the exponent, strip leading zeros, then round.
 */
#include "accel/api/service_format.h"

#include "accel/api/panel_endpoints.h"

#include <algorithm>
#include <cstdlib>

namespace tessarin {

QString formatMoney(std::int64_t cents, const std::string& symbol) {
    // Whole and hundredths apart, so no floating rounding creeps in.
    const bool negative = cents < 0;
    // Adding 1 before negating keeps the smallest int64 from overflowing: for -5 it is -(-4) = 4,
    // then 4 + 1 = 5.
    const std::uint64_t magnitude = negative ? std::uint64_t(-(cents + 1)) + 1 : std::uint64_t(cents);
    const QString amount = QStringLiteral("%1%2.%3")
                               .arg(negative ? QStringLiteral("-") : QString())
                               .arg(magnitude / 100)
                               .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return QString::fromStdString(symbol) + amount;
}

QString formatMoney(const ApiJson& cents, const std::string& symbol) {
    return formatMoney(panelread::amountCentsOf(cents, true).value_or(0), symbol);
}

QString formatDate(const QDateTime& time, DatePattern pattern) {
    // Converted before the pattern is applied, so the day shown can differ from the UTC day.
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

QString panelTimeText(const ApiJson& object, const char* key, DatePattern pattern) {
    const ApiJson* value = panelread::field(object, key);
    const auto seconds = value ? panelread::unixSecondsOf(*value) : std::nullopt;
    return seconds ? formatUnixSeconds(*seconds, pattern) : QStringLiteral("-");
}

std::optional<std::int64_t> typedAmountCents(const QString& text) {
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    QString digits;
    // The number of digits collected before the point, or -1 while no point has been seen. A
    // second point ends the scan, and the check for leftover text then refuses the input.
    qsizetype pointAt = -1;
    for (; i < s.size(); ++i) {
        if (s[i] >= u'0' && s[i] <= u'9') digits.append(s[i]);
        else if (s[i] == u'.' && pointAt < 0) pointAt = digits.size();
        else break;
    }
    if (digits.isEmpty()) return std::nullopt;
    // The value is 0.<digits> times ten to the power of intDigits.
    std::int64_t intDigits = pointAt < 0 ? digits.size() : pointAt;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) expNegative = s[i++] == u'-';
        const qsizetype expStart = i;
        std::int64_t exponent = 0;
        // The exponent stops growing at 1,000,000, so a long run of exponent digits cannot
        // overflow.
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i)
            exponent = std::min<std::int64_t>(exponent * 10 + (s[i].unicode() - u'0'), 1'000'000);
        if (i == expStart) return std::nullopt;
        intDigits += expNegative ? -exponent : exponent;
    }
    if (i != s.size()) return std::nullopt;
    qsizetype lead = 0;
    while (lead < digits.size() && digits[lead] == u'0') ++lead;
    digits.remove(0, lead);
    intDigits -= lead;
    if (negative || digits.isEmpty()) return std::nullopt;  // below or at 0
    // Whole cents are the first intDigits + 2 digits, the next one rounds; the
    // first digit is not 0, so more than 9 cent digits is above the cap.
    const std::int64_t centDigits = intDigits + 2;
    if (centDigits > 9) return std::nullopt;
    std::int64_t cents = 0;
    for (std::int64_t k = 0; k < centDigits; ++k) cents = cents * 10 + (k < digits.size() ? digits[k].unicode() - u'0' : 0);
    // "0.005" leaves the digit 5 with centDigits 0, which rounds up to 1 cent. For "0.0005"
    // centDigits is -1, and the first test keeps that from being used as an index.
    if (centDigits >= 0 && centDigits < digits.size() && digits[centDigits] >= u'5') ++cents;
    if (cents <= 0 || cents > kMaxTypedUnits * 100) return std::nullopt;
    return cents;
}

}  // namespace tessarin
