/*
 * Splits source text, one line at a time, into classed spans and supplies the colours those
 * classes are drawn in. `highlightLine` picks a scanner by language; the scanner takes the state
 * the line before ended in, appends its spans through an `Emitter` and returns the state for the
 * next line. That integer is all that passes between lines, so lines have to be read in order, and
 * when a line's returned state changes the one below it must be read again. `CodeTheme` works
 * apart from the scanners: it turns a span's class into a colour or text format, looking at the
 * current theme on each call.
 */
#include "widgets/code_grammar.h"

#include "common/color/hct.h"
#include "widgets/theme.h"

#include <QSet>

namespace tessarin {
namespace {

// JavaScript states.
constexpr int kJsBlockComment = 1;
// States mean something only within one language: 1 is an open block comment here but a block
// scalar under an unindented key in YAML. A stored state must not be passed on to another
// language.
constexpr int kJsTemplate = 2;
// YAML: inside a block scalar whose key line had indentation n the state
// is kYamlBlockBase + n.
constexpr int kYamlBlockBase = 1;

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_' || c == u'$'; }
// Digits count here but not in `isIdentStart`, so `a1` is read as one name while `1a` goes to the
// number branch.
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Holds a reference to the caller's vector, which must outlive it. Spans are stored in the order
// they are added, so the scanners have to add them from left to right.
class Emitter {
public:
    explicit Emitter(std::vector<HighlightSpan>& out) : out_(out) {}
    void add(int start, int end, HighlightClass cls) {
        // Empty runs are dropped here, so callers can pass ranges such as 0 to 0 for an empty line
        // inside a comment without checking.
        if (end > start) out_.push_back({start, end - start, cls});
    }

private:
    std::vector<HighlightSpan>& out_;
};

// The end of a quoted run that starts at `i` (on the quote); -1 when the
// line ends first. Backslash escapes unless `yamlSingle` ('' escapes there).
int closingQuote(QStringView line, int i, bool yamlSingle = false) {
    const QChar quote = line[i];
    for (int j = i + 1; j < line.size(); ++j) {
        if (!yamlSingle && line[j] == u'\\') {
            // Steps over the escaped character, so in `"a\"b"` the quote at 3 is passed by and the
            // result is 6. A backslash at the very end moves past the line and gives -1.
            ++j;
            continue;
        }
        if (line[j] == quote) {
            // A doubled quote stands for one quote inside the run: in `'it''s'` the pair at 3 and
            // 4 is skipped and the result is 7.
            if (yamlSingle && j + 1 < line.size() && line[j + 1] == quote) {
                ++j;
                continue;
            }
            return j + 1;
        }
    }
    return -1;
}

// Letters are accepted along with digits, so `0xFF`, `1_000` and `10n` each stay one number. The
// sign test looks at the character before `j`, so `i` must be at least 1; the caller passes the
// place after the number's first character. For `1e-5` that is 1, the sign at 2 is taken in, and
// the result is 4.
int numberEnd(QStringView line, int i) {
    int j = i;
    while (j < line.size() && (line[j].isLetterOrNumber() || line[j] == u'.' || line[j] == u'_')) ++j;
    // An exponent sign belongs to the number.
    while (j < line.size() && (line[j] == u'+' || line[j] == u'-') && (line[j - 1] == u'e' || line[j - 1] == u'E') &&
           j + 1 < line.size() && line[j + 1].isDigit()) {
        ++j;
        while (j < line.size() && line[j].isLetterOrNumber()) ++j;
    }
    return j;
}

const QSet<QString>& jsKeywords() {
    // Built once, on the first call. Words are matched whole and by exact case, after `jsLiterals`
    // has been tried.
    static const QSet<QString> words{
        "async",  "await",  "break",      "case",   "catch",   "class", "const",  "continue", "debugger",
        "default", "delete", "do",        "else",   "export",  "extends", "finally", "for",  "function",
        "from",   "get",    "if",         "import", "in",      "instanceof", "let", "new",    "of",
        "return", "set",    "static",     "super",  "switch",  "this",  "throw",  "try",      "typeof",
        "var",    "void",   "while",      "with",   "yield"};
    return words;
}

const QSet<QString>& jsLiterals() {
    static const QSet<QString> words{"true", "false", "null", "undefined", "NaN", "Infinity"};
    return words;
}

// JavaScript and JSON share the scanner; JSON tells keys from strings.
int highlightCLike(QStringView line, int state, bool json, Emitter& marks) {
    int i = 0;
    const int n = static_cast<int>(line.size());
    if (state == kJsBlockComment) {
        const int close = static_cast<int>(line.indexOf(u"*/"));
        if (close < 0) {
            marks.add(0, n, HighlightClass::comment);
            return kJsBlockComment;
        }
        marks.add(0, close + 2, HighlightClass::comment);
        // The rest of the line is scanned as ordinary code, so code behind the closing mark still
        // gets its colours.
        i = close + 2;
    } else if (state == kJsTemplate) {
        const int close = static_cast<int>(line.indexOf(u'`'));
        if (close < 0) {
            marks.add(0, n, HighlightClass::string);
            return kJsTemplate;
        }
        marks.add(0, close + 1, HighlightClass::string);
        i = close + 1;
    }
    while (i < n) {
        const QChar c = line[i];
        if (c == u'/' && i + 1 < n && line[i + 1] == u'/') {
            marks.add(i, n, HighlightClass::comment);
            return kGrammarStartState;
        }
        if (c == u'/' && i + 1 < n && line[i + 1] == u'*') {
            const int close = static_cast<int>(line.indexOf(u"*/", i + 2));
            if (close < 0) {
                marks.add(i, n, HighlightClass::comment);
                return kJsBlockComment;
            }
            marks.add(i, close + 2, HighlightClass::comment);
            i = close + 2;
            continue;
        }
        if (c == u'`' && !json) {
            const int close = static_cast<int>(line.indexOf(u'`', i + 1));
            if (close < 0) {
                marks.add(i, n, HighlightClass::string);
                return kJsTemplate;
            }
            marks.add(i, close + 1, HighlightClass::string);
            i = close + 1;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            int end = closingQuote(line, i);
            // An unclosed quote colours the rest of the line but sets no state, so the next line
            // starts as plain code.
            if (end < 0) end = n;
            HighlightClass cls = HighlightClass::string;
            // A string followed by a colon is a key: in `"a" : 1` the quote ends at 3, the space
            // is skipped, and the colon at 4 makes it `attr`.
            if (json) {
                int k = end;
                while (k < n && line[k].isSpace()) ++k;
                if (k < n && line[k] == u':') cls = HighlightClass::attr;
            }
            marks.add(i, end, cls);
            i = end;
            continue;
        }
        // A leading minus joins the number only in JSON. In JavaScript it may be an operator, so
        // it stays unmarked.
        if (c.isDigit() || (c == u'.' && i + 1 < n && line[i + 1].isDigit()) ||
            (json && c == u'-' && i + 1 < n && line[i + 1].isDigit())) {
            // Starts one past `i` because the first character is already accepted. Starting on a
            // JSON minus would return `i` itself, and the loop would never move on.
            const int end = numberEnd(line, i + 1);
            marks.add(i, end, HighlightClass::number);
            i = end;
            continue;
        }
        // The whole name is taken before any look-up, so `format` does not light up as `for`, and
        // unmarked names are still skipped in one step.
        if (isIdentStart(c)) {
            int end = i + 1;
            while (end < n && isIdentPart(line[end])) ++end;
            const QString word = line.sliced(i, end - i).toString();
            // A name right after a dot is a property, so `map.get` and `x.default` are not
            // coloured as keywords.
            const bool member = i > 0 && line[i - 1] == u'.';
            if (json) {
                if (word == u"true" || word == u"false" || word == u"null") marks.add(i, end, HighlightClass::literal);
            } else if (!member && jsLiterals().contains(word)) {
                marks.add(i, end, HighlightClass::literal);
            } else if (!member && jsKeywords().contains(word)) {
                marks.add(i, end, HighlightClass::keyword);
            }
            i = end;
            continue;
        }
        ++i;
    }
    return kGrammarStartState;
}

// Counts spaces only, as YAML does not allow tabs for indentation. A line of nothing but spaces
// gives its full length.
int lineIndent(QStringView line) {
    int i = 0;
    while (i < line.size() && line[i] == u' ') ++i;
    return i;
}

bool isBlankLine(QStringView line) { return line.trimmed().isEmpty(); }

// Where a trailing " #" comment starts outside quotes, or -1.
int yamlCommentStart(QStringView line, int from) {
    for (int i = from; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'"' || c == u'\'') {
            const int end = closingQuote(line, i, c == u'\'');
            if (end < 0) return -1;
            // One less than the end, since the loop's own step adds it back. In `a: "x # y" # z`
            // the quoted run is jumped over and the result is 11, not 6.
            i = end - 1;
        } else if (c == u'#' && (i == from || line[i - 1].isSpace())) {
            return i;
        }
    }
    return -1;
}

// The colon that ends a mapping key (followed by a space or the end), or -1.
int yamlKeyColon(QStringView line, int from, int end) {
    int i = from;
    if (i < end && (line[i] == u'"' || line[i] == u'\'')) {
        const int close = closingQuote(line, i, line[i] == u'\'');
        if (close < 0) return -1;
        // A quoted key is passed over whole, so in `"a: b": 1` the colon found is the one at 6.
        i = close;
    }
    for (; i < end; ++i) {
        if (line[i] == u':' && (i + 1 == end || line[i + 1] == u' ' || line[i + 1] == u'\t')) return i;
        // A value that opens with a flow bracket is not a key, though `{a: 1}` has a colon and
        // space inside.
        if ((line[i] == u'[' || line[i] == u'{') && i == from) return -1;
    }
    return -1;
}

bool isYamlLiteral(QStringView word) {
    static const QSet<QString> words{"true", "false", "yes", "no", "on", "off", "null", "~",
                                     "True", "False", "Yes", "No", "On", "Off", "Null", "TRUE", "FALSE", "NULL"};
    return words.contains(word.toString());
}

bool isYamlNumber(QStringView word) {
    if (word.isEmpty()) return false;
    bool ok = false;
    (void)word.toDouble(&ok);
    if (ok) return true;
    if (word.startsWith(u"0x") || word.startsWith(u"0o")) {
        (void)word.sliced(2).toLongLong(&ok, word[1] == u'x' ? 16 : 8);
        return ok;
    }
    return word == u".inf" || word == u"-.inf" || word == u".nan";
}

// A value from `from` to `end` (no comment in it).
int yamlValue(QStringView line, int from, int end, int keyIndent, Emitter& marks) {
    int i = from;
    while (i < end && line[i] == u' ') ++i;
    if (i >= end) return kGrammarStartState;
    // Anchors, aliases and tags come before the value proper.
    while (i < end && (line[i] == u'&' || line[i] == u'*' || line[i] == u'!')) {
        int j = i + 1;
        while (j < end && line[j] != u' ') ++j;
        // Several markers may stand in a row: `&a !t 5` gives a `variable` span, a `meta` span,
        // and then the number.
        marks.add(i, j, line[i] == u'!' ? HighlightClass::meta : HighlightClass::variable);
        i = j;
        while (i < end && line[i] == u' ') ++i;
    }
    if (i >= end) return kGrammarStartState;
    const QChar c = line[i];
    if (c == u'|' || c == u'>') {
        marks.add(i, end, HighlightClass::meta);
        // The indentation is packed into the state so later lines can tell where the scalar ends.
        // `  run: |` gives 1 + 2 = 3, and lines indented by more than 2 belong to it.
        return kYamlBlockBase + keyIndent;
    }
    if (c == u'"' || c == u'\'') {
        int close = closingQuote(line, i, c == u'\'');
        // Kept within `end`, so the string span cannot overlap the comment span added after it.
        if (close < 0 || close > end) close = end;
        marks.add(i, close, HighlightClass::string);
        return kGrammarStartState;
    }
    // Trimmed so that the spaces before a trailing comment do not spoil the match: in `a: 12  # x`
    // the word is `12`. Other plain text gets no span.
    QStringView word = line.sliced(i, end - i).trimmed();
    if (isYamlLiteral(word)) marks.add(i, i + static_cast<int>(word.size()), HighlightClass::literal);
    else if (isYamlNumber(word)) marks.add(i, i + static_cast<int>(word.size()), HighlightClass::number);
    return kGrammarStartState;
}

int highlightYaml(QStringView line, int state, Emitter& marks) {
    const int n = static_cast<int>(line.size());
    const int indent = lineIndent(line);
    // Comes before the other tests because a hash or dash inside a block scalar is plain text.
    if (state >= kYamlBlockBase) {
        // A blank line never ends the scalar, however little it is indented.
        if (isBlankLine(line)) return state;
        // A line indented no deeper than the key line ends the scalar and falls through to be read
        // as ordinary YAML.
        if (indent > state - kYamlBlockBase) {
            marks.add(indent, n, HighlightClass::string);
            return state;
        }
    }
    if (indent >= n) return kGrammarStartState;
    if (line[indent] == u'#') {
        marks.add(indent, n, HighlightClass::comment);
        return kGrammarStartState;
    }
    if (indent == 0 && (line.startsWith(u"---") || line.startsWith(u"..."))) {
        marks.add(0, 3, HighlightClass::meta);
        return kGrammarStartState;
    }
    // Found first so that the key and value searches stop before it; its span is added last to
    // keep the spans in order.
    const int commentAt = yamlCommentStart(line, indent);
    const int end = commentAt < 0 ? n : commentAt;
    int i = indent;
    // Sequence bullets, possibly nested on one line.
    int keyIndent = indent;
    // The dash needs a space or the end behind it, so `-1` stays a number. `- - a` gives bullets
    // at 0 and 2.
    while (i < end && line[i] == u'-' && (i + 1 == end || line[i + 1] == u' ')) {
        marks.add(i, i + 1, HighlightClass::bullet);
        i += 1;
        while (i < end && line[i] == u' ') ++i;
        keyIndent = i;
    }
    int next = kGrammarStartState;
    const int colon = yamlKeyColon(line, i, end);
    if (colon >= 0) {
        marks.add(i, colon, HighlightClass::attr);
        next = yamlValue(line, colon + 1, end, indent, marks);
    } else if (i < end) {
        next = yamlValue(line, i, end, keyIndent > indent ? indent : keyIndent, marks);
    }
    if (commentAt >= 0) marks.add(commentAt, n, HighlightClass::comment);
    return next;
}

}  // namespace

