/*
 * Turns the usage map into the texts and figures of the account page. The functions keep no state,
 * and those that need the current time take it as an argument. Absent or malformed fields become
 * none, 0 or a placeholder text, so the page can still be drawn; hasUnreadableFigures() separately
 * tells whether a given value was lost that way.
 */
#include "accel/views/account/account_figures.h"

#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/kit/safe_rich_text.h"

#include <cmath>

namespace tessarin {

namespace profile {

QString formatBytes(std::int64_t bytes) {
    if (bytes <= 0) return QStringLiteral("0 B");
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int step = 0;
    // 1536 is divided once and gives "1.50 KB". Step 4 is the last unit, so larger values stay in
    // TB, such as "2048.00 TB".
    while (value >= 1024 && step < 4) {
        value /= 1024;
        ++step;
    }
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + QLatin1String(units[step]);
}

std::optional<std::int64_t> expiredAt(const std::optional<ApiJson>& usage) {
    if (!usage) return std::nullopt;
    const panelread::Expiry expiry = panelread::expiryOf(*usage);
    // An unreadable end also becomes none here; a caller that must tell it from no end has to ask
    // expiryOf() itself, as expiryText() does.
    return expiry.kind == panelread::Expiry::Kind::at ? std::optional<std::int64_t>(expiry.seconds) : std::nullopt;
}

bool hasPlan(const std::optional<ApiJson>& usage) {
    if (!usage) return false;
    const ApiJson* plan = panelread::field(*usage, "plan_id");
    // Any value but null counts as a plan, even 0.
    return plan && !plan->is_null();
}

QString planName(const std::optional<ApiJson>& usage) {
    if (!hasPlan(usage)) return QStringLiteral("未订阅");
    const ApiJson* plan = panelread::objectField(*usage, "plan");
    const auto name = plan ? panelread::textField(*plan, "name") : std::nullopt;
    // One line: no more of a name is read than the widest line shows.
    return name ? cutPanelText(*name, placeCharacters(kWidestLine, 1, kPlanNamePixelSize)) : QStringLiteral("未知套餐");
}

QString expiryText(const std::optional<ApiJson>& usage) {
    // An end that cannot be read never passes for no end, nor for no plan.
    if (usage && panelread::expiryOf(*usage).kind == panelread::Expiry::Kind::unreadable) return QStringLiteral("未知");
    const auto at = expiredAt(usage);
    if (!at) return hasPlan(usage) ? QStringLiteral("永久") : QStringLiteral("无套餐");
    return formatUnixSeconds(*at, DatePattern::date);
}

std::optional<std::int64_t> daysUntilExpiry(std::optional<std::int64_t> at, const QDateTime& now) {
    if (!at || *at == 0) return std::nullopt;
    const std::int64_t ms = *at * 1000 - now.toMSecsSinceEpoch();
    // 36 hours ahead gives 1, 12 hours past gives 0 and 36 hours past gives -1, so 0 does not tell
    // whether the end has passed.
    return ms / 86400000;  // toward zero
}

bool expiryIsUrgent(const std::optional<ApiJson>& usage, const QDateTime& now) {
    const auto days = daysUntilExpiry(expiredAt(usage), now);
    // Because days are truncated, 6 days and 23 hours still counts as 6: the chip turns red just
    // under 7 days ahead.
    return days && *days <= kUrgentDays;
}

Traffic trafficOf(const std::optional<ApiJson>& usage) {
    Traffic t;
    if (!usage) return t;
    const auto bytes = [&usage](const char* key) {
        const ApiJson* value = panelread::field(*usage, key);
        // Absent, malformed and out-of-range figures count as 0 here, so the sums use only values
        // within the bound.
        return value ? panelread::boundedInt(*value, 0, panelread::kMaxByteFigure).value_or(0) : 0;
    };
    t.used = bytes("u") + bytes("d");
    t.total = bytes("transfer_enable");
    t.ratio = t.total > 0 ? double(t.used) / double(t.total) : 0.0;
    // With 150 used of 100 the ratio stays 1.5 for the caller, while the fill stops at 1.0.
    t.fill = std::clamp(t.ratio, 0.0, 1.0);
    // Strictly above: 90 of 100 is not yet urgent, 91 is.
    t.urgent = t.ratio > 0.9;
    return t;
}

bool hasUnreadableFigures(const std::optional<ApiJson>& usage) {
    if (!usage) return false;
    // Given (not absent, not null) but not of a form its reader takes.
    const auto given = [](const ApiJson* value) { return value && !value->is_null(); };
    if (const ApiJson* email = panelread::field(*usage, "email"); given(email) && !email->is_string()) return true;
    if (const ApiJson* plan = panelread::field(*usage, "plan"); given(plan)) {
        if (!plan->is_object()) return true;
        if (const ApiJson* name = panelread::field(*plan, "name"); given(name) && !name->is_string()) return true;
    }
    if (panelread::expiryOf(*usage).kind == panelread::Expiry::Kind::unreadable) return true;
    // Uses the same bounds as trafficOf(), so a given figure that was counted there as 0 for being
    // unreadable is reported here.
    for (const char* key : {"u", "d", "transfer_enable"})
        if (const ApiJson* bytes = panelread::field(*usage, key);
            given(bytes) && !panelread::boundedInt(*bytes, 0, panelread::kMaxByteFigure))
            return true;
    const ApiJson* resetDay = panelread::field(*usage, "reset_day");
    return given(resetDay) && !resetDayOf(*usage);
}

std::optional<std::int64_t> resetDayOf(const ApiJson& usage) {
    const ApiJson* value = panelread::field(usage, "reset_day");
    return value ? panelread::boundedInt(*value, 0, panelread::kMaxResetDays, true) : std::nullopt;
}

bool needsReload(const QDateTime& now, const std::optional<QDateTime>& usageUpdatedAt,
                 const std::optional<QDateTime>& lastLoadTime) {
    // Division drops the part second: an age of 4999 ms counts as 4 and is still fresh, 5000 ms
    // counts as 5 and is not.
    const auto wholeSeconds = [&now](const QDateTime& since) { return since.msecsTo(now) / 1000; };
    const std::int64_t age = std::chrono::duration_cast<std::chrono::seconds>(kReloadAge).count();
    // Comes first, so a fresh usage prevents the load even on a page that never loaded.
    if (usageUpdatedAt && wholeSeconds(*usageUpdatedAt) < age) return false;
    return !lastLoadTime || wholeSeconds(*lastLoadTime) >= age;
}

}  // namespace profile

}  // namespace tessarin
