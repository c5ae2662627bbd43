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

// A figure of the invite data's "stat" as text: past its end or null, "0".
[[nodiscard]] QString figureText(const ApiJson& stat, std::size_t position);
// A count of people: a whole number from 0 to kMaxCount (an integer text too), else "0".
[[nodiscard]] QString countText(const ApiJson& stat, std::size_t position);
// The withdrawable commission (position 4) in cents; 0 when missing.
[[nodiscard]] std::int64_t availableCents(const ApiJson& stat);

// What a code's copy button puts on the clipboard, and its message: the
// registration link when a website is set (joined as it is), else the code.
struct CopyText {
    QString text;
    QString message;
};
[[nodiscard]] CopyText copyTextFor(const QString& website, const QString& code);

}  // namespace invite

}  // namespace tessarin