// Adds to `out` without clearing it, so a caller that reuses the vector must empty it between
// lines. `state` must be what this function returned for the line before, in the same language.
int highlightLine(Language language, QStringView line, int state, std::vector<HighlightSpan>& out) {
    Emitter marks(out);
    switch (language) {
    case Language::yaml: return highlightYaml(line, state, marks);
    case Language::javaScript: return highlightCLike(line, state, false, marks);
    case Language::json: return highlightCLike(line, state, true, marks);
    }
    return kGrammarStartState;
}

// Keeping hue and chroma while replacing the tone leaves the classes distinct from each other but
// equally bright on the dark surface.
QColor CodeTheme::derived(QColor light, double darkTone) {
    if (!currentTheme().isDark()) return light;
    const auto hct = color::Hct::fromArgb(light.rgba());
    return QColor::fromRgba(color::Hct::from(hct.hue(), hct.chroma(), darkTone).toArgb());
}

QColor CodeTheme::text() {
    return currentTheme().isDark() ? currentTheme().colors.onSurface : QColor(0x38, 0x3A, 0x42);
}

QColor CodeTheme::background() {
    return currentTheme().isDark() ? currentTheme().colors.surface : QColor(0xFA, 0xFA, 0xFA);
}

QString CodeTheme::className(HighlightClass cls) {
    // With no default label, a compiler that warns about unhandled enum values can point here when
    // a class is added.
    switch (cls) {
    case HighlightClass::comment: return QStringLiteral("comment");
    case HighlightClass::keyword: return QStringLiteral("keyword");
    case HighlightClass::section: return QStringLiteral("section");
    case HighlightClass::literal: return QStringLiteral("literal");
    case HighlightClass::string: return QStringLiteral("string");
    case HighlightClass::attr: return QStringLiteral("attr");
    case HighlightClass::number: return QStringLiteral("number");
    case HighlightClass::bullet: return QStringLiteral("bullet");
    case HighlightClass::meta: return QStringLiteral("meta");
    case HighlightClass::variable: return QStringLiteral("variable");
    }
    return {};
}

