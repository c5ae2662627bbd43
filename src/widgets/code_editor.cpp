/*
 * A source code editor on top of QPlainTextEdit, with a gutter for line numbers and folds, colours
 * and find marks for the shown lines, and an undo history that spans several documents. Text comes
 * in through loadText or replaceText; a long one is filled in by timed slices, and while fill_ is
 * set editing is off and text() answers from it. versions_ holds the documents that undo and redo
 * can show, current_ the index of the shown one. Scrolling, resizing, filling and folding from the
 * gutter lead to viewChanged, which works on the visible blocks only.
 */
#include "widgets/code_editor.h"

#include "widgets/code_folding.h"
#include "widgets/code_grammar.h"
#include "widgets/code_highlighter.h"

#include "widgets/theme.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextDocumentLayout>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace tessarin {

namespace {

// The gutter's grey numbers in light; the theme's variant text in dark.
QColor gutterColor(QRgb light) {
    const auto& colors = currentTheme().colors;
    if (!currentTheme().isDark()) return QColor::fromRgba(light);
    // In dark the light colour only tells which role is meant: gutterCurrent gives the stronger
    // text colour, other values the variant one.
    return light == CodeEditorStyle::gutterCurrent ? colors.onSurface : colors.onSurfaceVariant;
}

}  // namespace

QStringList CodeEditorStyle::fontFamilies() {
    // Qt tries the families in order, so the generic one serves only when neither spelling of the
    // first is installed.
    return {QStringLiteral("JetBrainsMono"), QStringLiteral("JetBrains Mono"), QStringLiteral("monospace")};
}

// The entries come in menu order. A partial selection in an editable text gives copy, paste, cut,
// selectAll; the same in a read-only text gives copy, selectAll; no selection in a read-only text
// gives an empty list.
std::vector<ContextEntry> contextEntries(bool hasSelection, bool selectsAll, bool readOnly) {
    std::vector<ContextEntry> entries;
    if (hasSelection) entries.push_back(ContextEntry::copy);
    if (!readOnly) entries.push_back(ContextEntry::paste);
    if (hasSelection && !readOnly) entries.push_back(ContextEntry::cut);
    if (hasSelection && !selectsAll) entries.push_back(ContextEntry::selectAll);
    return entries;
}

CodeEditor::CodeEditor(std::optional<Language> language, bool readOnly, double fontSize, Scheduler& scheduler,
                       QWidget* parent)
    : QPlainTextEdit(parent), language_(language), scheduler_(scheduler) {
    QFont font;
    font.setFamilies(CodeEditorStyle::fontFamilies());
    font.setStyleHint(QFont::Monospace);
    // A size in pixels takes whole numbers only, so 13.5 becomes 14.
    font.setPixelSize(qRound(fontSize));
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setReadOnly(readOnly);
    // Has to follow setReadOnly, which sets the interaction flags itself. Selection by keyboard
    // also makes paintEvent draw the cursor in a read-only text.
    if (readOnly) setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setBackgroundVisible(false);
    setAutoFillBackground(true);

    // The order matters: showDocument needs a version to show and creates find_, which the
    // connections below use. gutter_ is still null here, and both showDocument and applyTheme
    // allow for that.
    addDocument();
    showDocument(0);
    applyTheme();
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, [this] {
        applyTheme();
        // The hidden documents are restyled too, as undo or redo may show them later.
        for (const Version& version : versions_) version.highlighter->restyle();
        viewChanged();
    });
    // updateMargins uses gutter_ without a check, so the gutter has to exist before the
    // connections and the call below.
    gutter_ = new CodeGutter(this);

    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEditor::updateMargins);
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // The edit's own scrolling (to the cursor, centring it) moves the
        // scroll bar with its signals blocked.
        if (dy != 0) {
            gutter_->scroll(0, dy);
            viewChanged();
        } else gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CodeEditor::viewChanged);
    // The number of the cursor's line has its own colour, so a cursor move repaints the gutter.
    connect(this, &QPlainTextEdit::cursorPositionChanged, gutter_, qOverload<>(&QWidget::update));
    connect(find_, &FindController::stateChanged, this, &CodeEditor::markMatches);
    connect(find_, &FindController::currentChanged, this, &CodeEditor::selectMatch);
    updateMargins();
}

