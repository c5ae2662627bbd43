#pragma once

// The account page's figures from the usage map: the plan, its expiry and
// urgency, the traffic used of the plan's, the byte sizes as text, and when
// a page that turns visible loads again.

#include "accel/api/api_response.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tessarin {

namespace profile {

// The expiry chip turns red this many days ahead.
inline constexpr int kUrgentDays = 6;
// A usage younger than this is fresh enough for the page.
inline constexpr std::chrono::milliseconds kReloadAge{5000};

// "0 B" for 0 or less; else two decimals with B, KB, MB, GB or TB (TB at most).
[[nodiscard]] QString formatBytes(std::int64_t bytes);
// "expired_at" read as the account page reads it: absent, null, 0 or not a
// number is none.
[[nodiscard]] std::optional<std::int64_t> expiredAt(const std::optional<ApiJson>& usage);
[[nodiscard]] bool hasPlan(const std::optional<ApiJson>& usage);
// The smallest face the plan's name is shown in.
inline constexpr int kPlanNamePixelSize = 13;
// "未订阅", the plan's name (cut to one line) or "未知套餐".
[[nodiscard]] QString planName(const std::optional<ApiJson>& usage);
// "无套餐", "永久", the expiry day "yyyy-MM-dd" in local time, or "未知"
// for an end that cannot be read.
[[nodiscard]] QString expiryText(const std::optional<ApiJson>& usage);
// Whole days until the expiry, truncated toward zero; none without one.
[[nodiscard]] std::optional<std::int64_t> daysUntilExpiry(std::optional<std::int64_t> expiredAt, const QDateTime& now);
// The chip is red at 6 days or less, past expiries included.
[[nodiscard]] bool expiryIsUrgent(const std::optional<ApiJson>& usage, const QDateTime& now);

struct Traffic {
    std::int64_t used = 0;
    std::int64_t total = 0;
    double ratio = 0;     // used / total, 0 without a total
    double fill = 0;      // the ratio clamped to 0..1
    bool urgent = false;  // ratio above 0.9
};
[[nodiscard]] Traffic trafficOf(const std::optional<ApiJson>& usage);
// Days until the traffic is reset: a whole number from 0 to 366, also as a
// text; else none.
[[nodiscard]] std::optional<std::int64_t> resetDayOf(const ApiJson& usage);
// A figure the page reads is given but cannot be read (a text as the e-mail,
// an end of 1e300, NaN bytes): the page shows the rest and says so.
[[nodiscard]] bool hasUnreadableFigures(const std::optional<ApiJson>& usage);

// The reload rule when the page becomes visible: not while the usage is
// younger than 5 whole seconds; else when the page never loaded or its last
// load began 5 or more whole seconds ago.
[[nodiscard]] bool needsReload(const QDateTime& now, const std::optional<QDateTime>& usageUpdatedAt,
                               const std::optional<QDateTime>& lastLoadTime);

inline constexpr const char* kCopied = "已复制邮箱";
inline constexpr const char* kNeedProfile = "请先获取订阅配置";
inline constexpr const char* kLoggingOut = "正在退出登录...";
inline constexpr const char* kLogoutFailed = "退出登录失败: ";

}  // namespace profile

}  // namespace tessarin
