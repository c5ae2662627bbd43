/*
 * Checks the text handling behind desktop integration: quoting and splitting Exec values, reading
 * desktop entry files, and setting the default handler for a link scheme in a MIME applications
 * list. The Exec tests join writer and reader, so a path has to survive quoting, a whole parsed
 * file and splitting. The MIME tests compare complete files byte for byte, which also catches
 * changes to lines that should have been left alone.
 */
#include "platform/desktop_entry.h"
#include "platform/mime_apps.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(DesktopEntryTest, ExecQuotingRoundTripsOddPaths) {
    // The paths hold characters that mean something at different levels: a space or quote ends an
    // argument, $ and backticks are special to a shell, % starts a field code, a backslash is an
    // escape both in the file and inside quotes, and a newline would end the Exec line.
    const QStringList paths = {
        QStringLiteral("/opt/Tessarin/Tessarin"),
        QStringLiteral("/home/a b/My Apps/Tessarin"),
        QStringLiteral("/tmp/quo\"te/it's/app"),
        QStringLiteral("/tmp/$HOME/`id`/app"),
        QStringLiteral("/tmp/100%/%u/%%/app"),
        QStringLiteral("/tmp/back\\slash/\\\\two"),
        QStringLiteral("/tmp/semi;colon|pipe&amp>gt<lt*star?q#h(p)~t"),
        QStringLiteral("/tmp/tab\there/new\nline"),
        QStringLiteral("/tmp/ünï/中文/app"),
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Quoting has to turn a newline into an escape, as the file is read line by line and the
        // rest of the path would otherwise be lost.
        const QString value = quoteExecArgument(path);
        // One line in the file, whatever the path holds.
        EXPECT_FALSE(value.contains(QLatin1Char('\n')));
        // Read back through a whole file, with a field code after it.
        const QByteArray file = "[Desktop Entry]\nExec=" + value.toUtf8() + " %u\n";
        const auto entry = DesktopEntryFile::parse(file);
        // The raw value is needed because splitExecValue() undoes the file's escapes itself.
        // value() would already have removed one level of backslashes.
        const auto raw = entry.rawValue(QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
        ASSERT_TRUE(raw);
        const auto args = splitExecValue(*raw);
        ASSERT_TRUE(args);
        // The %u must come back as an argument of its own, which shows that the closing quote was
        // found in the right place.
        EXPECT_EQ(*args, (QStringList{path, QStringLiteral("%u")}));
    }
}

TEST(DesktopEntryTest, ExecReaderHandlesUnquotedAndRejectsBrokenQuoting) {
    // Two spaces in a row make no empty argument, and a doubled percent sign is read as one.
    EXPECT_EQ(splitExecValue(QStringLiteral("/usr/bin/app  --flag 100%%")),
              (QStringList{QStringLiteral("/usr/bin/app"), QStringLiteral("--flag"), QStringLiteral("100%")}));
    // Quoted and unquoted text that touch form one argument, so "/a b"c becomes /a bc.
    EXPECT_EQ(splitExecValue(QStringLiteral("\"/a b\"c")), QStringList{QStringLiteral("/a bc")});
    EXPECT_FALSE(splitExecValue(QStringLiteral("\"/open/quote")));
    // Inside quotes only the reserved characters may be escaped.
    EXPECT_FALSE(splitExecValue(QStringLiteral("\"/a\\\\qb\"")));
}

TEST(DesktopEntryTest, ReaderKeepsGroupsApartAndIgnoresComments) {
    // The same key stands in two groups, and the spaces around Name and its value have to be
    // trimmed. The doubled backslashes are C++ escapes: the file itself holds \s and \n, which
    // value() turns into a space and a line break.
    const auto entry = DesktopEntryFile::parse(
        "# comment\n[Other]\nName=Wrong\n\n[Desktop Entry]\n Name = Right \nHidden=true\nX-Flag=maybe\n"
        "Comment=a\\sb\\nc\n");
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Entry"), QStringLiteral("Name")), QStringLiteral("Right"));
    EXPECT_EQ(entry.value(QStringLiteral("Other"), QStringLiteral("Name")), QStringLiteral("Wrong"));
    EXPECT_EQ(entry.boolean(QStringLiteral("Desktop Entry"), QStringLiteral("Hidden")), true);
    // A word that is neither true nor false gives no value, so callers can tell it from a plain
    // false.
    EXPECT_EQ(entry.boolean(QStringLiteral("Desktop Entry"), QStringLiteral("X-Flag")), std::nullopt);
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Entry"), QStringLiteral("Comment")), QStringLiteral("a b\nc"));
    EXPECT_EQ(entry.value(QStringLiteral("Desktop Entry"), QStringLiteral("Missing")), std::nullopt);
}

TEST(MimeAppsTest, EditsOnlyTheSchemeLine) {
    const QByteArray mime = "x-scheme-handler/tessarin";
    const QByteArray id = "tessarin-handler.desktop";
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // Only the key inside [Default Applications] may change: the same key under [Removed
    // Associations] stays as it is. A new line goes before the blank line that ends the group, and
    // a missing group is appended after a blank line, with the missing final newline supplied. A
    // replaced line is written without spaces around the equals sign but keeps its CRLF ending.
    const std::vector<Case> cases = {
        {"empty file", "", "[Default Applications]\nx-scheme-handler/tessarin=tessarin-handler.desktop\n"},
        {"other handlers and groups kept",
         "# mine\n[Added Associations]\ntext/html=firefox.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/http=firefox.desktop\nx-scheme-handler/tessarin=old.desktop\n"
         "image/png=viewer.desktop\n\n[Removed Associations]\nx-scheme-handler/tessarin=x.desktop\n",
         "# mine\n[Added Associations]\ntext/html=firefox.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/http=firefox.desktop\nx-scheme-handler/tessarin=tessarin-handler.desktop\n"
         "image/png=viewer.desktop\n\n[Removed Associations]\nx-scheme-handler/tessarin=x.desktop\n"},
        {"added at the group's end, before the next group",
         "[Default Applications]\ntext/plain=ed.desktop\n\n[Added Associations]\na/b=c.desktop;\n",
         "[Default Applications]\ntext/plain=ed.desktop\nx-scheme-handler/tessarin=tessarin-handler.desktop\n\n"
         "[Added Associations]\na/b=c.desktop;\n"},
        {"group appended after others, no final newline",
         "[Added Associations]\na/b=c.desktop;",
         "[Added Associations]\na/b=c.desktop;\n\n[Default Applications]\n"
         "x-scheme-handler/tessarin=tessarin-handler.desktop\n"},
        {"CRLF line ends kept",
         "[Default Applications]\r\nx-scheme-handler/tessarin = old.desktop\r\ntext/plain=ed.desktop\r\n",
         "[Default Applications]\r\nx-scheme-handler/tessarin=tessarin-handler.desktop\r\n"
         "text/plain=ed.desktop\r\n"},
        {"already right: unchanged",
         "[Default Applications]\nx-scheme-handler/tessarin=tessarin-handler.desktop\n",
         "[Default Applications]\nx-scheme-handler/tessarin=tessarin-handler.desktop\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withDefaultApplication(c.before, mime, id), c.after);
    }
}

}  // namespace
}  // namespace tessarin
