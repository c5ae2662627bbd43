/*
 * Reads single figures out of the panel's JSON and turns them into texts or cents, falling back to
 * zero where a value is missing or unreadable, so that callers need no checks of their own.
 */
#include "accel/views/invite/invite_figures.h"

#include "accel/api/panel_endpoints.h"

#include <optional>
#include <string>

namespace tessarin {

namespace invite {

namespace {
// The pointer leads into `stat` itself and is valid only as long as that is unchanged.
const ApiJson* statAt(const ApiJson& stat, std::size_t position) {
    if (!stat.is_array() || position >= stat.size() || stat[position].is_null()) return nullptr;
    return &stat[position];
}
}  // namespace

QString rateText(const ApiJson& stat, std::size_t position) {
    const ApiJson* value = statAt(stat, position);
    const double rate = (value ? panelread::percentOf(*value, true) : std::nullopt).value_or(0.0);
    // Two decimals are printed first, so the chopping of zeros stops at the dot at the latest:
    // 12.50 becomes "12.5", 100.00 becomes "100." and then "100".
    QString text = QString::number(rate, 'f', 2);
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    return text;
}

QString countText(const ApiJson& stat, std::size_t position) {
    const ApiJson* value = statAt(stat, position);
    const auto count = value ? panelread::boundedInt(*value, 0, panelread::kMaxCount, true) : std::nullopt;
    return QString::number(count.value_or(0));
}

std::int64_t amountCents(const ApiJson& stat, std::size_t position) {
    const ApiJson* value = statAt(stat, position);
    return value ? panelread::amountCentsOf(*value, true).value_or(0) : 0;
}

std::int64_t availableCents(const ApiJson& stat) { return amountCents(stat, 4); }

std::int64_t visitsOf(const ApiJson& code) {
    const ApiJson* value = panelread::field(code, "pv");
    return (value ? panelread::countOf(*value) : std::nullopt).value_or(0);
}

CopyText copyTextFor(const QString& website, const QString& code) {
    if (website.isEmpty()) return {code, QStringLiteral("邀请码已复制")};
    return {website + QStringLiteral("/#/register?code=") + code, QStringLiteral("邀请链接已复制")};
}

}  // namespace invite

}  // namespace tessarin