CodeEditor::~CodeEditor() {
    // Both callbacks hold this, so a pending one must not outlive the editor.
    if (fillTimer_) scheduler_.cancel(*fillTimer_);
    if (readyTimer_) scheduler_.cancel(*readyTimer_);
    // The shown document goes with the widget; the others go first.
    for (std::size_t i = 0; i < versions_.size(); ++i)
        if (i != current_) delete versions_[i].document;
}

void CodeEditor::addDocument() {
    auto* document = new QTextDocument(this);
    // QPlainTextEdit accepts only documents that have the plain-text layout, so it is set before
    // showDocument hands the document over.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(font());
    TextMirror::attach(*document);
    auto* highlighter = new CodeHighlighter(document, language_, scheduler_, document);
    versions_.push_back({document, highlighter});
    // An edit of an older document ends the way forward to the newer ones;
    // its own undo and redo do not.
    connect(document, &QTextDocument::contentsChange, this, [this, document, revision = document->revision()]() mutable {
        // The signal can come without a change of the text, as when highlighting changes formats;
        // only a new revision counts as an edit.
        if (document->revision() == revision) return;
        revision = document->revision();
        if (inHistoryStep_ || fill_ || versions_[current_].document != document || current_ + 1 == versions_.size())
            return;
        dropDocumentsAfterCurrent();
        emit historyChanged();
    });
}

void CodeEditor::dropDocumentsAfterCurrent() {
    while (versions_.size() > current_ + 1) {
        delete versions_.back().document;
        versions_.pop_back();
    }
}

void CodeEditor::showDocument(std::size_t index) {
    // The one shown so far may have changed since it was readied.
    if (current_ < versions_.size()) versions_[current_].readied = 0;
    current_ = index;
    const Version& version = versions_[index];
    setDocument(version.document);
    // Set before viewChanged below, which colours through highlighter_.
    highlighter_ = version.highlighter;
    setTextCursor(QTextCursor(version.document));
    // Find searches the shown text (and selects its first match when open).
    if (find_) find_->setDocument(version.document);
    else find_ = new FindController(version.document, scheduler_, this);
    keepWidthSteady();
    if (gutter_) {
        updateMargins();
        viewChanged();
        gutter_->update();
    }
    emit documentSwapped();
    emit historyChanged();
    scheduleReadying();
}

// Showing a document again has the plain-text layout visit every block and
// make a layout object for each that has none, all at once. While undo or
// redo can switch documents, each gets them ahead, in slices, so switching
// does not hold the window; a single document never needs them.
void CodeEditor::scheduleReadying() {
    if (readyTimer_ || versions_.size() < 2) return;
    readyTimer_ = scheduler_.schedule(std::chrono::milliseconds(0), [this] {
        // Cleared before the slice runs, as the slice plans its successor through
        // scheduleReadying, which does nothing while a timer is set.
        readyTimer_.reset();
        readyKeptSlice();
    });
}

void CodeEditor::readyKeptSlice() {
    QElapsedTimer timer;
    timer.start();
    for (std::size_t i = 0; i < versions_.size(); ++i) {
        Version& version = versions_[i];
        // The shown one too: undo hides it, and redo shows it again.
        if (version.readied >= version.document->blockCount() || (i == current_ && fill_)) continue;
        // readied counts the blocks done from the top, so it is also the number of the block to go
        // on with.
        QTextBlock block = version.document->findBlockByNumber(version.readied);
        for (int n = 1; block.isValid(); ++n, ++version.readied, block = block.next()) {
            (void)block.layout();
            // The clock is read only at every 256th block. A pause there, starting from 0, leaves
            // readied at 255, so the next slice asks that block again, whose layout already
            // exists.
            if (n % 256 == 0 && timer.elapsed() >= CodeEditorStyle::fillSliceBudget.count()) {
                scheduleReadying();
                return;
            }
        }
    }
}

void CodeEditor::loadText(const QString& text) {
    // Comes first so that startFill sees the read-only state the editor had before the running
    // fill, not the one that fill imposed.
    stopFill();
    // No undo back to anything shown before.
    const Version shown = versions_[current_];
    for (std::size_t i = 0; i < versions_.size(); ++i)
        if (i != current_) delete versions_[i].document;
    // Cut down to the shown document before the new text goes in, so the edit handler finds no
    // newer documents to drop.
    versions_ = {shown};
    current_ = 0;
    startFill(heldForm(text));
    emit historyChanged();
}

