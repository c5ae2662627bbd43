/*
 * Tests the code editor from its plain functions up to the whole widget: grammar, colours, search
 * and the mirrored text first, then highlighting, folding, history and the filling of long texts.
 * Widget tests run on a manual scheduler, so work cut into slices stands still until the test
 * advances it, and half-finished states can be examined before drain() or sweep() completes them.
 * Colours are read from the formats in each block's layout, which also tells shown blocks from
 * those never painted. The theme is process-wide, so the test that turns it dark must set it light
 * again.
 */
#include "common/color/hct.h"
#include "widgets/buttons.h"
#include "widgets/code_editor.h"
#include "widgets/code_find.h"
#include "widgets/code_folding.h"
#include "widgets/code_grammar.h"
#include "widgets/code_highlighter.h"
#include "widgets/find_panel.h"
#include "widgets/manual_clock.h"
#include "widgets/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QPlainTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>
#include <set>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// The class of every character of a line, "." where none applies.
std::map<QString, QString> classesOf(Language language, const QStringList& lines) {
    // Maps the text of each highlighted span to its class name. The state returned for one line is
    // handed to the next, which is what carries comments and block scalars across lines. A text
    // that occurs more than once keeps the class of its last span.
    std::map<QString, QString> classes;
    int state = kGrammarStartState;
    for (const QString& line : lines) {
        std::vector<HighlightSpan> spans;
        state = highlightLine(language, line, state, spans);
        for (const auto& span : spans) {
            const QString word = line.mid(span.start, span.length);
            classes[word] = CodeTheme::className(span.cls);
        }
    }
    return classes;
}

TEST(CodeGrammar, SamplesGetTheClassesOfTheTable) {
    // Only the listed words are looked up, so a span that is not in the table goes unnoticed.
    struct Case {
        Language language;
        QStringList lines;
        std::map<QString, QString> expected;
    };
    const std::vector<Case> cases{
        {Language::yaml,
         {"# profile", "---", "mixed-port: 7890  # local", "allow-lan: true", "proxies:", "  - name: \"hk 1\"",
          "    port: 443", "    alias: &base", "rules: |", "  MATCH,DIRECT", "mode: 'rule'"},
         {{"# profile", "comment"},
          {"---", "meta"},
          {"mixed-port", "attr"},
          {"7890", "number"},
          {"# local", "comment"},
          {"true", "literal"},
          {"proxies", "attr"},
          {"-", "bullet"},
          {"name", "attr"},
          {"\"hk 1\"", "string"},
          {"&base", "variable"},
          {"|", "meta"},
          {"MATCH,DIRECT", "string"},
          {"'rule'", "string"}}},
        {Language::javaScript,
         {"const main = (config) => {", "  /* keep", "     groups */", "  return config.rules ?? null; // all",
          "  let s = `a", "b`;", "  if (x === 0x1F) throw new Error('bad');", "}"},
         {{"const", "keyword"},
          {"/* keep", "comment"},
          {"     groups */", "comment"},
          {"return", "keyword"},
          {"null", "literal"},
          {"// all", "comment"},
          {"let", "keyword"},
          {"`a", "string"},
          {"b`", "string"},
          {"if", "keyword"},
          {"0x1F", "number"},
          {"throw", "keyword"},
          {"new", "keyword"},
          {"'bad'", "string"}}},
        {Language::json,
         {"{", "  \"port\": 7890,", "  \"name\": \"hk\",", "  \"on\": true, \"off\": null, \"d\": -1.5e3", "}"},
         {{"\"port\"", "attr"},
          {"7890", "number"},
          {"\"name\"", "attr"},
          {"\"hk\"", "string"},
          {"true", "literal"},
          {"null", "literal"},
          {"-1.5e3", "number"}}},
    };
    for (const Case& c : cases) {
        const auto classes = classesOf(c.language, c.lines);
        for (const auto& [word, cls] : c.expected) {
            const auto it = classes.find(word);
            // Stops the test on a missing span, because the next check dereferences the iterator.
            ASSERT_NE(it, classes.end()) << word.toStdString() << " in " << static_cast<int>(c.language);
            EXPECT_EQ(it->second, cls) << word.toStdString();
        }
    }
}

TEST(CodeGrammar, ClassesMapToTheColourTable) {
    const std::vector<std::pair<HighlightClass, QRgb>> table{
        {HighlightClass::comment, 0xA0A1A7}, {HighlightClass::keyword, 0xA626A4}, {HighlightClass::section, 0xE45649},
        {HighlightClass::literal, 0x0184BB}, {HighlightClass::string, 0x50A14F}, {HighlightClass::attr, 0x986801},
        {HighlightClass::number, 0x986801},  {HighlightClass::bullet, 0x4078F2},  {HighlightClass::meta, 0x4078F2},
    };
    // QRgb carries alpha in its top byte, so the mask turns 0xFFA0A1A7 into the table's 0xA0A1A7.
    // The table holds the light theme's colours, and color() answers for the theme in force.
    for (const auto& [cls, rgb] : table) EXPECT_EQ(CodeTheme::color(cls).rgb() & 0xFFFFFF, rgb);
    EXPECT_TRUE(CodeTheme::format(HighlightClass::comment).fontItalic());
    EXPECT_EQ(CodeTheme::text().rgb() & 0xFFFFFF, 0x383A42u);
    EXPECT_EQ(CodeTheme::background().rgb() & 0xFFFFFF, 0xFAFAFAu);
}

