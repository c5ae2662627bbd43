#include "widgets/code_highlighter.h"

#include "widgets/code_folding.h"
#include "widgets/code_grammar.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextLayout>

namespace tessarin {
namespace {

// A block that was never highlighted; grammar states are never negative.
constexpr int kUnset = -1;

}  // namespace

CodeHighlighter::CodeHighlighter(QTextDocument* document, std::optional<Language> language, Scheduler& scheduler,
                                 QObject* parent)
    : QObject(parent), document_(document), language_(language), scheduler_(scheduler) {
    if (!language_) {
        sweepFrom_ = blockCount();
        return;
    }
    connect(document, &QTextDocument::contentsChange, this, &CodeHighlighter::contentsChanged);
    scheduleSlice();
}

CodeHighlighter::~CodeHighlighter() {
    if (pending_) scheduler_.cancel(*pending_);
}

int CodeHighlighter::blockCount() const { return document_ ? document_->blockCount() : 0; }

bool CodeHighlighter::highlightBlock(const QTextBlock& block) {
    const QTextBlock previous = block.previous();
    int state = previous.isValid() ? previous.userState() : kGrammarStartState;
    if (state < 0) state = kGrammarStartState;
    std::vector<HighlightSpan> spans;
    const QString text = block.text();
    const int next = highlightLine(*language_, text, state, spans);
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(static_cast<qsizetype>(spans.size()));
    for (const HighlightSpan& span : spans) ranges.append({span.start, span.length, CodeTheme::format(span.cls)});
    applying_ = true;
    block.layout()->setFormats(ranges);
    const int before = block.userState();
    const_cast<QTextBlock&>(block).setUserState(next);
    document_->markContentsDirty(block.position(), block.length());
    applying_ = false;
    return before != next;
}

void CodeHighlighter::contentsChanged(int position, int /*removed*/, int added) {
    if (applying_ || !document_ || !language_) return;
    QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) return;
    const QTextBlock last = document_->findBlock(position + added);
    const int lastNumber = last.isValid() ? last.blockNumber() : blockCount() - 1;
    // A whole-text replace leaves everything to the visible pass and slices.
    if (lastNumber - block.blockNumber() > HighlighterStyle::editBudgetBlocks) {
        sweepFrom_ = std::min(sweepFrom_, block.blockNumber());
        scheduleSlice();
        return;
    }
    int done = 0;
    bool changed = true;
    while (block.isValid() && (block.blockNumber() <= lastNumber || changed)) {
        if (block.blockNumber() >= sweepFrom_) break;  // the sweep gets there
        changed = highlightBlock(block);
        block = block.next();
        if (++done > HighlighterStyle::editBudgetBlocks && changed) {
            sweepFrom_ = block.isValid() ? block.blockNumber() : blockCount();
            scheduleSlice();
            return;
        }
    }
    if (sweepFrom_ < blockCount()) scheduleSlice();
}

void CodeHighlighter::highlightVisible(int firstBlock, int lastBlock) {
    if (!document_ || !language_) return;
    // Folded runs wait for the sweep; each is skipped in one look-up.
    for (QTextBlock block = shownFrom(document_->findBlockByNumber(firstBlock)); block.isValid();
         block = shownFrom(block.next())) {
        const int number = block.blockNumber();
        if (number > lastBlock) break;
        if (number < sweepFrom_) continue;
        highlightBlock(block);
        if (number == sweepFrom_) ++sweepFrom_;
    }
}

bool CodeHighlighter::runSlice() {
    pending_.reset();
    if (!document_ || !language_) return false;
    QElapsedTimer timer;
    timer.start();
    QTextBlock block = document_->findBlockByNumber(sweepFrom_);
    while (block.isValid()) {
        highlightBlock(block);
        block = block.next();
        ++sweepFrom_;
        if (timer.nsecsElapsed() / 1000 >= HighlighterStyle::sliceBudget.count()) break;
    }
    longestSlice_ = std::max(longestSlice_, std::chrono::microseconds(timer.nsecsElapsed() / 1000));
    if (!block.isValid()) {
        sweepFrom_ = blockCount();
        emit finished();
        return false;
    }
    return true;
}

void CodeHighlighter::restyle() {
    if (!document_ || !language_) return;
    sweepFrom_ = 0;
    scheduleSlice();
}

void CodeHighlighter::scheduleSlice() {
    if (pending_ || isDone()) return;
    pending_ = scheduler_.schedule(std::chrono::milliseconds(0), [this] {
        pending_.reset();
        if (runSlice()) scheduleSlice();
    });
}

}  // namespace tessarin
