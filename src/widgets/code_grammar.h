#pragma once

// The YAML, JavaScript and JSON grammars of the code editor: a line
// tokenizer that carries one integer of state from line to line (open block
// comments, template strings, YAML block scalars), and the light colour
// table of the highlight classes.

#include "enum/enums.h"

#include <QColor>
#include <QString>
#include <QStringView>
#include <QTextCharFormat>

#include <cstdint>
#include <vector>

namespace tessarin {

enum class HighlightClass : std::uint8_t {
    comment,
    keyword,
    section,
    literal,
    string,
    attr,
    number,
    bullet,
    meta,
    variable,
};

struct HighlightSpan {
    int start = 0;
    int length = 0;
    HighlightClass cls = HighlightClass::comment;
    bool operator==(const HighlightSpan&) const = default;
};

// The state a line starts in when nothing came before it.
inline constexpr int kGrammarStartState = 0;

// Appends the spans of `line` (in order, not overlapping) to `out` and gives
// the state the next line starts in.
int highlightLine(Language language, QStringView line, int state, std::vector<HighlightSpan>& out);

// The editor's colour theme.
// The highlight colours: the fixed table in light; in dark the same roles
// on the dark scheme (text and background from the theme's surface roles,
// each class's hue and chroma at a tone that reads on the dark surface).
struct CodeTheme {
    // Tones of the dark derivation: text marks and marked backgrounds.
    static constexpr double darkTextTone = 75;
    static constexpr double darkMarkTone = 30;
    static constexpr double darkCurrentMarkTone = 45;
    // A light-table colour in the current brightness: as given in light,
    // its hue and chroma at `darkTone` in dark.
    static QColor derived(QColor light, double darkTone);
    static QColor text();
    static QColor background();
    // The class name a highlight class stands for ("comment", "attr", ...).
    static QString className(HighlightClass cls);
    static QColor color(HighlightClass cls);
    // The fixed light table.
    static QColor lightColor(HighlightClass cls);
    static QTextCharFormat format(HighlightClass cls);
};

}  // namespace tessarin