TEST(CodeFind, LiteralAndRegularExpressionMatches) {
    // The lines start at 0, 8 and 17, so the words are found there and the digits six characters
    // later, at 6, 14 and 23.
    const QString text = QStringLiteral("Port: 1\nport: 22\nPORT: 333");
    // The options are case sensitivity and regular expression, in that order. No value in starts
    // means the pattern cannot be searched for, being empty or invalid; an empty vector means the
    // search ran and found nothing.
    struct Case {
        QString pattern;
        FindOptions options;
        std::optional<std::vector<int>> starts;
    };
    const std::vector<Case> cases{
        {"port", {false, false}, std::vector<int>{0, 8, 17}},
        {"port", {true, false}, std::vector<int>{8}},
        {"\\d+", {false, true}, std::vector<int>{6, 14, 23}},
        {"P[O]RT", {true, true}, std::vector<int>{17}},
        {"x*", {false, true}, std::vector<int>{}},  // only empty matches
        {"(", {false, true}, std::nullopt},         // does not compile
        {"", {false, false}, std::nullopt},
        {"(", {false, false}, std::vector<int>{}},  // literal: no match
    };
    for (const Case& c : cases) {
        const auto matches = findMatches(text, c.pattern, c.options);
        ASSERT_EQ(matches.has_value(), c.starts.has_value()) << c.pattern.toStdString();
        // Both sides are empty here, as the assertion above has made sure, so there is nothing to
        // compare.
        if (!matches) continue;
        std::vector<int> starts;
        for (const auto& m : *matches) starts.push_back(m.start);
        EXPECT_EQ(starts, *c.starts) << c.pattern.toStdString();
        // The folded text gives the same matches.
        EXPECT_EQ(findMatches(text, c.pattern, c.options, foldedForFind(text)), matches) << c.pattern.toStdString();
    }
}

TEST(CodeFind, TheFoldedTextFindsWhatFoldingAsItGoesFinds) {
    // Greek final sigma, a sharp s, a title-case digraph, a letter outside
    // the basic plane, a lone surrogate and no-break spaces.
    const QString text = QString::fromUtf8("\u03A3\u03C3\u03C2 Stra\u00DFe STRASSE \u01C5\u01C6\u01C4 \U00010400\U00010428 ")
                         + QChar(0xD800) + QStringLiteral("x \u00A0a\u00A0A ÄäÖ");
    const QString folded = foldedForFind(text);
    // Offsets found in the folded text are applied to the original, so folding must keep the
    // length. Turning ß into ss, for example, would move each later match by one.
    ASSERT_EQ(folded.size(), text.size());
    for (const char* pattern : {"\u03C3", "\u03A3\u03C3", "stra", "\u00DF", "\u01C6", "\U00010428", "\u00A0a", "äö", "Ä", "x"}) {
        const QString p = QString::fromUtf8(pattern);
        // Searching the prepared folded text must agree with folding during the search, including
        // for patterns that match nothing.
        EXPECT_EQ(findMatches(text, p, {false, false}, folded), findMatches(text, p, {false, false})) << pattern;
    }
}

