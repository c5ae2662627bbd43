#pragma once

// Highlights a QTextDocument without ever laying out what is not shown: the
// state each line ends in (open block comments, template strings, YAML
// block scalars) is worked out for every block, the shown ones first and
// the rest in short slices on the scheduler, but colours go only into the
// blocks the editor shows. Setting a block's colours makes Qt build its
// layout, and a layout for each of a few hundred thousand lines fills the
// heap that every later edit allocates from.

#include "common/scheduler.h"
#include "enum/enums.h"

#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include <chrono>
#include <optional>

class QElapsedTimer;
class QTextBlock;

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

    // The editor shows blocks first..last now: they get their colours (the
    // states up to them are worked out first, for at most a slice's time;
    // past that they start from a guess until the slices get there).
    void highlightVisible(int firstBlock, int lastBlock);
    // Runs one background slice of states; true while more remain. Slices
    // run by themselves on the scheduler; benchmarks and tests call this
    // directly.
    bool runSlice();
    // The colours changed: the shown blocks are recoloured now, the others
    // when they are shown again.
    void restyle();
    // Whether every block's state is up to date.
    [[nodiscard]] bool isDone() const { return sweepFrom_ >= blockCount(); }
    // The slowest slice so far.
    [[nodiscard]] std::chrono::microseconds longestSlice() const { return longestSlice_; }

signals:
    void finished();

private:
    void contentsChanged(int position, int removed, int added);
    // Works out the states from `sweepFrom_` through block `last` until the
    // timer reaches `budget`.
    void sweepStates(int last, const QElapsedTimer& timer, std::chrono::microseconds budget);
    // Colours the shown blocks among first..last whose colours are stale.
    void colourShown(int first, int last);
    void scheduleSlice();
    [[nodiscard]] int blockCount() const;
    // The document's kept copy of its text, while it matches the document.
    [[nodiscard]] const QString* mirroredText() const;

    QPointer<QTextDocument> document_;
    std::optional<Language> language_;
    Scheduler& scheduler_;
    std::optional<Scheduler::TimerId> pending_;
    // Blocks before this one hold the state they end in.
    int sweepFrom_ = 0;
    // What the editor showed last.
    int shownFirst_ = 0;
    int shownLast_ = -1;
    // Bumped when the colours change; a block coloured under another one is
    // stale.
    unsigned palette_ = 0;
    bool applying_ = false;
    std::chrono::microseconds longestSlice_{0};
};

}  // namespace tessarin
