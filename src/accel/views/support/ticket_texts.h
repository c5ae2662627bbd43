#pragma once

// How a support ticket and its messages read: the status and priority texts
// with their colours, the dates, whose message it is, and the Markdown as a
// message bubble shows it.

#include "accel/api/api_response.h"

#include <QColor>
#include <QString>

namespace tessarin {

namespace ticket {

// "已关闭", "已回复", "待处理" or "未知" from "status" and "reply_status".
[[nodiscard]] QString statusText(const ApiJson& ticket);
[[nodiscard]] QColor statusColor(const ApiJson& ticket);
// "低", "中" or "高" from "level" (anything else: "低").
[[nodiscard]] QString levelText(const ApiJson& ticket);
[[nodiscard]] QColor levelColor(const ApiJson& ticket);
// "MM-dd HH:mm" in local time; "-" for none, 0 or a time that cannot be read.
[[nodiscard]] QString dateText(const ApiJson& object, const char* key);
// true or 1 in "is_me".
[[nodiscard]] bool isMine(const ApiJson& message);
[[nodiscard]] bool isClosed(const ApiJson& ticket);
// A message's Markdown as the bubble reads it: every line stays a line (a
// hard break, or a new paragraph before a picture link), and a line of only
// "-" or "=" shows as written, so a block closed by dashes never turns into
// one large heading. Fenced code is left as it is.
[[nodiscard]] QString messageMarkdown(const QString& markdown);

}  // namespace ticket

}  // namespace tessarin