// What a document holds and what the editor's kept copy says stay the same
// through edits, undo and redo.
TEST(CodeFind, TheKeptCopyFollowsEveryEdit) {
    QTextDocument document;
    // Gives the bare document the layout that plain text editors use, since there is no editor
    // here to install it.
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    TextMirror::attach(document);
    // Builds the expected text from scratch each time. toRawText() keeps no-break spaces, which
    // toPlainText() would turn into ordinary ones, but it separates blocks with U+2029, hence the
    // replacement.
    const auto fresh = [&] { return document.toRawText().replace(QChar::ParagraphSeparator, u'\n'); };
    // The steps build on one another: positions and undo entries depend on those before, so one
    // cannot be moved or dropped alone.
    const std::vector<std::pair<const char*, std::function<void()>>> steps{
        {"set", [&] { document.setPlainText(QStringLiteral("a: 1\nb:\n  c: 2\n")); }},
        {"type", [&] { QTextCursor(document.findBlockByNumber(1)).insertText(QStringLiteral("x")); }},
        {"break", [&] { QTextCursor(document.findBlockByNumber(2)).insertText(QStringLiteral("\n")); }},
        {"across lines", [&] {
            QTextCursor cursor(&document);
            // By now the text starts "a: 1\nxb:\n\n", so positions 2 to 9 hold seven characters
            // with two line breaks. They are replaced by four characters with one break, which
            // changes both the length and the number of blocks.
            cursor.setPosition(2);
            cursor.setPosition(9, QTextCursor::KeepAnchor);
            cursor.insertText(QString::fromUtf8("\u00A0q\nr"));
        }},
        {"at the end", [&] {
            QTextCursor cursor(&document);
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(QStringLiteral("z: [1,\n 2]"));
        }},
        {"one step of several", [&] {
            QTextCursor cursor(&document);
            // Edits at both ends of the document are joined, so listeners hear of them as a single
            // change when the block ends. A mirror that handled just one small spot would go wrong
            // here.
            cursor.beginEditBlock();
            cursor.insertText(QStringLiteral("# head\n"));
            cursor.movePosition(QTextCursor::End);
            cursor.deletePreviousChar();
            cursor.endEditBlock();
        }},
        {"undo", [&] { document.undo(); }},
        {"undo again", [&] { document.undo(); }},
        {"redo", [&] { document.redo(); }},
        {"select all and delete", [&] {
            QTextCursor cursor(&document);
            cursor.select(QTextCursor::Document);
            cursor.removeSelectedText();
        }},
        {"undo that", [&] { document.undo(); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        EXPECT_EQ(documentText(document), fresh()) << name;
    }
    // Undoing the deletion brings back the no-break space put in by the step across lines, and the
    // copy must not have flattened it to a plain space.
    EXPECT_TRUE(documentText(document).contains(QChar(QChar::Nbsp)));
}

// Builds editors on the manual scheduler. Until a test calls drain() or advances the time itself,
// highlighting and filling stay where the first synchronous part left them.
class CodeEditorTest : public test::ManualClockTest {
protected:
    // Sets the text before the editor is sized and shown, in the order a page with ready content
    // would meet. setPlainText() puts it in whole, unlike loadText() and replaceText(), which fill
    // long texts in slices.
    std::unique_ptr<CodeEditor> make(const QString& text, std::optional<Language> language = Language::yaml,
                                     bool readOnly = false) {
        auto editor = std::make_unique<CodeEditor>(language, readOnly, 16, scheduler);
        editor->setPlainText(text);
        editor->resize(500, 300);
        editor->show();
        return editor;
    }
    // Runs every slice that is due now.
    void drain() { scheduler.advance(0ms); }
};

TEST_F(CodeEditorTest, ThreeMatchesWrapBothWaysAndNoneDisablesTheArrows) {
    // Each line is five characters with its break, so the three matches start at 3, 8 and 13.
    auto editor = make(QStringLiteral("a: x\nb: x\nc: x\n"));
    FindPanel panel(editor->find(), false);
    FindController& find = editor->find();
    // Opening with a text searches at once and selects the first match, so the counter starts at
    // 1/3 without a call to next().
    find.open(QStringLiteral("x"));
    EXPECT_EQ(find.counter(), QStringLiteral("1/3"));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("x"));
    find.next();
    find.next();
    EXPECT_EQ(find.counter(), QStringLiteral("3/3"));
    find.next();
    // From the third match next() wraps to the first, at offset 3, and previous() from there wraps
    // back to the one at 13.
    EXPECT_EQ(find.counter(), QStringLiteral("1/3"));
    EXPECT_EQ(editor->textCursor().selectionStart(), 3);
    find.previous();
    EXPECT_EQ(find.counter(), QStringLiteral("3/3"));
    EXPECT_EQ(editor->textCursor().selectionStart(), 13);
    EXPECT_TRUE(panel.nextButton()->isEnabled());

    // Enter in the input moves on and keeps the focus there.
    QTest::keyClick(panel.input(), Qt::Key_Return);
    EXPECT_EQ(find.counter(), QStringLiteral("1/3"));

    panel.input()->setText(QStringLiteral("nothing"));
    // Without matches there is no counter at all, not a 0/0; the word "none" is the panel's way of
    // showing it.
    EXPECT_FALSE(find.counter().has_value());
    EXPECT_EQ(panel.counter()->text(), QStringLiteral("none"));
    EXPECT_FALSE(panel.nextButton()->isEnabled());
    EXPECT_FALSE(panel.previousButton()->isEnabled());
    find.next();  // nothing to move to
    EXPECT_FALSE(find.counter().has_value());

    QTest::keyClick(panel.input(), Qt::Key_Escape);
    EXPECT_FALSE(find.isOpen());
}

TEST_F(CodeEditorTest, AnInvalidPatternGivesNoneAndMarksTheField) {
    auto editor = make(QStringLiteral("key: (value)\n"));
    FindPanel panel(editor->find(), false);
    editor->find().open(QStringLiteral("("));
    // Taken literally, the parenthesis is an ordinary character that occurs once. The same text
    // becomes an unfinished group when the toggle turns it into a regular expression.
    EXPECT_EQ(editor->find().counter(), QStringLiteral("1/1"));
    EXPECT_FALSE(panel.inputMarked());
    panel.regexToggle()->click();
    EXPECT_TRUE(panel.regexToggle()->isChecked());
    EXPECT_FALSE(editor->find().counter().has_value());
    EXPECT_EQ(panel.counter()->text(), QStringLiteral("none"));
    EXPECT_FALSE(panel.nextButton()->isEnabled());
    // The counter says the same for a bad pattern as for one without matches, so the mark on the
    // field is checked as well.
    EXPECT_TRUE(panel.inputMarked());
    // Escaped, the parenthesis compiles again. A change of the pattern searches immediately,
    // unlike an edit of the document, so no time needs to pass.
    panel.input()->setText(QStringLiteral("\\(v"));
    EXPECT_EQ(editor->find().counter(), QStringLiteral("1/1"));
    EXPECT_FALSE(panel.inputMarked());
}

TEST_F(CodeEditorTest, EditsSearchAgainAfterAQuietTime) {
    auto editor = make(QStringLiteral("x x\n"));
    editor->find().open(QStringLiteral("x"));
    EXPECT_EQ(editor->find().counter(), QStringLiteral("1/2"));
    // A separate cursor edits the document without moving the editor's own, which still selects
    // the first match.
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("x"));
    cursor.insertText(QStringLiteral(" x"));
    EXPECT_EQ(editor->find().counter(), QStringLiteral("1/2"));  // not yet
    // Two insertions fall into one quiet time. The counter keeps its old value until the delay has
    // passed, then a new search counts two old and two new matches.
    scheduler.advance(FindStyle::researchDelay);
    EXPECT_EQ(editor->find().counter(), QStringLiteral("1/4"));
}

TEST_F(CodeEditorTest, PanelHeightsOfBothLayoutsAndTheRoomTheEditorKeeps) {
    auto editor = make(QStringLiteral("a: 1\n"));
    auto* panel = new FindPanel(editor->find(), true);
    editor->setFindPanel(panel, panel);
    // The panel only announces its height; this connection is what makes the editor move its
    // viewport down. Without it the text would keep its former place when the panel opens or
    // changes layout.
    QObject::connect(panel, &FindPanel::heightChanged, editor.get(), &CodeEditor::updatePanelRoom);
    EXPECT_EQ(panel->preferredHeight(), 0);
    EXPECT_EQ(editor->viewport()->geometry().top(), 0);
    editor->find().open(QStringLiteral("a"));
    EXPECT_EQ(panel->preferredHeight(), 112);
    // The viewport starts where the panel ends, so the first line of text is not covered by it.
    EXPECT_EQ(editor->viewport()->geometry().top(), 112);
    // Mobile: the input lies below the counter.
    EXPECT_GE(panel->input()->geometry().top(), panel->counter()->geometry().bottom());
    // Switching the layout of an open panel has to reach the editor as well, and the room shrinks
    // from 112 to 60.
    panel->setMobileView(false);
    EXPECT_EQ(panel->preferredHeight(), 60);
    EXPECT_EQ(editor->viewport()->geometry().top(), 60);
    // Wide: one row, the input at most 360 wide on the left.
    EXPECT_LE(panel->input()->width() + 2 * (FindPanelStyle::toggleSide + FindPanelStyle::inputRowSpacing) + 4,
              FindPanelStyle::inputMaxWidth);
    // In the wide layout input and counter share a row, where the mobile layout stacks them.
    EXPECT_LT(panel->input()->geometry().right(), panel->counter()->geometry().left());
    EXPECT_EQ(panel->input()->geometry().left(), FindPanelStyle::horizontalPadding);
    editor->find().close();
    EXPECT_EQ(panel->preferredHeight(), 0);
    EXPECT_EQ(editor->viewport()->geometry().top(), 0);
}

