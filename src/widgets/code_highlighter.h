#pragma once

// Highlights a QTextDocument without ever rehighlighting it whole in one go:
// the blocks the editor shows are done at once, the rest in short slices on
// the scheduler, and an edit redoes only the blocks whose state changed.

#include "common/scheduler.h"
#include "enum/enums.h"

#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include <chrono>
#include <optional>
#include <vector>

namespace tessarin {

struct HighlighterStyle {
    // The longest a background slice keeps the loop.
    static constexpr std::chrono::microseconds sliceBudget{4000};
    // How many blocks an edit redoes at once before leaving the rest to the
    // slices.
    static constexpr int editBudgetBlocks = 400;
};

class CodeHighlighter final : public QObject {
    Q_OBJECT
public:
    // No language leaves the text plain. The scheduler must outlive this.
    CodeHighlighter(QTextDocument* document, std::optional<Language> language, Scheduler& scheduler,
                    QObject* parent = nullptr);
    ~CodeHighlighter() override;

    [[nodiscard]] std::optional<Language> language() const { return language_; }

    // Highlights the blocks first..last now (the editor's visible ones).
    void highlightVisible(int firstBlock, int lastBlock);
    // Runs one background slice; true while more remain. Slices run by
    // themselves on the scheduler; benchmarks and tests call this directly.
    bool runSlice();
    // Every block is stale again (the colours changed); the slices redo them.
    void restyle();
    // Whether every block is up to date.
    [[nodiscard]] bool isDone() const { return sweepFrom_ >= blockCount(); }
    // The slowest slice so far.
    [[nodiscard]] std::chrono::microseconds longestSlice() const { return longestSlice_; }

signals:
    void finished();

private:
    void contentsChanged(int position, int removed, int added);
    // Highlights one block from the state its predecessor ended in; true
    // when the state it ends in changed.
    bool highlightBlock(const QTextBlock& block);
    void scheduleSlice();
    [[nodiscard]] int blockCount() const;

    QPointer<QTextDocument> document_;
    std::optional<Language> language_;
    Scheduler& scheduler_;
    std::optional<Scheduler::TimerId> pending_;
    // Blocks from here on may be stale.
    int sweepFrom_ = 0;
    bool applying_ = false;
    std::chrono::microseconds longestSlice_{0};
};

}  // namespace tessarin
