/*
 * Converts between program arguments and the text of Desktop Entry files. Two layers of escaping
 * are involved: the string escapes of the file format and, inside them, the quoting of Exec
 * arguments. parse() stores values raw and the escapes are resolved at lookup, so an Exec value
 * must go from rawValue() to splitExecValue; taking it from value() would resolve them twice.
 * quoteExecArgument applies the layers in the opposite order, so splitting its result gives back
 * the one argument.
 */
#include "platform/desktop_entry.h"

namespace tessarin {

QString quoteExecArgument(const QString& argument) {
    // The quoting rule first, then the string escapes of the file format;
    // a literal backslash thus ends up as four of them.
    QString quoted;
    quoted.reserve(argument.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    quoted += QLatin1Char('"');

    QString value;
    value.reserve(quoted.size() + 8);
    // This pass also doubles the backslashes added above: a$b is first quoted as "a\$b" and then
    // stored as "a\\$b".
    for (const QChar c : quoted) {
        switch (c.unicode()) {
        case '\\': value += QStringLiteral("\\\\"); break;
        case '\n': value += QStringLiteral("\\n"); break;
        case '\t': value += QStringLiteral("\\t"); break;
        case '\r': value += QStringLiteral("\\r"); break;
        case '%': value += QStringLiteral("%%"); break;
        default: value += c;
        }
    }
    return value;
}

QString unescapeDesktopValue(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        // Both characters are consumed together, so two backslashes followed by n give a backslash
        // and an n, not a line break.
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default:
            // An unknown pair keeps its backslash: \$ must reach splitExecValue intact, where the
            // quoting rule resolves it.
            out += c;
            out += next;
        }
    }
    return out;
}

std::optional<QStringList> splitExecValue(const QString& value) {
    const QString line = unescapeDesktopValue(value);
    QStringList args;
    QString current;
    // Tells an empty quoted argument from none at all: a "" b gives three arguments, while a run
    // of blanks adds nothing.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A closing quote does not end the argument, only a blank or the end of the line
                // does: a"b c"d gives ab cd.
                quoted = false;
            } else if (c == QLatin1Char('\\')) {
                if (i + 1 == line.size()) return std::nullopt;
                const QChar next = line[++i];
                if (next != QLatin1Char('"') && next != QLatin1Char('`') && next != QLatin1Char('$') &&
                    next != QLatin1Char('\\')) {
                    return std::nullopt;
                }
                current += next;
            } else if (c == QLatin1Char('%') && i + 1 < line.size() && line[i + 1] == QLatin1Char('%')) {
                current += c;
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument) args << current;
            current.clear();
            inArgument = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else if (c == QLatin1Char('%') && i + 1 < line.size() && line[i + 1] == QLatin1Char('%')) {
            current += c;
            ++i;
            inArgument = true;
        } else {
            // Outside quotes a backslash has no special meaning here and is kept.
            current += c;
            inArgument = true;
        }
    }
    if (quoted) return std::nullopt;
    // The last argument has no blank after it to end it. A blank line gives an empty list, not a
    // failure.
    if (inArgument) args << current;
    return args;
}

DesktopEntryFile DesktopEntryFile::parse(const QByteArray& content) {
    DesktopEntryFile file;
    Group* group = nullptr;
    for (const QByteArray& rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            file.groups_.push_back({line.mid(1, line.size() - 2), {}});
            // Taken anew after each push_back, which may move the groups and leave the old pointer
            // dangling.
            group = &file.groups_.back();
            continue;
        }
        const auto eq = line.indexOf(QLatin1Char('='));
        // Drops lines without a key and entries that stand before the first group header.
        if (eq <= 0 || !group) continue;
        // Only the first equals sign separates: Exec=env A=b prog has the value env A=b prog.
        group->entries.emplace_back(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return file;
}

// A group name that occurs twice is searched in both places, in file order, so the earliest entry
// wins.
std::optional<QString> DesktopEntryFile::rawValue(const QString& group, const QString& key) const {
    for (const auto& g : groups_) {
        if (g.name != group) continue;
        for (const auto& [k, v] : g.entries) {
            if (k == key) return v;
        }
    }
    return std::nullopt;
}

std::optional<QString> DesktopEntryFile::value(const QString& group, const QString& key) const {
    auto raw = rawValue(group, key);
    if (!raw) return std::nullopt;
    return unescapeDesktopValue(*raw);
}

std::optional<bool> DesktopEntryFile::boolean(const QString& group, const QString& key) const {
    const auto v = value(group, key);
    // An absent value equals neither word, and the comparison is case-sensitive: True gives none.
    if (v == QStringLiteral("true")) return true;
    if (v == QStringLiteral("false")) return false;
    return std::nullopt;
}

}  // namespace tessarin
