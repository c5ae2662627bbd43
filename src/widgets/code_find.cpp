#include "widgets/code_find.h"

#include <QRegularExpression>
#include <QTextDocument>

namespace tessarin {

std::optional<std::vector<FindMatch>> findMatches(QStringView text, const QString& pattern, FindOptions options) {
    if (pattern.isEmpty()) return std::nullopt;
    std::vector<FindMatch> matches;
    if (!options.regex) {
        const Qt::CaseSensitivity cs = options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        const int length = static_cast<int>(pattern.size());
        for (qsizetype at = text.indexOf(pattern, 0, cs); at >= 0; at = text.indexOf(pattern, at + length, cs))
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
        if (match.capturedLength() == 0) continue;
        matches.push_back({static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength())});
    }
    return matches;
}

FindController::FindController(QTextDocument* document, Scheduler& scheduler, QObject* parent)
    : QObject(parent), document_(document), scheduler_(scheduler) {
    revision_ = document->revision();
    connect(document, &QTextDocument::contentsChange, this, [this] {
        // Format-only changes (the highlighter's) keep the revision.
        if (!document_ || document_->revision() == revision_) return;
        revision_ = document_->revision();
        documentChanged();
    });
}

FindController::~FindController() {
    if (pending_) scheduler_.cancel(*pending_);
}

std::optional<FindMatch> FindController::current() const {
    if (!state_ || !state_->result) return std::nullopt;
    return state_->result->matches[static_cast<std::size_t>(state_->result->index)];
}

std::optional<QString> FindController::counter() const {
    if (!state_ || !state_->result) return std::nullopt;
    return QStringLiteral("%1/%2").arg(state_->result->index + 1).arg(state_->result->matches.size());
}

void FindController::open(const QString& pattern) {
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
    result.index = (result.index + count - 1) % count;
    emit stateChanged();
    emit currentChanged(*current());
}

void FindController::close() {
    if (pending_) scheduler_.cancel(*pending_);
    pending_.reset();
    if (!state_) return;
    state_.reset();
    emit stateChanged();
}

void FindController::documentChanged() {
    if (!state_ || pending_) return;
    pending_ = scheduler_.schedule(FindStyle::researchDelay, [this] {
        pending_.reset();
        search(true);
    });
}

void FindController::search(bool keepIndex) {
    if (!state_ || !document_) return;
    const int previousIndex = state_->result ? state_->result->index : 0;
    const QString text = document_->toPlainText();
    auto matches = findMatches(text, state_->pattern, state_->options);
    state_->invalid = state_->options.regex && !state_->pattern.isEmpty() && !matches;
    if (matches && !matches->empty()) {
        const int count = static_cast<int>(matches->size());
        state_->result = FindResult{keepIndex ? std::min(previousIndex, count - 1) : 0, std::move(*matches)};
    } else {
        state_->result.reset();
    }
    emit stateChanged();
    if (!keepIndex && state_->result) emit currentChanged(*current());
}

}  // namespace tessarin
