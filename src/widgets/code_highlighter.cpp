#include "widgets/code_highlighter.h"

#include "widgets/code_find.h"
#include "widgets/code_folding.h"
#include "widgets/code_grammar.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextLayout>

#include <atomic>
#include <vector>

namespace tessarin {
namespace {

// What a block's colours were worked out from; a coloured block keeps one.
struct Coloured final : QTextBlockUserData {
    int start = 0;
    int end = 0;
    unsigned palette = 0;
};

Coloured* colouredOf(const QTextBlock& block) { return dynamic_cast<Coloured*>(block.userData()); }

// The state a block starts in, as far as its predecessor knows (a block
// never worked out holds -1, which starts from the beginning).
int startStateOf(const QTextBlock& block) {
    const QTextBlock previous = block.previous();
    const int state = previous.isValid() ? previous.userState() : kGrammarStartState;
    return state < 0 ? kGrammarStartState : state;
}

// How many blocks go by between looks at the clock.
constexpr int kClockEvery = 32;

// Each highlighter colours under palettes of its own, so colours another
// one left in a block count as stale.
unsigned newPalette() {
    static std::atomic<unsigned> last{0};
    return ++last;
}

}  // namespace

CodeHighlighter::CodeHighlighter(QTextDocument* document, std::optional<Language> language, Scheduler& scheduler,
                                 QObject* parent)
    : QObject(parent), document_(document), language_(language), scheduler_(scheduler), palette_(newPalette()) {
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

const QString* CodeHighlighter::mirroredText() const {
    const TextMirror* mirror = TextMirror::of(*document_);
    if (!mirror || mirror->text().size() != document_->characterCount() - 1) return nullptr;
    return &mirror->text();
}

void CodeHighlighter::sweepStates(int last, const QElapsedTimer& timer, std::chrono::microseconds budget) {
    QTextBlock block = document_->findBlockByNumber(sweepFrom_);
    if (!block.isValid()) {
        sweepFrom_ = blockCount();
        return;
    }
    int state = startStateOf(block);
    // Lines are read from the kept copy: a string made per block is an
    // allocation per line.
    const QString* text = mirroredText();
    qsizetype at = text ? block.position() : 0;
    std::vector<HighlightSpan> spans;
    for (int n = 1; block.isValid() && sweepFrom_ <= last; ++n) {
        const int length = block.length() - 1;
        spans.clear();
        state = text ? highlightLine(*language_, QStringView(*text).sliced(at, length), state, spans)
                     : highlightLine(*language_, block.text(), state, spans);
        block.setUserState(state);
        at += length + 1;
        ++sweepFrom_;
        block = block.next();
        if (n % kClockEvery == 0 && timer.nsecsElapsed() / 1000 >= budget.count()) break;
    }
    if (!block.isValid()) sweepFrom_ = blockCount();
}

void CodeHighlighter::colourShown(int first, int last) {
    if (!document_ || !language_ || last < first) return;
    std::vector<HighlightSpan> spans;
    // Each run of neighbouring recoloured blocks is marked dirty once, so
    // the view lays them out again and repaints.
    int dirtyFrom = -1;
    int dirtyTo = -1;
    auto flush = [&] {
        if (dirtyFrom < 0) return;
        applying_ = true;
        document_->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
        applying_ = false;
        dirtyFrom = -1;
    };
    int carried = kGrammarStartState;
    int carriedFrom = -1;
    // Folded runs are skipped in one look-up each.
    for (QTextBlock block = shownFrom(document_->findBlockByNumber(first)); block.isValid();
         block = shownFrom(block.next())) {
        const int number = block.blockNumber();
        if (number > last) break;
        // Known once the predecessor's state is; else what the shown block
        // before it ended in, or a guess, until the slices get there.
        const int start = number <= sweepFrom_ || carriedFrom != number - 1 ? startStateOf(block) : carried;
        Coloured* coloured = colouredOf(block);
        if (!coloured || coloured->start != start || coloured->palette != palette_) {
            spans.clear();
            const QString line = block.text();
            const int end = highlightLine(*language_, line, start, spans);
            QList<QTextLayout::FormatRange> ranges;
            ranges.reserve(static_cast<qsizetype>(spans.size()));
            for (const HighlightSpan& span : spans)
                ranges.append({span.start, span.length, CodeTheme::format(span.cls)});
            block.layout()->setFormats(ranges);
            if (!coloured) {
                coloured = new Coloured;
                block.setUserData(coloured);
            }
            coloured->start = start;
            coloured->end = end;
            coloured->palette = palette_;
            const int position = block.position();
            if (position != dirtyTo) flush();
            if (dirtyFrom < 0) dirtyFrom = position;
            dirtyTo = position + block.length();
        }
        if (number == sweepFrom_) {
            block.setUserState(coloured->end);
            ++sweepFrom_;
        }
        carried = coloured->end;
        carriedFrom = number;
    }
    flush();
}

void CodeHighlighter::contentsChanged(int position, int /*removed*/, int added) {
    if (applying_ || !document_ || !language_) return;
    QTextBlock block = document_->findBlock(position);
    if (!block.isValid()) return;
    const int firstNumber = block.blockNumber();
    QTextBlock last = document_->findBlock(position + added);
    const int lastNumber = last.isValid() ? last.blockNumber() : blockCount() - 1;
    // A changed block keeps its old colours until it is coloured again.
    // Blocks an edit adds start with none, so only its ends can hold some.
    block.setUserData(nullptr);
    if (last.isValid()) last.setUserData(nullptr);
    if (lastNumber - firstNumber > HighlighterStyle::editBudgetBlocks) {
        // A whole-text replace leaves the states to the slices.
        sweepFrom_ = std::min(sweepFrom_, firstNumber);
    } else {
        for (QTextBlock b = block.next(); b.isValid() && b.blockNumber() < lastNumber; b = b.next())
            b.setUserData(nullptr);
        // The states of the changed blocks, and on while they differ.
        std::vector<HighlightSpan> spans;
        int state = startStateOf(block);
        bool changed = true;
        for (int done = 0; block.isValid() && (block.blockNumber() <= lastNumber || changed); ++done) {
            if (block.blockNumber() >= sweepFrom_) break;  // the sweep gets there
            if (done > HighlighterStyle::editBudgetBlocks) {
                sweepFrom_ = block.blockNumber();
                break;
            }
            spans.clear();
            state = highlightLine(*language_, block.text(), state, spans);
            changed = block.userState() != state;
            block.setUserState(state);
            block = block.next();
        }
    }
    // The shown blocks from the change on, as far as their states are known.
    colourShown(std::max(shownFirst_, firstNumber), shownLast_);
    scheduleSlice();
}

void CodeHighlighter::highlightVisible(int firstBlock, int lastBlock) {
    if (!document_ || !language_) return;
    shownFirst_ = firstBlock;
    shownLast_ = lastBlock;
    if (firstBlock - 1 >= sweepFrom_) {
        QElapsedTimer timer;
        timer.start();
        sweepStates(firstBlock - 1, timer, HighlighterStyle::sliceBudget);
    }
    colourShown(firstBlock, lastBlock);
    scheduleSlice();
}

bool CodeHighlighter::runSlice() {
    pending_.reset();
    if (!document_ || !language_) return false;
    QElapsedTimer timer;
    timer.start();
    const int from = sweepFrom_;
    sweepStates(blockCount(), timer, HighlighterStyle::sliceBudget);
    // Shown blocks coloured from a guess get their real start now.
    if (from <= shownLast_) colourShown(shownFirst_, shownLast_);
    longestSlice_ = std::max(longestSlice_, std::chrono::microseconds(timer.nsecsElapsed() / 1000));
    if (!isDone()) return true;
    emit finished();
    return false;
}

void CodeHighlighter::restyle() {
    if (!document_ || !language_) return;
    palette_ = newPalette();
    colourShown(shownFirst_, shownLast_);
}

void CodeHighlighter::scheduleSlice() {
    if (pending_ || isDone()) return;
    pending_ = scheduler_.schedule(std::chrono::milliseconds(0), [this] {
        pending_.reset();
        if (runSlice()) scheduleSlice();
    });
}

}  // namespace tessarin