// Runs the highlighting slices until every block's state is known.
void sweep(ManualScheduler& scheduler, CodeEditor& editor) {
    // The limit keeps a highlighter that never finishes from hanging the run; the assertion after
    // the loop then reports it. That assertion leaves this helper alone, and the calling test
    // continues.
    for (int slices = 0; !editor.highlighter().isDone() && slices < 100000; ++slices) scheduler.advance(0ms);
    ASSERT_TRUE(editor.highlighter().isDone());
}

// Whether a block holds colours or lines; asking makes an empty layout.
bool laidOutOrColoured(const QTextBlock& block) {
    return block.layout()->lineCount() > 0 || !block.layout()->formats().isEmpty();
}

TEST_F(CodeEditorTest, ColoursOnlyShownBlocksAndWorksOutTheStatesOfAllInSlices) {
    QStringList lines;
    // Far more lines than one screen or one slice can take, so the shown part, the worked-out part
    // and the rest can be told apart.
    for (int i = 0; i < 20000; ++i) lines << QStringLiteral("key%1: value # note").arg(i);
    auto editor = make(lines.join(u'\n'));
    // Waits for a real paint, because blocks get their colours when they are shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    const auto [first, last] = editor->visibleBlocks();
    EXPECT_EQ(first, 0);
    // The visible blocks carry formats before any slice ran.
    EXPECT_FALSE(editor->document()->findBlockByNumber(last).layout()->formats().isEmpty());
    // Colours on the screen do not mean that the states are known: the remaining blocks still have
    // to be worked through in slices.
    EXPECT_FALSE(editor->highlighter().isDone());
    sweep(scheduler, *editor);
    // Off screen nothing is coloured or laid out, however far the slices got
    // (the scroll bar measures the last screen).
    for (const int number : {last + 1, 5000, 15000})
        EXPECT_FALSE(laidOutOrColoured(editor->document()->findBlockByNumber(number))) << number;
    editor->moveCursor(QTextCursor::End);
    // Paints synchronously, so the formats of the last screen exist when they are read.
    editor->viewport()->repaint();
    EXPECT_EQ(editor->visibleBlocks().second, 19999);
    EXPECT_FALSE(editor->document()->lastBlock().layout()->formats().isEmpty());
    // The jump to the end passes over the middle, and the blocks in between stay without colours
    // or lines.
    EXPECT_FALSE(laidOutOrColoured(editor->document()->findBlockByNumber(5000)));
    editor->moveCursor(QTextCursor::Start);

    // An edit that opens a block scalar redoes the lines whose state changes.
    QTextCursor cursor(editor->document()->findBlockByNumber(0));
    cursor.movePosition(QTextCursor::EndOfBlock);
    // Taken before the insertion. The new line becomes block 1, so this block is found at number 2
    // afterwards, which the comparison of the texts confirms.
    const QTextBlock second = editor->document()->findBlockByNumber(1);
    cursor.insertText(QStringLiteral("\nblock: |"));
    drain();
    const QTextBlock inside = editor->document()->findBlockByNumber(2);
    ASSERT_EQ(inside.text(), second.text());
    // "key1: ..." is at the same indentation, so it ends the scalar: it stays a key.
    const auto formats = inside.layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats.front().format.foreground().color(), CodeTheme::color(HighlightClass::attr));
}

