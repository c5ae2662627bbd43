#pragma once

// The code editor: a plain-text edit with our gutter (line numbers and fold
// indicators), our highlighter, a find controller with a slot for its panel
// at the top, and context-menu requests handed to the owner.

#include "common/scheduler.h"
#include "enum/enums.h"
#include "widgets/code_find.h"

#include <QPlainTextEdit>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessarin {

class CodeHighlighter;
class CodeGutter;

struct CodeEditorStyle {
    static constexpr int foldIndicatorWidth = 20;
    static constexpr int rightPadding = 16;
    static constexpr int gutterNumberPadding = 8;
    // Visible matches beyond this many are not marked (the counter still
    // counts them).
    static constexpr int maxMarkedMatches = 500;
    static constexpr QRgb gutterText = 0xFFA0A1A7;
    static constexpr QRgb gutterCurrent = 0xFF383A42;
    static constexpr QRgb matchMark = 0xFFFFE8A3;
    static constexpr QRgb currentMatchMark = 0xFFF9C74F;
    static constexpr QRgb selection = 0xFFD7E3FC;
    // Texts up to this many characters are set at once; longer ones fill
    // the document over several event-loop turns, so opening a large file
    // never holds the window.
    static constexpr qsizetype fillAtOnce = 256 * 1024;
    // A fill slice inserts pieces of about this many characters, ending at
    // a line break, until its time is up.
    static constexpr qsizetype fillPiece = 16 * 1024;
    static constexpr std::chrono::milliseconds fillSliceBudget{12};
    // A long text replaced as one step goes into a document of its own, so
    // that undo shows the older document again instead of replaying the
    // whole replace; at most this many documents are kept.
    static constexpr std::size_t keptDocuments = 4;
    // The code font; the platform's family name first, then a fallback.
    static QStringList fontFamilies();
};

// What the context menu offers for a selection.
enum class ContextEntry { copy, paste, cut, selectAll };
[[nodiscard]] std::vector<ContextEntry> contextEntries(bool hasSelection, bool selectsAll, bool readOnly);

// A panel the editor keeps room for above its text.
class FindPanelSlot {
public:
    virtual ~FindPanelSlot() = default;
    [[nodiscard]] virtual int preferredHeight() const = 0;
};

class CodeEditor final : public QPlainTextEdit {
    Q_OBJECT
public:
    // The scheduler runs the highlighting slices and the find debounce.
    CodeEditor(std::optional<Language> language, bool readOnly, double fontSize, Scheduler& scheduler,
               QWidget* parent = nullptr);
    ~CodeEditor() override;

    [[nodiscard]] std::optional<Language> language() const { return language_; }
    [[nodiscard]] FindController& find() { return *find_; }
    // The current document's highlighter.
    [[nodiscard]] CodeHighlighter& highlighter() { return *highlighter_; }
    [[nodiscard]] CodeGutter* gutter() const { return gutter_; }

    // Sets the whole text with no undo history; the cursor goes to the
    // start. A long text fills in slices (see `isFilling`).
    void loadText(const QString& text);
    // Replaces the whole text as one undoable step; the cursor goes to the
    // start. A long text fills a new document in slices; undo and redo
    // switch documents.
    void replaceText(const QString& text);
    // The text as the document holds it: "\r\n", a lone "\r" and U+2029
    // become "\n".
    [[nodiscard]] static QString heldForm(QString text);
    // Undo and redo over the document's own history and the replaced
    // documents; neither while a long text fills.
    [[nodiscard]] bool canUndo() const;
    [[nodiscard]] bool canRedo() const;
    void undo();
    void redo();
    // While a long text fills, the editor is read-only and `text` already
    // gives the whole text; `filled` follows the last slice.
    [[nodiscard]] bool isFilling() const { return fill_.has_value(); }
    // Whether the documents undo and redo switch between are still being
    // readied for it in the background.
    [[nodiscard]] bool isReadying() const { return readyTimer_.has_value(); }
    [[nodiscard]] QString text() const;
    [[nodiscard]] qsizetype textLength() const;
    [[nodiscard]] bool selectsAll() const;
    // The selected text, lines joined with line breaks.
    [[nodiscard]] QString selectedText() const;
    [[nodiscard]] bool selectionWithinOneLine() const;

    // Places the panel at the top and keeps its height free.
    void setFindPanel(QWidget* panel, FindPanelSlot* slot);
    void updatePanelRoom();

    // The first and last block the viewport shows.
    [[nodiscard]] std::pair<int, int> visibleBlocks() const;

    // For the gutter.
    [[nodiscard]] int gutterWidth() const;
    void paintGutter(QPaintEvent* event);
    void gutterClicked(QPoint position);

signals:
    // A secondary click at a point (global coordinates).
    void contextMenuRequested(QPoint globalPosition);
    // A sliced fill has put its last piece in.
    void filled();
    // Undo or redo switched documents, or a fill started or ended.
    void historyChanged();
    // `document()` is another one now.
    void documentSwapped();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Colours of the current brightness: palette, marks, highlighting.
    void applyTheme();
    void updateMargins();
    void viewChanged();
    void markMatches();
    void selectMatch(const FindMatch& match);
    void startFill(const QString& text);
    void fillSlice();
    void stopFill();
    // A new empty document with its highlighter, kept after the current one.
    void addDocument();
    void showDocument(std::size_t index);
    void dropDocumentsAfterCurrent();
    // Keeps the text's width steady for a long text (see the definition).
    void keepWidthSteady();
    // Readies the kept documents for being shown again, a slice at a time.
    void readyKeptSlice();
    void scheduleReadying();

    std::optional<Language> language_;
    Scheduler& scheduler_;
    CodeHighlighter* highlighter_ = nullptr;
    FindController* find_ = nullptr;
    CodeGutter* gutter_ = nullptr;
    QPointer<QWidget> panel_;
    FindPanelSlot* slot_ = nullptr;
    bool inViewChange_ = false;

    struct Version {
        QTextDocument* document;
        CodeHighlighter* highlighter;
        // Blocks before this one have their layout object made.
        int readied = 0;
    };
    // Older texts first; `current_` is shown.
    std::vector<Version> versions_;
    std::size_t current_ = 0;
    bool inHistoryStep_ = false;

    struct Fill {
        QString text;
        qsizetype done = 0;
        bool wasReadOnly = false;
        // The gutter is as wide as the whole text needs from the start.
        int lines = 0;
    };
    std::optional<Fill> fill_;
    std::optional<Scheduler::TimerId> fillTimer_;
    std::optional<Scheduler::TimerId> readyTimer_;
};

class CodeGutter final : public QWidget {
    Q_OBJECT
public:
    explicit CodeGutter(CodeEditor* editor);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CodeEditor* editor_;
};

}  // namespace tessarin
