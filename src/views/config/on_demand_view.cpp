/*
 * Edits the list of excluded SSIDs, shown as reorderable rows under a header. The names and the
 * set of selected names live in the state container; the view keeps copies in names_ and
 * selection_, which its two watchers fill before they call refresh. The handlers write to the
 * container and not to the copies, so a change comes back through the watchers and redraws the
 * view. The selection decides what the header offers: adding when it is empty, otherwise deleting
 * and selecting all.
 */
#include "views/config/on_demand_view.h"

#include "common/utils.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/scaffold.h"
#include "widgets/dialog_field.h"
#include "providers/runtime/families.h"
#include "providers/settings/settings_holders.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_rows.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/scopes.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tessarin {
namespace {

constexpr int kOnDemandSide = 16;
constexpr int kHeaderGap = 12;
constexpr int kEmptySpace = 48;
constexpr int kIconGap = 2;
constexpr int kTrailingGap = 8;
constexpr int kTitleLines = 2;
const QString kSsidLabel = QStringLiteral("SSID");

auto selectionOf(const std::string& key) {
    return itemsProvider<std::string>(key);
}

// A single row is both first and last, so that case is tested first. With three rows the results
// are start, middle, end.
ItemPosition positionOf(int index, int count) {
    if (count == 1) return ItemPosition::startAndEnd;
    if (index == count - 1) return ItemPosition::end;
    return index == 0 ? ItemPosition::start : ItemPosition::middle;
}

}  // namespace

// Limits the encoded size, not the number of characters. With a limit of 32, adding "é" (two
// bytes) to 31 ASCII letters makes 33 bytes, so the "é" is dropped again. Removing text emits
// contentsChange once more; the shared clamping flag makes that nested call return at once.
void limitToUtf8Bytes(QPlainTextEdit* editor, int maxBytes) {
    auto clamping = std::make_shared<bool>(false);
    QObject::connect(editor->document(), &QTextDocument::contentsChange, editor,
                     [editor, maxBytes, clamping](int position, int, int added) {
                         if (*clamping || editor->toPlainText().toUtf8().size() <= maxBytes) return;
                         // Drop whole characters from the end of what was just put in
                         // until the bytes fit.
                         *clamping = true;
                         QTextCursor cursor(editor->document());
                         // characterCount includes the closing paragraph separator, so the last
                         // valid cursor position is one less. Without the min, setPosition could
                         // be given a position outside the document.
                         int end = std::min(position + added, editor->document()->characterCount() - 1);
                         while (end > position && editor->toPlainText().toUtf8().size() > maxBytes) {
                             cursor.setPosition(end);
                             cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
                             // Keeps the selection from reaching back over text that was there
                             // before this change.
                             if (cursor.selectionStart() < position)
                                 cursor.setPosition(position, QTextCursor::KeepAnchor);
                             // Read before the removal, because removeSelectedText collapses the
                             // selection.
                             end = cursor.selectionStart();
                             cursor.removeSelectedText();
                         }
                         *clamping = false;
                     });
}

// Only the blank test trims; the duplicate test compares the text as typed, so "Home" and "Home "
// count as different names. When adding, editing is empty and equals no string, so every existing
// name is refused. When editing "Home", typing "Home" again is accepted.
std::optional<QString> ssidError(const QString& text, const std::vector<std::string>& list,
                                 const std::optional<std::string>& editing) {
    const auto& l = currentAppLocalizations();
    if (text.trimmed().isEmpty()) return l.emptyTip(kSsidLabel).trimmed();
    const std::string name = text.toStdString();
    if (std::find(list.begin(), list.end(), name) != list.end() && name != editing)
        return l.existsTip(kSsidLabel).trimmed();
    return std::nullopt;
}

OnDemandView::OnDemandView(StateContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), selectionKey_(utils::id()) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kHeaderGap);
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    list_ = new ReorderableList([this](int index) { return buildItem(index); },
                                ReorderableList::Options{.padding = QMargins(0, 0, 0, kEmptySpace)});
    connect(list_, &ReorderableList::reordered, this, &OnDemandView::handleReorder);
    stack_->addWidget(list_);
    column_->addSpacing(0);
    column_->addWidget(body, 1);

    container_.watch(this, excludeSSIDsProvider, [this](const std::vector<std::string>& names) {
        names_ = names;
        refresh();
    });
    container_.watch(this, selectionOf(selectionKey_), [this](const std::set<std::string>& selection) {
        selection_ = selection;
        refresh();
    });
}