// A block scrolled into view deep inside a construct of many lines is
// coloured from the state the construct leaves it in, also when the view
// gets there before the slices do; one shown by a fold opened from outside
// the editor gets its colours when painted.
TEST_F(CodeEditorTest, ABlockScrolledIntoViewInsideAManyLineConstructGetsItsColours) {
    // Each document is the opening line, many copies of the inner line, the closing line and one
    // line after it. The two classes are those of the first span inside the construct and after
    // it.
    struct Case {
        const char* name;
        Language language;
        QString open, line, close, after;
        HighlightClass inside, afterClass;
    };
    // Read without the construct's state, the inner lines would begin with another class: an
    // attribute for "key", a keyword for "let" and "return". A lost state therefore shows in the
    // first span's colour.
    const std::vector<Case> cases{
        {"yaml block scalar", Language::yaml, QStringLiteral("script: |"), QStringLiteral("  key: value"),
         QStringLiteral("  end: here"), QStringLiteral("after: 1"), HighlightClass::string, HighlightClass::attr},
        {"block comment", Language::javaScript, QStringLiteral("/* start"), QStringLiteral("let x = 'one';"),
         QStringLiteral("end */"), QStringLiteral("// after"), HighlightClass::comment, HighlightClass::comment},
        {"template string", Language::javaScript, QStringLiteral("const s = `"), QStringLiteral("return 2;"),
         QStringLiteral("`;"), QStringLiteral("'after';"), HighlightClass::string, HighlightClass::string},
    };
    // Looks at the first span only. A block without formats gives an empty optional, which equals
    // no colour and so fails the comparison.
    auto classOfFirstSpan = [](const QTextBlock& block) -> std::optional<QColor> {
        const auto formats = block.layout()->formats();
        if (formats.isEmpty()) return std::nullopt;
        return formats.front().format.foreground().color();
    };
    constexpr int kInside = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines{c.open};
        for (int i = 0; i < kInside; ++i) lines << c.line;
        lines << c.close << c.after;
        auto editor = make(lines.join(u'\n'), c.language);
        QTextDocument& document = *editor->document();
        // Into the middle before any slice ran, then to the end.
        editor->verticalScrollBar()->setValue(kInside / 2);
        const int middle = editor->visibleBlocks().first;
        // Confirms that the view really moved to the middle. It also keeps block 750, checked
        // below as never shown, above this first view.
        ASSERT_GT(middle, kInside / 4);
        sweep(scheduler, *editor);
        EXPECT_EQ(classOfFirstSpan(document.findBlockByNumber(middle)), CodeTheme::color(c.inside));
        editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
        ASSERT_EQ(editor->visibleBlocks().second, document.blockCount() - 1);
        // The opening line is block 0, so block 3000 is the last inner line, visible now just
        // above the closing one.
        EXPECT_EQ(classOfFirstSpan(document.findBlockByNumber(kInside)), CodeTheme::color(c.inside));
        EXPECT_EQ(classOfFirstSpan(document.lastBlock()), CodeTheme::color(c.afterClass));
        // Blocks between the two views were never shown.
        EXPECT_FALSE(laidOutOrColoured(document.findBlockByNumber(kInside / 4)));
    }

    auto editor = make(QStringLiteral("list:\n") + QStringLiteral("  - item\n").repeated(200) + QStringLiteral("next: 2"));
    QTextDocument& document = *editor->document();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    // Folds through the document, so no function of the editor is called. Hiding 200 items brings
    // "next: 2" from far below up to the second row, where it has not been coloured yet.
    ASSERT_TRUE(toggleFold(document, 0, Language::yaml));
    EXPECT_FALSE(classOfFirstSpan(document.lastBlock()));  // not shown before
    editor->viewport()->repaint();
    EXPECT_EQ(classOfFirstSpan(document.lastBlock()), CodeTheme::color(HighlightClass::attr));
}

// Light keeps the table; dark is the same roles on the dark scheme: the
// background is the dark surface, text the on-surface role, and every class
// keeps its hue at a tone that reads there. A theme change recolours an
// open editor, its highlighting included.
TEST_F(CodeEditorTest, DarkModeTakesTheDarkSurfaceRolesAndKeepsEachClassHue) {
    auto editor = make(QStringLiteral("key: value # note\nother: 3"));
    drain();
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(0xFA, 0xFA, 0xFA));
    // Changes the theme for the whole process while the editor is open. The light theme set
    // further down is needed by later tests as well, since they expect the light colours.
    ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::dark));
    const auto& dark = currentTheme().colors;
    EXPECT_EQ(CodeTheme::background(), dark.surface);
    EXPECT_EQ(editor->palette().color(QPalette::Base), dark.surface);
    // A point near the lower right corner of the 500 by 300 editor, clear of the two short lines,
    // so the pixel is pure background.
    EXPECT_EQ(editor->grab().toImage().pixelColor(490, 290), dark.surface);
    EXPECT_EQ(editor->palette().color(QPalette::Text), dark.onSurface);
    for (auto cls : {HighlightClass::keyword, HighlightClass::section, HighlightClass::literal,
                     HighlightClass::string, HighlightClass::attr, HighlightClass::bullet}) {
        // lightColor() keeps giving the table's colour in dark mode, which makes it the reference
        // for the hue of the colour shown.
        const QColor light = CodeTheme::lightColor(cls);
        const QColor shown = CodeTheme::color(cls);
        // 4.5 to 1 is the usual minimum contrast for normal text. Lightness has to change to reach
        // it, but the hue may move by no more than 3 degrees.
        EXPECT_GE(contrastRatio(shown, dark.surface), 4.5) << CodeTheme::className(cls).toStdString();
        EXPECT_NEAR(color::Hct::fromArgb(shown.rgba()).hue(), color::Hct::fromArgb(light.rgba()).hue(), 3.0)
            << CodeTheme::className(cls).toStdString();
    }
    // Lets the pending highlighting run after the theme change before the formats are read.
    drain();
    const auto formats = editor->document()->firstBlock().layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats.front().format.foreground().color(), CodeTheme::color(HighlightClass::attr));
    ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::light));
    drain();
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(0xFA, 0xFA, 0xFA));
    EXPECT_EQ(editor->document()->firstBlock().layout()->formats().front().format.foreground().color(),
              QColor(0x98, 0x68, 0x01));
}

TEST_F(CodeEditorTest, FoldsByIndentationAndByBrackets) {
    const QString yaml = QStringLiteral("a:\n  b: 1\n\n  c:\n    d: 2\ne: 3\n");
    auto editor = make(yaml);
    QTextDocument& document = *editor->document();
    EXPECT_TRUE(isFoldStart(document, 0, Language::yaml));
    EXPECT_FALSE(isFoldStart(document, 1, Language::yaml));
    // A region names the first and last block that a fold hides, so the header stays visible. The
    // blank line between deeper lines does not end it, and e, back at the header's indentation,
    // does.
    EXPECT_EQ(foldRegion(document, 0, Language::yaml), (FoldRegion{1, 4}));
    EXPECT_EQ(foldRegion(document, 3, Language::yaml), (FoldRegion{4, 4}));
    EXPECT_FALSE(foldRegion(document, 5, Language::yaml));
    ASSERT_TRUE(toggleFold(document, 0, Language::yaml));
    EXPECT_TRUE(isFolded(document, 0));
    for (int b = 1; b <= 4; ++b) EXPECT_FALSE(document.findBlockByNumber(b).isVisible()) << b;
    EXPECT_TRUE(document.findBlockByNumber(5).isVisible());
    ASSERT_TRUE(toggleFold(document, 0, Language::yaml));
    // The second toggle undoes the first completely, blank line included.
    for (int b = 1; b <= 4; ++b) EXPECT_TRUE(document.findBlockByNumber(b).isVisible()) << b;

    auto js = make(QStringLiteral("function f() {\n  const s = \"{\";\n  return [\n    1,\n  ];\n}\nf();"),
                   Language::javaScript);
    QTextDocument& code = *js->document();
    // The line with the closing brace stays outside the region, so a folded function still shows
    // its end. The same holds for the array in block 2, where just block 3 is hidden.
    EXPECT_EQ(foldRegion(code, 0, Language::javaScript), (FoldRegion{1, 4}));
    EXPECT_FALSE(isFoldStart(code, 1, Language::javaScript));  // the brace is in a string
    EXPECT_EQ(foldRegion(code, 2, Language::javaScript), (FoldRegion{3, 3}));
    EXPECT_FALSE(foldRegion(code, 6, Language::javaScript));
}