void CodeEditor::replaceText(const QString& text) {
    if (fill_) {
        // An import while a long text loads: the load completes first, so
        // undo has it to go back to.
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(QStringView(fill_->text).sliced(fill_->done).toString());
        // Undo stays off until this call, so the rest of the text inserted above makes no undo
        // step.
        stopFill();
    }
    const QString held = heldForm(text);
    if (held.size() <= CodeEditorStyle::fillAtOnce) {
        QTextCursor cursor(document());
        // The edit block joins the removal and the insertion into one undo step. If newer
        // documents exist, the handler set up in addDocument drops them on this edit.
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.insertText(held);
        cursor.endEditBlock();
        cursor.movePosition(QTextCursor::Start);
        setTextCursor(cursor);
        keepWidthSteady();
        viewChanged();
        return;
    }
    // Undoing a replace of a long text would replay every line of it at
    // once; a new document is shown instead, and undo shows the old one.
    dropDocumentsAfterCurrent();
    // redo() takes the shown document's own steps before it moves to a newer document, so leftover
    // steps here would stand between the old text and the new one.
    document()->clearUndoRedoStacks(QTextDocument::RedoStack);
    addDocument();
    // The oldest document goes once there are more than keptDocuments; undo then ends at the next
    // oldest.
    if (versions_.size() > CodeEditorStyle::keptDocuments) {
        delete versions_.front().document;
        versions_.erase(versions_.begin());
    }
    showDocument(versions_.size() - 1);
    startFill(held);
}