// The NullStatus sits inside a padded holder, and the holder is the page in the stack, hence the
// comparison with its parent.
NullStatus* OnDemandView::emptyState() const {
    return empty_ && stack_->currentWidget() == empty_->parentWidget() ? empty_ : nullptr;
}

// buildItem wraps the item in an inset widget for the side margins, so the item has to be looked
// up among the inset's children.
SelectedDecorationListItem* OnDemandView::row(int index) const {
    QWidget* inset = list_->rowAt(index);
    return inset ? inset->findChild<SelectedDecorationListItem*>() : nullptr;
}

// names_ and selection_ must be up to date before this runs, because buildItem reads both when the
// list asks for rows.
void OnDemandView::refresh() {
    rebuildHeader();
    list_->setCount(int(names_.size()));
    if (names_.empty()) {
        // Created the first time the list is empty, then kept in the stack and reused.
        if (!empty_) {
            auto* holder = new QWidget;
            auto* box = new QVBoxLayout(holder);
            box->setContentsMargins(0, kEmptySpace, 0, kEmptySpace);
            empty_ = new NullStatus(currentAppLocalizations().ssidsEmpty(), dataEmptyIllustration());
            box->addWidget(empty_);
            stack_->addWidget(holder);
        }
        stack_->setCurrentWidget(empty_->parentWidget());
    } else {
        stack_->setCurrentWidget(list_);
    }
}

// Makes a new header with new buttons each time, so delete_ and main_ point into the latest
// header; delete_ is null while nothing is selected.
void OnDemandView::rebuildHeader() {
    const auto& l = currentAppLocalizations();
    const bool selecting = !selection_.empty();
    QList<QWidget*> actions;
    actions << new ActionGap(kTrailingGap);
    delete_ = nullptr;
    if (selecting) {
        delete_ = new CommonIconButton(IconButtonRole::filledTonal, QStringLiteral("delete"));
        connect(delete_, &QAbstractButton::clicked, this, &OnDemandView::handleDelete);
        actions << new CommonMinIconButtonTheme(delete_);
    }
    actions << new ActionGap(kIconGap);
    main_ = new CommonButton(selecting ? ButtonRole::filled : ButtonRole::tonal, selecting ? l.selectAll() : l.add());
    if (selecting) connect(main_, &QAbstractButton::clicked, this, &OnDemandView::handleSelectAll);
    else connect(main_, &QAbstractButton::clicked, this, [this] { handleAddOrUpdate(); });
    actions << new CommonMinFilledButtonTheme(main_);
    auto* header = new ListHeader(l.excludeSsids(), l.excludeSsidsDesc(), actions, QMarginsF(kOnDemandSide, 0, kOnDemandSide, 0));
    if (header_) {
        // replaceWidget returns the old layout item, which the caller owns, but leaves the old
        // widget alive. That widget is hidden now and deleted later, because a rebuild can be
        // started by a click on one of its own buttons.
        delete column_->replaceWidget(header_, header);
        header_->hide();
        header_->deleteLater();
    } else {
        column_->insertWidget(0, header);
    }
    header_ = header;
}

// The callbacks capture the name and not the index, so they still mean the same SSID after a
// reorder.
QWidget* OnDemandView::buildItem(int index) {
    const std::string name = names_[std::size_t(index)];
    SelectedDecorationListItem::Options options;
    options.selected = selection_.count(name) > 0;
    options.selecting = !selection_.empty();
    options.onSelected = [this, name] { toggle(name); };
    options.onPressed = [this, name] { handleAddOrUpdate(name); };
    auto* title = new TooltipText(QString::fromStdString(name), currentTheme().text.bodyLarge, kTitleLines);
    auto* item = new SelectedDecorationListItem(title, std::move(options));
    ItemPositionProvider::place(item, positionOf(index, int(names_.size())));
    auto* inset = new QWidget;
    auto* box = new QVBoxLayout(inset);
    box->setContentsMargins(kOnDemandSide, 0, kOnDemandSide, 0);
    box->addWidget(item);
    return inset;
}

