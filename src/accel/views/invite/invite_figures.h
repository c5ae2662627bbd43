#pragma once

// The invitation page's figures: the statistics as texts, the withdrawable
// commission, and what copying a code puts on the clipboard.

#include "accel/api/api_response.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace tessarin {

namespace invite {

inline constexpr int kPageSize = 10;
inline constexpr const char* kLoadFailed = "加载邀请数据失败: ";
inline constexpr const char* kDetailsFailed = "加载邀请详情失败: ";

// A figure of the invite data's "stat" past its end or null counts as 0, and
// so does one that cannot be read as its kind.
// The commission rate: a percentage from 0 to 100 (a text holding one too),
// with at most two decimals and no trailing zeros ("12.5"), else "0".
[[nodiscard]] QString rateText(const ApiJson& stat, std::size_t position);
// A count of people: a whole number from 0 to kMaxCount (an integer text too), else "0".
[[nodiscard]] QString countText(const ApiJson& stat, std::size_t position);
// A commission in whole cents as panelread::amountCentsOf reads it (an
// integer text too); 0 when missing or unreadable.
[[nodiscard]] std::int64_t amountCents(const ApiJson& stat, std::size_t position);
// The withdrawable commission (position 4) in cents; 0 when missing.
[[nodiscard]] std::int64_t availableCents(const ApiJson& stat);
// A code's "pv", the visits of its link: a count as panelread::countOf reads it, else 0.
[[nodiscard]] std::int64_t visitsOf(const ApiJson& code);

// What a code's copy button puts on the clipboard, and its message: the
// registration link when a website is set (joined as it is), else the code.
struct CopyText {
    QString text;
    QString message;
};
[[nodiscard]] CopyText copyTextFor(const QString& website, const QString& code);

}  // namespace invite

}  // namespace tessarin