TEST_F(CodeEditorTest, ReplaceIsOneUndoableStep) {
    auto editor = make(QStringLiteral("old: 1\n"));
    // Empties the history left by setting up the text, so that what can be undone afterwards is
    // the replacement alone.
    editor->document()->clearUndoRedoStacks();
    editor->replaceText(QStringLiteral("new: 2\nmore: 3\n"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("new: 2\nmore: 3\n"));
    EXPECT_EQ(editor->textCursor().position(), 0);
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("old: 1\n"));
    // After one undo nothing is left, which shows that removing the old text and inserting the new
    // one count as a single step.
    EXPECT_FALSE(editor->document()->isUndoAvailable());
}

// Lines of YAML, `bytes` characters or a little more.
QString longYaml(qsizetype bytes) {
    QString text;
    // The length is checked before each entry of three lines is added, so the result passes the
    // wanted size by less than one entry. The running number makes the entries differ, and the
    // remainder keeps ports below 60000.
    for (int i = 0; text.size() < bytes; ++i)
        text += QStringLiteral("  - name: \"node %1\"\n    server: host%1.example.com\n    port: %2\n").arg(i).arg(i % 60000);
    return text;
}

TEST_F(CodeEditorTest, ALongTextFillsInSlicesReadOnlyMeanwhileAndAsLoadOrOneUndoableStep) {
    // Three times what is filled at once, so at least one slice must wait for the scheduler and
    // the unfinished state can be seen.
    const QString text = longYaml(CodeEditorStyle::fillAtOnce * 3);
    // undoable chooses between replaceText() and loadText(); readOnly is the editor's own setting,
    // which has to survive the temporary lock during the fill.
    struct Case {
        bool undoable;
        bool readOnly;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "undoable " << c.undoable << ", read-only " << c.readOnly);
        auto editor = make(QStringLiteral("old: 1\n"), Language::yaml, c.readOnly);
        editor->document()->clearUndoRedoStacks();
        // Counts the signal, which must come once for the whole fill and not once for each slice.
        int filled = 0;
        QObject::connect(editor.get(), &CodeEditor::filled, [&] { ++filled; });
        c.undoable ? editor->replaceText(text) : editor->loadText(text);
        // The first slice is in; the page already sees the whole text.
        ASSERT_TRUE(editor->isFilling());
        EXPECT_TRUE(editor->isReadOnly());
        // text() and textLength() answer for the complete text, while toPlainText() shows what has
        // reached the document so far.
        EXPECT_EQ(editor->text(), text);
        EXPECT_EQ(editor->textLength(), text.size());
        const QString shown = editor->toPlainText();
        EXPECT_GT(shown.size(), 0);
        EXPECT_LT(shown.size(), text.size());
        EXPECT_TRUE(text.startsWith(shown));
        // A slice ends at a line break, so no line is ever shown cut in half.
        EXPECT_TRUE(shown.endsWith(u'\n'));
        EXPECT_EQ(editor->textCursor().position(), 0);
        // Keys cannot undo half a step.
        QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(text.startsWith(editor->toPlainText()));

        // One advance of no time runs the slices of the fill and then those of the highlighter,
        // since each is due immediately.
        drain();
        EXPECT_FALSE(editor->isFilling());
        EXPECT_EQ(filled, 1);
        EXPECT_EQ(editor->toPlainText(), text);
        // The lock taken for the fill is released to the editor's own setting, so an editor made
        // read-only stays so.
        EXPECT_EQ(editor->isReadOnly(), c.readOnly);
        EXPECT_EQ(editor->textCursor().position(), 0);
        EXPECT_TRUE(editor->highlighter().isDone());
        EXPECT_EQ(editor->canUndo(), c.undoable);
        if (c.undoable) {
            editor->undo();
            // Undo returns to the old text in one step. Its history was cleared before the
            // replacement, so nothing further back can be undone.
            EXPECT_EQ(editor->text(), QStringLiteral("old: 1\n"));
            EXPECT_FALSE(editor->canUndo());
            ASSERT_TRUE(editor->canRedo());
            editor->redo();
            EXPECT_EQ(editor->text(), text);
            EXPECT_FALSE(editor->canRedo());
            EXPECT_EQ(editor->textCursor().position(), 0);
        }
    }
}

