#include "widgets/code_folding.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

namespace tessarin {
namespace {

int indentOf(const QString& text) {
    int i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    return i;
}

bool isBlank(const QString& text) { return indentOf(text) == text.size(); }

// Opening minus closing brackets outside strings and line comments.
int bracketBalance(const QString& text) {
    int balance = 0;
    QChar quote;
    for (int i = 0; i < text.size(); ++i) {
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

std::optional<FoldRegion> indentRegion(const QTextDocument& document, const QTextBlock& start) {
    const QString text = start.text();
    if (isBlank(text)) return std::nullopt;
    const int indent = indentOf(text);
    int last = -1;
    for (QTextBlock block = start.next(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        if (isBlank(line)) continue;
        if (indentOf(line) <= indent) break;
        last = block.blockNumber();
    }
    (void)document;
    if (last < 0) return std::nullopt;
    return FoldRegion{start.blockNumber() + 1, last};
}

std::optional<FoldRegion> bracketRegion(const QTextBlock& start) {
    int depth = bracketBalance(start.text());
    if (depth <= 0) return std::nullopt;
    for (QTextBlock block = start.next(); block.isValid(); block = block.next()) {
        depth += bracketBalance(block.text());
        if (depth <= 0) {
            // The closing line stays visible.
            if (block.blockNumber() == start.blockNumber() + 1) return std::nullopt;
            return FoldRegion{start.blockNumber() + 1, block.blockNumber() - 1};
        }
    }
    return std::nullopt;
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
    return language == Language::yaml ? indentRegion(document, block) : bracketRegion(block);
}

bool isFolded(const QTextDocument& document, int blockNumber) {
    const QTextBlock next = document.findBlockByNumber(blockNumber + 1);
    return next.isValid() && !next.isVisible();
}

namespace {

void setBlocksVisible(QTextDocument& document, QTextBlock block, int last, bool visible) {
    const int from = block.position();
    int to = from;
    for (; block.isValid() && block.blockNumber() <= last; block = block.next()) {
        block.setVisible(visible);
        // The editor never wraps: a shown block is one line. Asking its
        // layout would make one for each of perhaps a hundred thousand.
        block.setLineCount(visible ? 1 : 0);
        to = block.position() + block.length();
    }
    document.markContentsDirty(from, to - from);
    if (auto* layout = document.documentLayout()) emit layout->documentSizeChanged(layout->documentSize());
}

}  // namespace

bool toggleFold(QTextDocument& document, int blockNumber, Language language) {
    const auto region = foldRegion(document, blockNumber, language);
    if (!region) return false;
    setBlocksVisible(document, document.findBlockByNumber(region->first), region->last, isFolded(document, blockNumber));
    return true;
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