QString CodeEditor::heldForm(QString text) {
    if (text.contains(u'\r')) {
        // Pairs go before single returns: "a\r\nb\rc" becomes "a\nb\nc", while the other order
        // would turn the pair into two breaks. One form of line break lets the fill count lines
        // and keeps textLength() the same during and after it.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    if (text.contains(QChar::ParagraphSeparator)) text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

// Nothing can be undone during a fill. Otherwise there is a step if the shown document has one of
// its own or an older document is kept.
bool CodeEditor::canUndo() const { return !fill_ && (document()->isUndoAvailable() || current_ > 0); }

bool CodeEditor::canRedo() const {
    return !fill_ && (document()->isRedoAvailable() || current_ + 1 < versions_.size());
}

void CodeEditor::undo() {
    if (fill_) return;
    // Keeps the edit handler from taking this step for a new edit and dropping the newer
    // documents; it is reset on leaving the function.
    const QScopedValueRollback step(inHistoryStep_, true);
    // The document's own steps come first. With A replaced by a long B, undo takes back the edits
    // made in B, then shows A; redo from A, once its own steps are used up, shows B again.
    if (document()->isUndoAvailable()) QPlainTextEdit::undo();
    else if (current_ > 0) showDocument(current_ - 1);
}

void CodeEditor::redo() {
    if (fill_) return;
    const QScopedValueRollback step(inHistoryStep_, true);
    if (document()->isRedoAvailable()) QPlainTextEdit::redo();
    else if (current_ + 1 < versions_.size()) showDocument(current_ + 1);
}

QString CodeEditor::text() const { return fill_ ? fill_->text : documentText(*document()); }

// characterCount includes the final block separator: an empty document counts 1 and has length 0.
// During a fill the length is that of the whole text, not of the part already inserted.
qsizetype CodeEditor::textLength() const { return fill_ ? fill_->text.size() : document()->characterCount() - 1; }

// Ends a fill whether it is complete or given up, and leaves the text inserted so far in the
// document. Without a fill it only cancels a timer, so it can be called at any time.
void CodeEditor::stopFill() {
    if (fillTimer_) scheduler_.cancel(*fillTimer_);
    fillTimer_.reset();
    if (!fill_) return;
    // readyKeptSlice passes over the shown document while it fills, so a new round is planned; its
    // callback comes after fill_ is reset below.
    scheduleReadying();
    document()->setUndoRedoEnabled(true);
    if (!fill_->wasReadOnly) setReadOnly(false);
    fill_.reset();
    // Sent after fill_ is reset, so that listeners asking canUndo() or canRedo() get the answer
    // for the finished state.
    emit historyChanged();
}

void CodeEditor::startFill(const QString& text) {
    if (text.size() <= CodeEditorStyle::fillAtOnce) {
        // setPlainText also clears the undo history, so undo cannot take the loaded text away.
        setPlainText(text);
        keepWidthSteady();
        viewChanged();
        return;
    }
    // The read-only state is saved before it is forced on, for stopFill to restore. The line count
    // is the breaks plus one: "a\nb\n" gives 3, as the document ends with an empty block.
    fill_ = Fill{text, 0, isReadOnly(), static_cast<int>(text.count(u'\n')) + 1};
    setReadOnly(true);
    setPlainText(QString());
    keepWidthSteady();
    // Otherwise each inserted piece would become a step that undo could take back. stopFill turns
    // it on again.
    document()->setUndoRedoEnabled(false);
    TextMirror::reserve(*document(), text.size());
    emit historyChanged();
    // The first slice runs at once, so the beginning of the text is there when this returns; later
    // slices come from the timer.
    fillSlice();
}

void CodeEditor::fillSlice() {
    fillTimer_.reset();
    QElapsedTimer timer;
    timer.start();
    // A view into fill_->text, so it must not be used after stopFill, which destroys that text.
    const QStringView whole(fill_->text);
    QTextCursor cursor(document());
    // The test comes at the end so that each slice inserts at least one piece, even with the time
    // already spent.
    do {
        qsizetype end = std::min(whole.size(), fill_->done + CodeEditorStyle::fillPiece);
        // Pieces end after a line break, so no pair of code units is split.
        if (end < whole.size()) {
            // If a piece were 10 long and the next break stood at index 14, the piece would take
            // units 0 to 14 and done would become 15. With no break left, the rest goes in as one
            // piece.
            const qsizetype lineBreak = whole.indexOf(u'\n', end);
            end = lineBreak < 0 ? whole.size() : lineBreak + 1;
        }
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(whole.sliced(fill_->done, end - fill_->done).toString());
        // The first piece goes in where the edit's own cursor stands and pushes it to the end, so
        // it is put back at the start. Later pieces go in behind it and leave it alone.
        if (fill_->done == 0) setTextCursor(QTextCursor(document()));
        fill_->done = end;
    } while (fill_->done < whole.size() && timer.elapsed() < CodeEditorStyle::fillSliceBudget.count());
    viewChanged();
    if (fill_->done < whole.size()) {
        fillTimer_ = scheduler_.schedule(std::chrono::milliseconds(0), [this] { fillSlice(); });
        return;
    }
    // Before the signal, so that its listeners find the text complete and the read-only state
    // restored.
    stopFill();
    emit filled();
}

bool CodeEditor::selectsAll() const {
    const QTextCursor cursor = textCursor();
    // The last position is characterCount - 1: "abc" counts 4 and its full selection ends at 3. An
    // empty document has no selection, so the answer is false.
    return cursor.hasSelection() && cursor.selectionStart() == 0 &&
           cursor.selectionEnd() >= document()->characterCount() - 1;
}

QString CodeEditor::selectedText() const {
    // QTextCursor gives line breaks in a selection as paragraph separators; they become plain
    // newlines again.
    return textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

bool CodeEditor::selectionWithinOneLine() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return false;
    // A selection that takes in the line's break ends at the start of the next block and so does
    // not count: in "ab\ncd", 0 to 2 is within one line, 0 to 3 is not.
    return document()->findBlock(cursor.selectionStart()) == document()->findBlock(cursor.selectionEnd());
}

void CodeEditor::setFindPanel(QWidget* panel, FindPanelSlot* slot) {
    panel_ = panel;
    // The slot is kept as a plain pointer and read at each updateMargins, so it has to live as
    // long as the editor uses it.
    slot_ = slot;
    panel->setParent(this);
    // setParent hides a widget, so it is shown again; updateMargins then hides it if the slot asks
    // for no height.
    panel->show();
    updatePanelRoom();
}

void CodeEditor::updatePanelRoom() { updateMargins(); }

// A change of the text's width has the plain-text layout visit every block
// of the document and make a layout for each, which a long text otherwise
// never gets off screen: a long text keeps its scroll bar, so a fold that
// leaves nothing to scroll does not widen it.
void CodeEditor::keepWidthSteady() {
    // A running fill counts as long from the start, when the document is still empty, so the
    // scroll bar does not appear midway and change the width.
    const bool isLong = fill_ || document()->characterCount() > CodeEditorStyle::fillAtOnce;
    const Qt::ScrollBarPolicy policy = isLong ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
}

int CodeEditor::gutterWidth() const {
    int digits = 1;
    // Counts digits by dividing: 1000 goes to 100, 10 and 1, which makes 4. The fill's final line
    // count is included so that the gutter does not widen while the text comes in, and room for
    // two digits is the least.
    for (int n = std::max({1, blockCount(), fill_ ? fill_->lines : 0}); n >= 10; n /= 10) ++digits;
    const int numbers = fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 2);
    return CodeEditorStyle::gutterNumberPadding * 2 + numbers + CodeEditorStyle::foldIndicatorWidth;
}

void CodeEditor::updateMargins() {
    const int top = slot_ ? slot_->preferredHeight() : 0;
    // The margins keep the viewport clear of the gutter and the panel, which are laid over them
    // below. The panel takes the full width on top; the gutter begins under it, level with the
    // viewport, so both share their vertical coordinates.
    setViewportMargins(gutterWidth(), top, CodeEditorStyle::rightPadding, 0);
    const QRect area = contentsRect();
    gutter_->setGeometry(area.left(), area.top() + top, gutterWidth(), area.height() - top);
    if (panel_) {
        panel_->setGeometry(area.left(), area.top(), area.width(), top);
        panel_->setVisible(top > 0);
        panel_->raise();
    }
}

void CodeEditor::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    viewChanged();
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateMargins();
    viewChanged();
}

