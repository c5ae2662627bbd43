/*
 * Edits the text of a mimeapps.list in memory so that one type gets a given default application.
 * The text is cut into lines that keep their own line ends, the first defaults group is searched,
 * and the lines are joined again after a replacement or an insertion.
 */
#include "platform/mime_apps.h"

#include <vector>

namespace tessarin {
namespace {

constexpr char kDefaultsGroup[] = "[Default Applications]";

// The line without its end-of-line bytes.
QByteArray body(const QByteArray& line) {
    qsizetype n = line.size();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    return line.left(n);
}

// Empty for a last line that has no line end.
QByteArray eolOf(const QByteArray& line) {
    return line.mid(body(line).size());
}

}  // namespace

QByteArray withDefaultApplication(const QByteArray& content, const QByteArray& mimeType,
                                  const QByteArray& desktopId) {
    const QByteArray entry = mimeType + '=' + desktopId;

    // Lines with their own line ends, so untouched ones come back verbatim.
    std::vector<QByteArray> lines;
    for (qsizetype start = 0; start < content.size();) {
        const auto nl = content.indexOf('\n', start);
        const qsizetype end = nl < 0 ? content.size() : nl + 1;
        lines.push_back(content.mid(start, end - start));
        start = end;
    }
    // Added lines follow the style of the first line; empty content gets "\n".
    const QByteArray eol = !lines.empty() && eolOf(lines.front()).startsWith('\r') ? "\r\n" : "\n";

    qsizetype groupAt = -1;
    qsizetype lastEntry = -1;  // the group's last non-blank line
    bool replaced = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const QByteArray text = body(lines[i]).trimmed();
        if (text.startsWith('[')) {
            // The next header of whatever name ends the search, so a second defaults group is not
            // looked at.
            if (groupAt >= 0) break;  // the group ended
            if (text == kDefaultsGroup) {
                groupAt = i;
                lastEntry = i;
            }
            continue;
        }
        if (groupAt < 0 || text.isEmpty()) continue;
        // Comments count but blank lines do not, so a new entry lands before the blank lines that
        // separate the next group.
        lastEntry = i;
        if (text.startsWith('#')) continue;
        const auto eq = text.indexOf('=');
        if (eq > 0 && text.left(eq).trimmed() == mimeType) {
            // The search goes on, so duplicates of the type in this group are all replaced.
            lines[i] = entry + eolOf(lines[i]);
            replaced = true;
        }
    }

    if (!replaced) {
        if (groupAt >= 0) {
            auto& before = lines[lastEntry];
            // Without this the new entry would run on in the same line.
            if (eolOf(before).isEmpty()) before += eol;
            lines.insert(lines.begin() + lastEntry + 1, entry + eol);
        } else {
            if (!lines.empty() && eolOf(lines.back()).isEmpty()) lines.back() += eol;
            // Sets the new group off with one blank line, unless the content is empty or already
            // ends with one.
            if (!lines.empty() && !body(lines.back()).trimmed().isEmpty()) lines.push_back(eol);
            lines.push_back(QByteArray(kDefaultsGroup) + eol);
            lines.push_back(entry + eol);
        }
    }

    QByteArray out;
    out.reserve(content.size() + entry.size() + 32);
    for (const auto& line : lines) out += line;
    return out;
}

}  // namespace tessarin
