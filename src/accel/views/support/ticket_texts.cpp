/*
 * Turns the panel's JSON for a ticket or message into the texts, colours and Markdown the support
 * page shows. The ticket functions read integer fields and give a fallback for values they do not
 * know, so a text and its colour have to be changed together. Nothing is stored between calls.
 */
#include "accel/views/support/ticket_texts.h"

#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/kit/app_colors.h"
#include "widgets/theme.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace tessarin {

namespace ticket {

namespace {
std::optional<std::int64_t> statusOf(const ApiJson& ticket) { return panelread::intField(ticket, "status"); }
}  // namespace

// A ticket without a readable status compares unequal to 1 and so counts as open.
bool isClosed(const ApiJson& ticket) { return statusOf(ticket) == 1; }

QString statusText(const ApiJson& ticket) {
    const auto status = statusOf(ticket);
    if (status == 1) return QStringLiteral("已关闭");
    // The reply state matters just for open tickets: status 0 with reply_status 1 reads "已回复",
    // while status 1 reads "已关闭" whatever reply_status holds.
    if (status == 0)
        return panelread::intField(ticket, "reply_status") == 1 ? QStringLiteral("已回复") : QStringLiteral("待处理");
    return QStringLiteral("未知");
}

QColor statusColor(const ApiJson& ticket) {
    const auto status = statusOf(ticket);
    if (status == 0)
        return QColor::fromRgba(panelread::intField(ticket, "reply_status") == 1 ? AppColors::kSuccessGreen
                                                                                 : AppColors::kWarningAmber);
    // Closed and unknown tickets share this muted colour.
    return currentTheme().colors.outline;
}

QString levelText(const ApiJson& ticket) {
    const auto level = panelread::intField(ticket, "level");
    if (level == 1) return QStringLiteral("中");
    if (level == 2) return QStringLiteral("高");
    return QStringLiteral("低");
}

QColor levelColor(const ApiJson& ticket) {
    const auto level = panelread::intField(ticket, "level");
    if (level == 1) return QColor::fromRgba(AppColors::kWarningAmber);
    if (level == 2) return QColor::fromRgba(AppColors::kErrorRed);
    return AppColors::textPrimary();
}

QString dateText(const ApiJson& object, const char* key) {
    return panelTimeText(object, key, DatePattern::monthDayTime);
}

QString messageMarkdown(const QString& markdown) {
    static const QRegularExpression underline(QStringLiteral("^ {0,3}(-+|=+) *$"));
    static const QRegularExpression fence(QStringLiteral("^ {0,3}(```|~~~)"));
    QStringList lines = markdown.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r')) line.chop(1);
    QString out;
    out.reserve(markdown.size() + markdown.size() / 8);
    bool inFence = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        const bool fenceLine = fence.match(line).hasMatch();
        if (!inFence && !fenceLine && underline.match(line).hasMatch()) {
            // The backslash goes before the first mark, after the indent: "  ---" becomes "
            // \---".
            const qsizetype first = line.indexOf(QRegularExpression(QStringLiteral("[-=]")));
            line.insert(first, u'\\');
        }
        out += line;
        if (i + 1 == lines.size()) break;
        const QString& next = lines[i + 1];
        // Two lines are joined when both have text and neither belongs to a fence. This is worked
        // out before inFence flips below, so the opening and closing fence lines keep a plain line
        // break.
        const bool joined = !inFence && !fenceLine && !line.trimmed().isEmpty() && !next.trimmed().isEmpty() &&
                            !fence.match(next).hasMatch();
        if (fenceLine) inFence = !inFence;
        if (!joined) {
            out += u'\n';
        } else if (next.trimmed().startsWith(QStringLiteral("!["))) {
            // A picture under text is its own paragraph, so the text's lines keep their height.
            out += QStringLiteral("\n\n");
        } else {
            // Two spaces before the break make it a hard one: "a\nb" becomes "a  \nb".
            out += QStringLiteral("  \n");
        }
    }
    return out;
}

bool isMine(const ApiJson& message) {
    const ApiJson* mine = panelread::field(message, "is_me");
    return mine && ((mine->is_boolean() && mine->get<bool>()) || (mine->is_number_integer() && *mine == 1));
}

}  // namespace ticket
}  // namespace tessarin