void OnDemandView::setSelection(std::set<std::string> selection) {
    container_.holder(selectionOf(selectionKey_)).setState(std::move(selection));
}

// erase returns the number of names removed; zero means the name wasn't selected and is to be
// added.
void OnDemandView::toggle(const std::string& name) {
    std::set<std::string> next = selection_;
    if (!next.erase(name)) next.insert(name);
    setSelection(std::move(next));
}

void OnDemandView::handleAddOrUpdate(const std::optional<std::string>& name) {
    const auto& l = currentAppLocalizations();
    // A copy, since the validator is used while the dialog is open, after this method has
    // returned.
    const std::vector<std::string> current = names_;
    InputDialogOptions options;
    options.title = name ? l.editSsid() : l.addSsid();
    options.value = name ? QString::fromStdString(*name) : QString();
    options.validator = [current, name](const QString& text) { return ssidError(text, current, name); };
    // The counter shows the room left in the name's 32 bytes.
    options.maxLength = kSsidMaxBytes;
    options.counterLength = [](const QString& text) { return int(text.toUtf8().size()); };
    QPointer<OnDemandView> self(this);
    auto* dialog = new InputDialog(std::move(options));
    limitToUtf8Bytes(dialog->field()->editor(), kSsidMaxBytes);
    showCommonDialog<QString>(this, dialog)
        .then(QCoreApplication::instance(), [self, name](const std::optional<QString>& text) {
            if (!self || !text) return;
            const std::string next = text->toStdString();
            // Confirming an unchanged name stops here; otherwise the entry would move to the end
            // of the list.
            if (name && next == *name) return;
            // Drops the old name when editing, keeps the first of any repeated entries and appends
            // the new name. Renaming B to D in A, B, C therefore gives A, C, D.
            self->container_.holder(excludeSSIDsProvider).update([&](const std::vector<std::string>& list) {
                std::vector<std::string> out;
                for (const auto& item : list) {
                    if (name && item == *name) continue;
                    if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
                }
                out.push_back(next);
                return out;
            });
        });
}

void OnDemandView::handleReorder(int from, int to) {
    if (from < 0 || from >= int(names_.size()) || to < 0 || to >= int(names_.size()) || from == to) return;
    std::vector<std::string> next = names_;
    const std::string moved = next[std::size_t(from)];
    // The target index counts positions after the removal. Moving 0 to 2 in A, B, C leaves B, C
    // and inserts at 2, giving B, C, A; the range check above keeps the insert position within the
    // shortened list.
    next.erase(next.begin() + from);
    next.insert(next.begin() + to, moved);
    container_.holder(excludeSSIDsProvider).update([&](const std::vector<std::string>&) { return next; });
}

void OnDemandView::handleSelectAll() {
    const std::set<std::string> all(names_.begin(), names_.end());
    // Tests whether every listed name is already selected; if so, the button clears the selection.
    // std::includes needs sorted ranges, which std::set provides.
    const bool every = std::includes(selection_.begin(), selection_.end(), all.begin(), all.end());
    setSelection(every ? std::set<std::string>{} : all);
}

void OnDemandView::handleDelete() {
    // Works on a copy of the selection, so the filter below doesn't depend on selection_ staying
    // the same during the update.
    const std::set<std::string> selected = selection_;
    container_.holder(excludeSSIDsProvider).update([&](const std::vector<std::string>& list) {
        std::vector<std::string> out;
        for (const auto& item : list)
            if (!selected.count(item)) out.push_back(item);
        return out;
    });
    // Clears the selection last, which takes the header back to its add button.
    setSelection({});
}

QWidget* buildOnDemandPage(StateContainer& container) {
    ScaffoldOptions options;
    options.title = currentAppLocalizations().onDemand();
    return new CommonScaffold(new OnDemandView(container), std::move(options));
}

}  // namespace tessarin