// A long import is undone by showing the older document again: its own
// history goes on before it, an edit there ends the way forward, and a load
// keeps no way back.
TEST_F(CodeEditorTest, UndoAndRedoOfALongImportSwitchDocumentsAndKeepBothHistories) {
    const QString imported = longYaml(CodeEditorStyle::fillAtOnce * 2);
    // Loading and then typing gives the older document a history of one step, which must still be
    // there after the import.
    auto editor = make(QString());
    editor->loadText(QStringLiteral("old: 1\n"));
    editor->moveCursor(QTextCursor::End);
    editor->insertPlainText(QStringLiteral("typed"));
    const QString edited = QStringLiteral("old: 1\ntyped");
    ASSERT_EQ(editor->text(), edited);
    // Counts changes of the shown document. After the import the test crosses between the two
    // documents three times: undo, redo and undo again.
    int swaps = 0;
    QObject::connect(editor.get(), &CodeEditor::documentSwapped, [&] { ++swaps; });

    editor->replaceText(imported);
    // The import is recorded as a step only when complete, so a half-filled text cannot be left
    // through undo.
    EXPECT_FALSE(editor->canUndo());  // not while it fills
    drain();
    ASSERT_EQ(editor->text(), imported);
    // The keys go through the same history.
    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), edited);
    editor->undo();  // the typing before the import
    EXPECT_EQ(editor->text(), QStringLiteral("old: 1\n"));
    // The first redo types the word again in the older document; the second crosses over to the
    // imported one.
    editor->redo();
    editor->redo();
    EXPECT_EQ(editor->text(), imported);
    // The imported document kept its highlighting while it was out of sight, as nothing has been
    // drained since the switch.
    EXPECT_TRUE(editor->highlighter().isDone());
    editor->undo();
    EXPECT_EQ(editor->text(), edited);
    EXPECT_GE(swaps, 3);

    QTest::keyClick(editor.get(), Qt::Key_Q);  // the cursor is at the start
    EXPECT_EQ(editor->text(), QStringLiteral("q") + edited);
    // Typing in the older document starts a new branch, so the import can no longer be reached,
    // and the redo that follows changes nothing.
    EXPECT_FALSE(editor->canRedo());
    editor->redo();
    EXPECT_EQ(editor->text(), QStringLiteral("q") + edited);

    editor->replaceText(imported);
    drain();
    // Unlike replaceText(), a load starts afresh: both the imported text and the older document
    // behind it are given up.
    editor->loadText(QStringLiteral("loaded: 1\n"));
    EXPECT_FALSE(editor->canUndo());
    EXPECT_FALSE(editor->canRedo());
    EXPECT_EQ(editor->text(), QStringLiteral("loaded: 1\n"));
}

TEST_F(CodeEditorTest, TheTextIsHeldWithOneKindOfLineBreakAndEveryOtherCharacterKept) {
    struct Case {
        QString given;
        QString held;
    };
    const QChar nbsp(QChar::Nbsp);
    // A carriage return with a line feed counts as one break and a lone carriage return as one
    // too, so "\n\r\n" gives two breaks and not three. The paragraph separator becomes a line
    // feed, while the no-break space is left alone.
    const std::vector<Case> cases{
        {QStringLiteral("a: 1\r\nb: 2\r\n"), QStringLiteral("a: 1\nb: 2\n")},
        {QStringLiteral("a: 1\rb: 2\n\r\n"), QStringLiteral("a: 1\nb: 2\n\n")},
        {QStringLiteral("a: 1") + QChar(QChar::ParagraphSeparator) + QStringLiteral("b"), QStringLiteral("a: 1\nb")},
        {QStringLiteral("name: a") + nbsp + QStringLiteral("b\n"), QStringLiteral("name: a") + nbsp + QStringLiteral("b\n")},
    };
    for (const Case& c : cases) {
        // heldForm() gives the form a text will have once loaded, which is what a caller needs
        // when comparing its own text with text().
        EXPECT_EQ(CodeEditor::heldForm(c.given), c.held);
        auto editor = make(QString());
        editor->loadText(c.given);
        EXPECT_EQ(editor->text(), c.held);
        // The length is that of the held form: the first case goes in with 12 characters and is
        // held with 10.
        EXPECT_EQ(editor->textLength(), c.held.size());
    }
    // A long text reads the same while it fills and after.
    const QString lines = longYaml(CodeEditorStyle::fillAtOnce * 2);
    // Works on a copy because QString::replace() changes the string it is called on, and the
    // original is still needed for the comparison.
    const QString crlf = QString(lines).replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    auto editor = make(QString());
    editor->loadText(crlf);
    ASSERT_TRUE(editor->isFilling());
    EXPECT_EQ(editor->text(), lines);
    drain();
    EXPECT_EQ(editor->text(), lines);
}

TEST_F(CodeEditorTest, ANewTextReplacesAFillStillRunningAndClosingStopsIt) {
    const QString first = longYaml(CodeEditorStyle::fillAtOnce * 2);
    // Other names than in the first text, so that a line left over from the abandoned fill would
    // show in the comparison.
    const QString second = longYaml(CodeEditorStyle::fillAtOnce * 3).replace(QStringLiteral("node"), QStringLiteral("next"));
    auto editor = make(QString());
    editor->loadText(first);
    ASSERT_TRUE(editor->isFilling());
    // Starts while the first fill still has slices waiting. They must not add to the new text when
    // the scheduler runs.
    editor->loadText(second);
    drain();
    EXPECT_EQ(editor->toPlainText(), second);
    // The second load begins while the first holds the editor read-only. Taking that lock for the
    // editor's own setting would leave it read-only for good.
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_FALSE(editor->document()->isUndoAvailable());
    // Undo works again after a load: an edit is one step.
    QTest::keyClick(editor.get(), Qt::Key_X);
    EXPECT_TRUE(editor->document()->isUndoAvailable());

    editor->loadText(first);
    ASSERT_TRUE(editor->isFilling());
    // Destroys the editor with slices still waiting in the scheduler, which lives on in the
    // fixture. If they were not withdrawn, the drain below would run them on a deleted object.
    editor.reset();
    EXPECT_NO_FATAL_FAILURE(drain());
}

