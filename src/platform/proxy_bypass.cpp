#include "platform/proxy_bypass.h"

#include <QRegularExpression>

#include <algorithm>

namespace tessarin {

namespace {

// The fewest CIDR blocks covering octet values lo..hi at octet `index`
// (0-based) after the fixed leading octets.
QStringList cidrBlocks(const QStringList& leading, int lo, int hi) {
    QStringList blocks;
    const int index = static_cast<int>(leading.size());
    while (lo <= hi) {
        // The largest aligned block starting at lo that stays within hi.
        int size = 1;
        while (lo % (size * 2) == 0 && lo + size * 2 - 1 <= hi && size * 2 <= 256) size *= 2;
        int bits = 0;
        for (int s = size; s > 1; s /= 2) ++bits;
        QStringList octets = leading;
        octets << QString::number(lo);
        while (octets.size() < 4) octets << QStringLiteral("0");
        blocks << octets.join(QLatin1Char('.')) + QLatin1Char('/') + QString::number(index * 8 + 8 - bits);
        lo += size;
    }
    return blocks;
}

bool isOctet(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 && value <= 255 && text == QString::number(value);
}

}  // namespace

QStringList gnomeBypassPatterns(const QStringList& patterns) {
    static const QRegularExpression unusable(QStringLiteral("[\\s'\"\\\\\\x00-\\x1f\\x7f]"));
    QStringList out;
    for (const QString& raw : patterns) {
        const QString pattern = raw.trimmed();
        if (pattern.isEmpty() || pattern.contains(unusable)) continue;
        QStringList parts = pattern.split(QLatin1Char('.'));
        const QString last = parts.takeLast();
        const bool leadingOctets = !parts.isEmpty() && parts.size() <= 3 &&
                                   std::all_of(parts.begin(), parts.end(), isOctet);
        if (leadingOctets && last == QStringLiteral("*")) {
            // "a.b.*": every address under the leading octets.
            out << cidrBlocks(parts.mid(0, parts.size() - 1), parts.last().toInt(), parts.last().toInt());
            continue;
        }
        if (leadingOctets && parts.size() <= 3 && last.size() == 2 && last[0].isDigit() && last[1] == QLatin1Char('*') &&
            last[0] != QLatin1Char('0')) {
            // "a.b.2*": the octets 20-29 (private-range lists are written this way).
            const int tens = last[0].digitValue() * 10;
            if (tens + 9 <= 255) {
                out << cidrBlocks(parts, tens, tens + 9);
                continue;
            }
        }
        out << pattern;
    }
    out.removeDuplicates();
    return out;
}

}  // namespace tessarin
