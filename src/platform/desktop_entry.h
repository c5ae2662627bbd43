#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tessarin {

// One argument of a Desktop Entry "Exec" value, always quoted: the reserved
// characters are escaped inside double quotes and "%" is doubled, so blanks
// and shell characters in a path can neither split nor add arguments. The
// result is the value as it stands in the file (string escapes applied).
[[nodiscard]] QString quoteExecArgument(const QString& argument);

// The arguments of an "Exec" value as read from the file (string escapes
// still in place). "%%" gives "%"; other field codes stay as they are. None
// when a quote is left open or an escape inside quotes is not allowed.
[[nodiscard]] std::optional<QStringList> splitExecValue(const QString& value);

// A Desktop Entry file read into groups of key-value pairs, in file order.
class DesktopEntryFile final {
public:
    [[nodiscard]] static DesktopEntryFile parse(const QByteArray& content);

    // The raw value (string escapes still in place) of the first such key.
    [[nodiscard]] std::optional<QString> rawValue(const QString& group, const QString& key) const;
    // The value with "\s", "\n", "\t", "\r" and "\\" resolved.
    [[nodiscard]] std::optional<QString> value(const QString& group, const QString& key) const;
    // A boolean key; none when absent or not "true"/"false".
    [[nodiscard]] std::optional<bool> boolean(const QString& group, const QString& key) const;

private:
    struct Group {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    std::vector<Group> groups_;
};

// Resolves the string escapes of a Desktop Entry value.
[[nodiscard]] QString unescapeDesktopValue(const QString& raw);

}  // namespace tessarin