// A change of the text's width has the plain-text layout make a layout for
// every block: a long text keeps its width while it fills (the gutter is as
// wide as the whole text needs) and when a fold leaves nothing to scroll.
TEST_F(CodeEditorTest, ALongTextKeepsItsWidthWhileItFillsAndWhenFolded) {
    auto editor = make(QString());
    editor->loadText(QStringLiteral("proxies:\n") + longYaml(CodeEditorStyle::fillAtOnce * 2));
    ASSERT_TRUE(editor->isFilling());
    // Measured while only the first part is in, so a gutter that grew with the number of lines
    // filled would change it later.
    const int width = editor->viewport()->width();
    drain();
    ASSERT_FALSE(editor->isFilling());
    EXPECT_EQ(editor->viewport()->width(), width);
    ASSERT_TRUE(toggleFold(*editor->document(), 0, Language::yaml));
    // Everything below the first line is folded away and nothing can be scrolled, yet the width
    // stays, so the room beside the text must not depend on the scroll range.
    EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(editor->viewport()->width(), width);
    ASSERT_TRUE(toggleFold(*editor->document(), 0, Language::yaml));
    EXPECT_EQ(editor->viewport()->width(), width);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    // Watches from outside through an event filter, so the widget needs no subclass.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Lets the event go on to the widget; returning true would swallow the paint that is being
        // counted.
        return false;
    }
};

TEST_F(CodeEditorTest, AFoldOverMostOfALongTextLaysOutNoneOfItsLines) {
    auto editor = make(QStringLiteral("proxies:\n") + longYaml(100 * 1024) + QStringLiteral("rules: []\n"));
    QTextDocument& document = *editor->document();
    // Painted for real, as on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    PaintCounter counter(editor->viewport());
    // Remembers the blocks without lines before the fold. Those already shown have been laid out
    // and may stay so, and are left out of the later check.
    std::set<int> unlaid;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next())
        if (block.layout()->lineCount() == 0) unlaid.insert(block.blockNumber());
    ASSERT_GT(unlaid.size(), 1000u);
    // Through the chevron of the first line.
    const QTextCursor first(document.firstBlock());
    // Clicks the middle of the fold column at the right edge of the gutter, level with the first
    // line.
    editor->gutterClicked(QPoint(editor->gutterWidth() - CodeEditorStyle::foldIndicatorWidth / 2,
                                 editor->cursorRect(first).center().y()));
    ASSERT_TRUE(isFolded(document, 0));
    // Viewport and gutter both walk the visible blocks, and either one could lay out a hidden line
    // by asking for its height.
    editor->viewport()->repaint();
    editor->gutter()->repaint();
    // Without a real paint the check of the hidden blocks would pass without proving anything.
    ASSERT_GT(counter.paints, 0);
    const auto [firstShown, lastShown] = editor->visibleBlocks();
    EXPECT_EQ(firstShown, 0);
    // The first line, the last one and the empty one after it.
    EXPECT_EQ(lastShown, document.blockCount() - 1);
    int hidden = 0;
    for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
        if (block.isVisible()) continue;
        ++hidden;
        if (unlaid.count(block.blockNumber())) EXPECT_EQ(block.layout()->lineCount(), 0) << block.blockNumber();
    }
    // Three blocks remain: "proxies:", "rules: []" and the empty one after the final line break.
    EXPECT_EQ(hidden, document.blockCount() - 3);
    // The view scrolls no further than what is shown.
    EXPECT_EQ(editor->verticalScrollBar()->maximum(), 0);

    ASSERT_TRUE(toggleFold(document, 0, Language::yaml));
    editor->viewport()->repaint();
    EXPECT_TRUE(document.findBlockByNumber(1).isVisible());
    EXPECT_GT(editor->visibleBlocks().second, 1);
    // Opening the fold must bring back the full scroll range, not just the visibility of the
    // blocks.
    EXPECT_GT(editor->verticalScrollBar()->maximum(), 1000);
    drain();
}

// Find moves into a folded region and shows that region only.
TEST_F(CodeEditorTest, AMatchInAFoldShowsThatFoldAndLeavesTheOthers) {
    auto editor = make(QStringLiteral("a:\n  x: 1\n  y: 2\nb:\n  z: 3\n  w: needle\nc: 4\n"));
    QTextDocument& document = *editor->document();
    // Closes two separate regions, blocks 1 to 2 under a and 4 to 5 under b. The match is in block
    // 5, so b alone has to open.
    ASSERT_TRUE(toggleFold(document, 0, Language::yaml));
    ASSERT_TRUE(toggleFold(document, 3, Language::yaml));
    editor->find().open(QStringLiteral("needle"));
    EXPECT_EQ(editor->textCursor().selectedText(), QStringLiteral("needle"));
    EXPECT_EQ(editor->textCursor().blockNumber(), 5);
    EXPECT_FALSE(isFolded(document, 3));
    EXPECT_TRUE(document.findBlockByNumber(4).isVisible());
    EXPECT_TRUE(isFolded(document, 0));
    EXPECT_FALSE(document.findBlockByNumber(1).isVisible());
}

TEST(CodeContextMenu, EntriesBySelectionAndReadOnly) {
    using E = ContextEntry;
    struct Case {
        bool selection, all, readOnly;
        std::vector<E> expected;
    };
    // Copy needs a selection, paste an editable text, and cut both. Select all appears when there
    // is a selection that does not yet cover everything, so the first row, without a selection,
    // offers paste alone. The order of the entries is compared too.
    const std::vector<Case> cases{
        {false, false, false, {E::paste}},
        {true, true, false, {E::copy, E::paste, E::cut}},
        {true, false, false, {E::copy, E::paste, E::cut, E::selectAll}},
        {false, false, true, {}},
        {true, false, true, {E::copy, E::selectAll}},
    };
    for (const Case& c : cases) EXPECT_EQ(contextEntries(c.selection, c.all, c.readOnly), c.expected);
}

}  // namespace
}  // namespace tessarin