QColor CodeTheme::color(HighlightClass cls) {
    // Derived like the rest, comments would share tone 75 with the other classes; the theme's
    // variant colour sets them apart.
    if (currentTheme().isDark() && cls == HighlightClass::comment) return currentTheme().colors.onSurfaceVariant;
    return derived(lightColor(cls), darkTextTone);
}

// Some classes share a colour, such as `attr`, `variable` and `number`, so only `className` tells
// them apart.
QColor CodeTheme::lightColor(HighlightClass cls) {
    switch (cls) {
    case HighlightClass::comment: return QColor(0xA0, 0xA1, 0xA7);
    case HighlightClass::keyword: return QColor(0xA6, 0x26, 0xA4);
    case HighlightClass::section: return QColor(0xE4, 0x56, 0x49);
    case HighlightClass::literal: return QColor(0x01, 0x84, 0xBB);
    case HighlightClass::string: return QColor(0x50, 0xA1, 0x4F);
    case HighlightClass::attr:
    case HighlightClass::variable:
    case HighlightClass::number: return QColor(0x98, 0x68, 0x01);
    case HighlightClass::bullet:
    case HighlightClass::meta: return QColor(0x40, 0x78, 0xF2);
    }
    return text();
}

// The colour is fixed when the format is made. Formats already set on a block keep the old one
// after a theme change, until the block is coloured again.
QTextCharFormat CodeTheme::format(HighlightClass cls) {
    QTextCharFormat format;
    format.setForeground(color(cls));
    if (cls == HighlightClass::comment) format.setFontItalic(true);
    return format;
}

}  // namespace tessarin