std::pair<int, int> CodeEditor::visibleBlocks() const {
    QTextBlock block = firstVisibleBlock();
    const int first = block.isValid() ? block.blockNumber() : 0;
    int last = first;
    const qreal bottom = viewport()->height();
    qreal top = block.isValid() ? blockBoundingGeometry(block).translated(contentOffset()).top() : 0;
    // Folded blocks take no room; measuring one would lay it out, and a
    // fold can hide most of a long text: each folded run is skipped whole.
    for (block = shownFrom(block); block.isValid() && top <= bottom; block = shownFrom(block.next())) {
        last = block.blockNumber();
        top += blockBoundingRect(block).height();
    }
    return {first, last};
}

void CodeEditor::viewChanged() {
    // Highlighting marks blocks dirty, which asks for a new view again.
    if (inViewChange_) return;
    inViewChange_ = true;
    const auto [first, last] = visibleBlocks();
    highlighter_->highlightVisible(first, last);
    markMatches();
    inViewChange_ = false;
}

void CodeEditor::markMatches() {
    // Stays empty without a search result, and setting the empty list below removes the marks of
    // an earlier search.
    QList<QTextEdit::ExtraSelection> selections;
    const auto& state = find_->state();
    if (state && state->result) {
        const auto [first, last] = visibleBlocks();
        const QTextBlock firstBlock = document()->findBlockByNumber(first);
        const QTextBlock lastBlock = document()->findBlockByNumber(last);
        const int from = firstBlock.isValid() ? firstBlock.position() : 0;
        const int to = lastBlock.isValid() ? lastBlock.position() + lastBlock.length() : 0;
        const auto& matches = state->result->matches;
        // The search by halves relies on matches sorted by position. It skips those that end
        // before the view: with from at 100, a match ending at 99 is left out and one ending at
        // 100 is kept.
        auto it = std::lower_bound(matches.begin(), matches.end(), from,
                                   [](const FindMatch& m, int position) { return m.start + m.length < position; });
        const auto current = find_->current();
        for (int n = 0; it != matches.end() && it->start <= to && n < CodeEditorStyle::maxMarkedMatches; ++it, ++n) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(it->start);
            selection.cursor.setPosition(it->start + it->length, QTextCursor::KeepAnchor);
            const bool isCurrent = current && *current == *it;
            selection.format.setBackground(
                isCurrent ? CodeTheme::derived(QColor::fromRgba(CodeEditorStyle::currentMatchMark),
                                               CodeTheme::darkCurrentMarkTone)
                          : CodeTheme::derived(QColor::fromRgba(CodeEditorStyle::matchMark), CodeTheme::darkMarkTone));
            selections.append(selection);
        }
    }
    setExtraSelections(selections);
}

