#include "widgets/code_folding.h"

#include "widgets/code_find.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

namespace tessarin {
namespace {

int indentOf(QStringView text) {
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    return i;
}

bool isBlank(QStringView text) { return indentOf(text) == text.size(); }

// Opening minus closing brackets outside strings and line comments.
int bracketBalance(QStringView text) {
    int balance = 0;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == u'\\') ++i;
            else if (c == quote) quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`') quote = c;
        else if (c == u'/' && i + 1 < text.size() && text[i + 1] == u'/') break;
        else if (c == u'{' || c == u'[' || c == u'(') ++balance;
        else if (c == u'}' || c == u']' || c == u')') --balance;
    }
    return balance;
}

// Calls `line` with the text of each block after `start` and its number
// until it returns false. A region can run over a hundred thousand blocks:
// the editor's copy of the text is read instead of a string made per block.
template <typename Line>
void forLinesAfter(const QTextBlock& start, Line line) {
    const QString text = documentText(*start.document());
    qsizetype at = start.position() + start.length();
    for (int number = start.blockNumber() + 1; at <= text.size(); ++number) {
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0) end = text.size();
        if (!line(QStringView(text).sliced(at, end - at), number)) return;
        at = end + 1;
    }
}

std::optional<FoldRegion> indentRegion(const QTextBlock& start) {
    const QString text = start.text();
    if (isBlank(text)) return std::nullopt;
    const int indent = indentOf(text);
    int last = -1;
    forLinesAfter(start, [&](QStringView line, int number) {
        if (isBlank(line)) return true;
        if (indentOf(line) <= indent) return false;
        last = number;
        return true;
    });
    if (last < 0) return std::nullopt;
    return FoldRegion{start.blockNumber() + 1, last};
}

std::optional<FoldRegion> bracketRegion(const QTextBlock& start) {
    int depth = bracketBalance(start.text());
    if (depth <= 0) return std::nullopt;
    std::optional<FoldRegion> region;
    forLinesAfter(start, [&](QStringView line, int number) {
        depth += bracketBalance(line);
        if (depth > 0) return true;
        // The closing line stays visible.
        if (number > start.blockNumber() + 1) region = FoldRegion{start.blockNumber() + 1, number - 1};
        return false;
    });
    return region;
}

void setBlocksVisible(QTextDocument& document, QTextBlock block, int last, bool visible) {
    // Counted, since a block's number and position are each a tree walk.
    for (int n = last - block.blockNumber(); n >= 0 && block.isValid(); --n, block = block.next()) {
        block.setVisible(visible);
        // The editor never wraps: a shown block is one line. Asking its
        // layout would make one for each of perhaps a hundred thousand.
        block.setLineCount(visible ? 1 : 0);
    }
    // The text is unchanged, so the blocks' layouts stay valid: the view
    // only needs the new size and a repaint, not the layouts cleared.
    if (auto* layout = document.documentLayout()) {
        emit layout->documentSizeChanged(layout->documentSize());
        emit layout->update();
    }
}

}  // namespace

bool isFoldStart(const QTextDocument& document, int blockNumber, Language language) {
    const QTextBlock block = document.findBlockByNumber(blockNumber);
    if (!block.isValid()) return false;
    if (language != Language::yaml) {
        if (bracketBalance(block.text()) <= 0) return false;
        const QTextBlock next = block.next();
        // A bracket closed on the very next line hides nothing.
        return next.isValid() && !(bracketBalance(next.text()) < 0 && indentOf(next.text()) <= indentOf(block.text()));
    }
    const QString text = block.text();
    if (isBlank(text)) return false;
    for (QTextBlock next = block.next(); next.isValid(); next = next.next()) {
        const QString line = next.text();
        if (!isBlank(line)) return indentOf(line) > indentOf(text);
    }
    return false;
}

std::optional<FoldRegion> foldRegion(const QTextDocument& document, int blockNumber, Language language) {
    const QTextBlock block = document.findBlockByNumber(blockNumber);
    if (!block.isValid()) return std::nullopt;
    return language == Language::yaml ? indentRegion(block) : bracketRegion(block);
}

bool isFolded(const QTextDocument& document, int blockNumber) {
    const QTextBlock next = document.findBlockByNumber(blockNumber + 1);
    return next.isValid() && !next.isVisible();
}

bool toggleFold(QTextDocument& document, int blockNumber, Language language) {
    const auto region = foldRegion(document, blockNumber, language);
    if (!region) return false;
    setBlocksVisible(document, document.findBlockByNumber(region->first), region->last, isFolded(document, blockNumber));
    return true;
}

QTextBlock shownFrom(QTextBlock block) {
    if (!block.isValid() || block.isVisible()) return block;
    // Hidden blocks hold no lines, so the line a hidden block starts at
    // belongs to the next shown one.
    const QTextBlock next = block.document()->findBlockByLineNumber(block.firstLineNumber());
    if (next.isValid() && next.isVisible() && next.blockNumber() > block.blockNumber()) return next;
    while (block.isValid() && !block.isVisible()) block = block.next();
    return block;
}

bool unfoldAt(QTextDocument& document, int blockNumber) {
    QTextBlock first = document.findBlockByNumber(blockNumber);
    if (!first.isValid() || first.isVisible()) return false;
    while (first.previous().isValid() && !first.previous().isVisible()) first = first.previous();
    QTextBlock last = first;
    while (last.next().isValid() && !last.next().isVisible()) last = last.next();
    setBlocksVisible(document, first, last.blockNumber(), true);
    return true;
}

}  // namespace tessarin
