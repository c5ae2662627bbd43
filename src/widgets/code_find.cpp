/*
 * Finds a literal or a regular expression in a document's whole text and keeps the current match
 * as the text changes. A mirror attached to the document splices edits into its own copy of the
 * text; the controller reads that copy, or the document itself when there is no mirror, and hands
 * it to the matcher. A literal ignoring case is looked up in a folded text of equal length, so
 * positions found there hold in the document. A new pattern, option or document searches at once,
 * a text edit after a delay.
 */
#include "widgets/code_find.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace tessarin {

QString foldedForFind(QStringView text) {
    QString folded;
    foldForFind(text, folded);
    return folded;
}

// Writes exactly one output unit per input unit; the equal length is what lets a match in the
// folded text be used as a position in the original. Earlier content of `folded` is overwritten.
void foldForFind(QStringView text, QString& folded) {
    folded.resize(text.size());
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            out[i] = (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t f = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1]));
            // A fold that leaves its plane would move every later position.
            const bool keeps = QChar::requiresSurrogates(f);
            // The pair is kept as it was when its fold would need only one unit, as that would
            // shift the rest of the text by one.
            out[i] = keeps ? QChar::highSurrogate(f) : c;
            out[i + 1] = keeps ? QChar::lowSurrogate(f) : in[i + 1];
            ++i;
        } else {
            const char32_t f = QChar::toCaseFolded(char32_t(c));
            // The mirror case: a single unit whose fold needs a surrogate pair stays unfolded.
            out[i] = QChar::requiresSurrogates(f) ? c : char16_t(f);
        }
    }
}