void CodeEditor::selectMatch(const FindMatch& match) {
    QTextCursor cursor(document());
    cursor.setPosition(match.start);
    cursor.setPosition(match.start + match.length, QTextCursor::KeepAnchor);
    // Unfold what hides the match.
    unfoldAt(*document(), cursor.blockNumber());
    // Follows the unfolding, as a hidden block takes no room and could not be centred on.
    setTextCursor(cursor);
    centerCursor();
    viewChanged();
}

void CodeEditor::applyTheme() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, CodeTheme::background());
    // The margins (right padding, under the find panel) share the text's background.
    palette.setColor(QPalette::Window, CodeTheme::background());
    palette.setColor(QPalette::Text, CodeTheme::text());
    palette.setColor(QPalette::Highlight,
                     CodeTheme::derived(QColor::fromRgba(CodeEditorStyle::selection), CodeTheme::darkMarkTone));
    // The same colour as unselected text, so a selection changes only the background.
    palette.setColor(QPalette::HighlightedText, CodeTheme::text());
    setPalette(palette);
    viewport()->setPalette(palette);
    if (gutter_) gutter_->update();
}

void CodeEditor::contextMenuEvent(QContextMenuEvent* event) {
    // The base class is not called, so Qt's own menu does not appear; the receiver of the signal
    // shows one at this global position.
    emit contextMenuRequested(event->globalPos());
    event->accept();
}

void CodeEditor::keyPressEvent(QKeyEvent* event) {
    // Escape closes an open search and goes no further; with the search closed it reaches the base
    // class as usual.
    if (event->key() == Qt::Key_Escape && find_->isOpen()) {
        find_->close();
        return;
    }
    // Through our history, which also switches documents.
    if (!isReadOnly() && (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo))) {
        event->matches(QKeySequence::Undo) ? undo() : redo();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// The plain-text edit's own paint walks every block from the first shown
// one until the shown lines fill the view, and asks each, hidden ones too,
// for its layout: a fold over most of a long text would make a layout for
// every line it hides. This paint is the same but skips each folded run in
// one look-up.
void CodeEditor::paintEvent(QPaintEvent* event) {
    // Colours go only into shown blocks; a view change that came by another
    // way than `viewChanged` (a fold opened from outside) gets them here.
    if (!inViewChange_) {
        const auto [first, last] = visibleBlocks();
        highlighter_->highlightVisible(first, last);
    }
    QPainter painter(viewport());
    QPointF offset = contentOffset();
    QRect exposed = event->rect();
    const QRect viewRect = viewport()->rect();
    const qreal maximumWidth = document()->documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    // The right margin stays clear of full-width selections.
    const int maxX = static_cast<int>(offset.x() + std::max<qreal>(viewRect.width(), maximumWidth) -
                                      document()->documentMargin() + cursorWidth());
    exposed.setRight(std::min(exposed.right(), maxX));
    painter.setClipRect(exposed);
    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());
    const bool showsCursor = !isReadOnly() || (textInteractionFlags() & Qt::TextSelectableByKeyboard);
    for (QTextBlock block = shownFrom(firstVisibleBlock()); block.isValid(); block = shownFrom(block.next())) {
        const QRectF rect = blockBoundingRect(block).translated(offset);
        QTextLayout* layout = block.layout();
        // A block outside the exposed area is not drawn, but its height is still added to the
        // offset below, or the following lines would move up.
        if (rect.bottom() >= exposed.top() && rect.top() <= exposed.bottom()) {
            const int position = block.position();
            const int length = block.length();
            QList<QTextLayout::FormatRange> selections;
            for (const auto& range : context.selections) {
                // Positions are made relative to the block. For a block at 100 with length 20, a
                // selection from 110 to 150 gives start 10 and end 50; the layout draws only the
                // part it holds. A selection ending at 100 gives end 0 and is left out.
                const int start = range.cursor.selectionStart() - position;
                const int end = range.cursor.selectionEnd() - position;
                if (start < length && end > 0 && end > start) {
                    selections.append({start, end - start, range.format});
                } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                           block.contains(range.cursor.position())) {
                    const QTextLine line = layout->lineForTextPosition(range.cursor.position() - position);
                    // On the block's last line one more is added to take in the separator, so the
                    // format reaches the full width: "abc" has block length 4 and line length 3,
                    // which gives 4.
                    const int lineLength = line.textLength() + (line.textStart() + line.textLength() == length - 1);
                    selections.append({line.textStart(), lineLength, range.format});
                }
            }
            layout->draw(&painter, offset, selections, exposed);
            // The length includes the separator, so a cursor at the end of the line still belongs
            // to this block and not to the next.
            if (showsCursor && context.cursorPosition >= position && context.cursorPosition < position + length)
                layout->drawCursor(&painter, offset, context.cursorPosition - position, cursorWidth());
        }
        offset.ry() += rect.height();
        if (offset.y() > viewRect.height()) break;
    }
}

void CodeEditor::paintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), CodeTheme::background());
    painter.setFont(font());
    painter.setRenderHint(QPainter::Antialiasing);
    const int currentBlock = textCursor().blockNumber();
    // gutterWidth adds the padding twice, so the widest number keeps the same space on its left as
    // here on its right.
    const int numberRight = gutter_->width() - CodeEditorStyle::foldIndicatorWidth - CodeEditorStyle::gutterNumberPadding;
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    // Folded runs take no room and are never laid out.
    for (block = shownFrom(block); block.isValid() && top <= event->rect().bottom(); block = shownFrom(block.next())) {
        const qreal height = blockBoundingRect(block).height();
        if (top + height >= event->rect().top()) {
            const int line = qRound(top);
            const int lineHeight = fontMetrics().height();
            painter.setPen(block.blockNumber() == currentBlock ? gutterColor(CodeEditorStyle::gutterCurrent)
                                                               : gutterColor(CodeEditorStyle::gutterText));
            // Block numbers start at 0, line numbers at 1. Hidden blocks keep their numbers, so
            // the count jumps after a folded run.
            painter.drawText(QRect(0, line, numberRight, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
            if (language_ && isFoldStart(*document(), block.blockNumber(), *language_)) {
                // A chevron: down when open, right when folded.
                const QPointF centre(gutter_->width() - CodeEditorStyle::foldIndicatorWidth / 2.0,
                                     line + lineHeight / 2.0);
                // With a line height of 18, r is 3: the open chevron is 6 wide and 3 high, the
                // folded one 3 wide and 6 high.
                const qreal r = lineHeight / 6.0;
                QPainterPath path;
                if (isFolded(*document(), block.blockNumber())) {
                    path.moveTo(centre + QPointF(-r / 2, -r));
                    path.lineTo(centre + QPointF(r / 2, 0));
                    path.lineTo(centre + QPointF(-r / 2, r));
                } else {
                    path.moveTo(centre + QPointF(-r, -r / 2));
                    path.lineTo(centre + QPointF(0, r / 2));
                    path.lineTo(centre + QPointF(r, -r / 2));
                }
                painter.setPen(QPen(gutterColor(CodeEditorStyle::gutterText), 1.5, Qt::SolidLine, Qt::RoundCap,
                                    Qt::RoundJoin));
                painter.drawPath(path);
            }
        }
        top += height;
    }
}

void CodeEditor::gutterClicked(QPoint position) {
    // Only the strip at the right edge, where the chevrons are drawn, reacts; clicks on the
    // numbers do nothing.
    if (!language_ || position.x() < gutter_->width() - CodeEditorStyle::foldIndicatorWidth) return;
    QTextBlock block = firstVisibleBlock();
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    for (block = shownFrom(block); block.isValid(); block = shownFrom(block.next())) {
        const qreal height = blockBoundingRect(block).height();
        if (position.y() >= top && position.y() < top + height) {
            // Folding changes which blocks are in view, so the newly shown ones need their colours
            // and marks as well as a repaint.
            if (toggleFold(*document(), block.blockNumber(), *language_)) {
                viewport()->update();
                gutter_->update();
                viewChanged();
            }
            return;
        }
        top += height;
        if (top > gutter_->height()) return;
    }
}

CodeGutter::CodeGutter(CodeEditor* editor) : QWidget(editor), editor_(editor) { setCursor(Qt::ArrowCursor); }

QSize CodeGutter::sizeHint() const { return {editor_->gutterWidth(), 0}; }

// Painting and clicks go to the editor because the block geometry they need is protected in
// QPlainTextEdit.
void CodeGutter::paintEvent(QPaintEvent* event) { editor_->paintGutter(event); }

void CodeGutter::mousePressEvent(QMouseEvent* event) { editor_->gutterClicked(event->position().toPoint()); }

}  // namespace tessarin