QString documentText(const QTextDocument& document) {
    if (const TextMirror* mirror = TextMirror::of(document)) return mirror->text();
    return document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

TextMirror::TextMirror(QTextDocument& document) : QObject(&document), document_(document) {
    // `of` finds the mirror by this name among the document's direct children, so the name and the
    // parent passed to QObject must both stay. The parent also deletes the mirror with its
    // document.
    setObjectName(QStringLiteral("textMirror"));
    text_ = document.toRawText().replace(QChar::ParagraphSeparator, u'\n');
    connect(&document, &QTextDocument::contentsChange, this, &TextMirror::changed);
}

void TextMirror::attach(QTextDocument& document) {
    if (!of(document)) new TextMirror(document);
}

void TextMirror::reserve(const QTextDocument& document, qsizetype size) {
    if (auto* mirror = const_cast<TextMirror*>(of(document)); mirror && size > mirror->text_.capacity())
        mirror->text_.reserve(size);
}

// Needs `at + removed` to lie within the text. For "abcdef" with at 2, removed 1 and "XYZ"
// inserted, the tail is 3 and the new size 8: "def" moves from 3 to 5, then "XYZ" lands at 2,
// giving "abXYZdef".
void TextMirror::splice(qsizetype at, qsizetype removed, QStringView inserted) {
    // A change of colours only leaves the text as it is; writing to it
    // anyway would copy all of it while find or a fold shares it.
    if (removed == inserted.size() && QStringView(text_).sliced(at, removed) == inserted) return;
    const qsizetype tail = text_.size() - at - removed;
    const qsizetype size = text_.size() - removed + inserted.size();
    // QString's own insert moves a long text to a new block when it grows
    // at the front; with room at the end the move stays in place.
    if (size > text_.capacity()) text_.reserve(size + size / 2);
    // Growing comes before the move and shrinking after it, so the tail lies inside the string at
    // both its old and new place. Shrinking first would cut off its end.
    if (size > text_.size()) text_.resize(size);
    char16_t* data = reinterpret_cast<char16_t*>(text_.data());
    // The old and new place of the tail can overlap, which memcpy does not allow.
    std::memmove(data + at + inserted.size(), data + at + removed, static_cast<std::size_t>(tail) * sizeof(char16_t));
    std::copy(inserted.utf16(), inserted.utf16() + inserted.size(), data + at);
    if (size < text_.size()) text_.resize(size);
}

const TextMirror* TextMirror::of(const QTextDocument& document) {
    return document.findChild<TextMirror*>(QStringLiteral("textMirror"), Qt::FindDirectChildrenOnly);
}

void TextMirror::changed(int position, int removed, int added) {
    // Every change is taken: the revision does not tell a format change from
    // a text change, as setting a whole text can restart it.
    const int length = document_.characterCount() - 1;
    // A change can reach the closing block separator, which the text lacks.
    position = std::clamp(position, 0, static_cast<int>(text_.size()));
    // The position is clamped first, so the upper bound here cannot be negative.
    removed = std::clamp(removed, 0, static_cast<int>(text_.size()) - position);
    added = std::clamp(added, 0, std::max(0, length - position));
    QTextCursor cursor(&document_);
    cursor.setPosition(position);
    cursor.setPosition(position + added, QTextCursor::KeepAnchor);
    // The cursor gives block breaks as U+2029, while the mirror holds "\n".
    splice(position, removed, cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n'));
    // A length that still differs from the document's means the splice did not cover the change,
    // so the whole text is read again.
    if (text_.size() != length) text_ = document_.toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

// No value means there was nothing to search for or the expression is invalid; an empty vector
// means a proper search without a hit. `search` relies on the difference.
std::optional<std::vector<FindMatch>> findMatches(QStringView text, const QString& pattern, FindOptions options,
                                                  QStringView folded) {
    if (pattern.isEmpty()) return std::nullopt;
    std::vector<FindMatch> matches;
    if (!options.regex) {
        // A folded text of another length is ignored, as its positions would not fit `text`; the
        // search then ignores case itself.
        const bool useFolded = !options.caseSensitive && folded.size() == text.size() && !text.isEmpty();
        const QString needle = useFolded ? foldedForFind(pattern) : pattern;
        const QStringView haystack = useFolded ? folded : text;
        const Qt::CaseSensitivity cs = options.caseSensitive || useFolded ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const int length = static_cast<int>(needle.size());
        // The search resumes behind each match, so matches never overlap: "aa" in "aaaa" gives 0
        // and 2, not 1.
        for (qsizetype at = haystack.indexOf(needle, 0, cs); at >= 0; at = haystack.indexOf(needle, at + length, cs))
            matches.push_back({static_cast<int>(at), length});
        return matches;
    }
    QRegularExpression expression(pattern, options.caseSensitive ? QRegularExpression::NoPatternOption
                                                                 : QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid()) return std::nullopt;
    expression.optimize();
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // For example, `a*` over "baa" reports only the match at 1 with length 2.
        if (match.capturedLength() == 0) continue;
        matches.push_back({static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength())});
    }
    return matches;
}

FindController::FindController(QTextDocument* document, Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {
    setDocument(document);
}

void FindController::setDocument(QTextDocument* document) {
    disconnect(connection_);
    document_ = document;
    revision_ = document->revision();
    foldedValid_ = false;
    connection_ = connect(document, &QTextDocument::contentsChange, this, [this] {
        // Format-only changes (the highlighter's) keep the revision.
        if (!document_ || document_->revision() == revision_) return;
        revision_ = document_->revision();
        foldedValid_ = false;
        documentChanged();
    });
    // An open find starts again at the first match, since the old index refers to the other
    // document.
    if (state_) search(false);
}

FindController::~FindController() {
    if (pending_) scheduler_.cancel(*pending_);
}

std::optional<FindMatch> FindController::current() const {
    if (!state_ || !state_->result) return std::nullopt;
    // The index needs no check: `search` stores a result only when there are matches, and `next`
    // and `previous` wrap within their count.
    return state_->result->matches[static_cast<std::size_t>(state_->result->index)];
}

std::optional<QString> FindController::counter() const {
    if (!state_ || !state_->result) return std::nullopt;
    return QStringLiteral("%1/%2").arg(state_->result->index + 1).arg(state_->result->matches.size());
}

void FindController::open(const QString& pattern) {
    // Options survive when find is already open; a fresh open starts with both off.
    if (!state_) state_ = FindState{};
    state_->pattern = pattern;
    search(false);
}

void FindController::setPattern(const QString& pattern) {
    if (!state_ || state_->pattern == pattern) return;
    state_->pattern = pattern;
    search(false);
}

void FindController::toggleCaseSensitive() {
    if (!state_) return;
    state_->options.caseSensitive = !state_->options.caseSensitive;
    search(false);
}

void FindController::toggleRegex() {
    if (!state_) return;
    state_->options.regex = !state_->options.regex;
    search(false);
}

void FindController::next() {
    if (!state_ || !state_->result) return;
    FindResult& result = *state_->result;
    result.index = (result.index + 1) % static_cast<int>(result.matches.size());
    emit stateChanged();
    emit currentChanged(*current());
}

void FindController::previous() {
    if (!state_ || !state_->result) return;
    FindResult& result = *state_->result;
    const int count = static_cast<int>(result.matches.size());
    // Adding the count keeps the left side from going negative: from index 0 of 10, (0 + 10 - 1) %
    // 10 is 9, the last match.
    result.index = (result.index + count - 1) % count;
    emit stateChanged();
    emit currentChanged(*current());
}

void FindController::close() {
    if (pending_) scheduler_.cancel(*pending_);
    // An id left here would make `documentChanged` return early for good, so edits after reopening
    // would never search.
    pending_.reset();
    // Ten megabytes for a long text: not kept while find is closed.
    folded_ = QString();
    foldedValid_ = false;
    if (!state_) return;
    state_.reset();
    emit stateChanged();
}

void FindController::documentChanged() {
    // A waiting search is not restarted: edits at 0, 50 and 100 ms share the one set off by the
    // first.
    if (!state_ || pending_) return;
    pending_ = scheduler_.schedule(FindStyle::researchDelay, [this] {
        pending_.reset();
        search(true);
    });
}

void FindController::search(bool keepIndex) {
    if (!state_ || !document_) return;
    const int previousIndex = state_->result ? state_->result->index : 0;
    const QString text = documentText(*document_);
    // Folding is skipped for exact and regular expression searches and done by the first search
    // that needs it.
    if (!foldedValid_ && !state_->options.caseSensitive && !state_->options.regex) {
        foldForFind(text, folded_);
        foldedValid_ = true;
    }
    auto matches = findMatches(text, state_->pattern, state_->options, foldedValid_ ? QStringView(folded_) : QStringView());
    // With a non-empty pattern, no value can only mean that the expression did not compile.
    state_->invalid = state_->options.regex && !state_->pattern.isEmpty() && !matches;
    if (matches && !matches->empty()) {
        const int count = static_cast<int>(matches->size());
        // After an edit the index stays, limited to the last match: index 7 with 5 matches left
        // becomes 4.
        state_->result = FindResult{keepIndex ? std::min(previousIndex, count - 1) : 0, std::move(*matches)};
    } else {
        state_->result.reset();
    }
    emit stateChanged();
    // A search after an edit does not announce the current match, as the editor would select it
    // while the user types.
    if (!keepIndex && state_->result) emit currentChanged(*current());
}

}  // namespace tessarin
