/*
 * Keeps a list of rule rows in step with two watched sources: the rules of a RuleListSource and a
 * selection of ids held in the state container under this list's own key. User actions do not
 * write to rules_, ids_ or selection_. They change the holder or the container, and the watches
 * copy the result back, rebuild the rows and emit a signal. Answers from dialogs come later, when
 * the editor may be gone, so their continuations hold a QPointer and test it before use.
 */
#include "features/overwrite/rule_list_editor.h"

#include "common/error_sink.h"
#include "common/utils.h"
#include "enum/enums.h"
#include "features/overwrite/add_or_edit_rule_dialog.h"
#include "l10n/l10n.h"
#include "providers/global_state.h"
#include "providers/runtime/families.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/reorderable_list.h"
#include "widgets/scopes.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {
namespace {

constexpr int kIconActionGap = 2;
constexpr int kTrailingActionGap = 8;

// The watch and setSelection() must both go through this with the same key, or changes would not
// come back to the editor.
auto selectionOf(const std::string& key) {
    return itemsProvider<std::int64_t>(key);
}

}  // namespace

RuleListEditor::RuleListEditor(StateContainer& container, RuleListSource source, RuleListOptions options,
                               QWidget* parent)
    : QWidget(parent), container_(container), source_(std::move(source)), options_(std::move(options)),
      key_(utils::id()) {
    ReorderableList::Options listOptions;
    listOptions.padding = options_.padding;
    listOptions.scheduler = options_.scheduler;
    listOptions.clock = options_.clock;
    listOptions.shrinkWrap = options_.shrinkWrap;
    list_ = new ReorderableList([this](int index) { return buildRow(index); }, listOptions);
    connect(list_, &ReorderableList::reordered, this, &RuleListEditor::move);
    // While a row is lifted the others close ranks around its gap.
    connect(list_, &ReorderableList::dragChanged, this, &RuleListEditor::placePositions);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    // Rows read the theme's colours while they are built, so a new theme needs new rows.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &RuleListEditor::rebuildRows);

    // Started after list_ exists, because the source calls back at once and rebuildRows() uses the
    // list.
    source_.watch(this, [this](const std::vector<Rule>& rules) {
        // An equal list is dropped without a rebuild or a signal. This includes a first callback
        // with no rules, as rules_ starts empty.
        if (rules == rules_) return;
        rules_ = rules;
        ids_.clear();
        // ids_ runs parallel to rules_: the same index means the same rule in both.
        for (const Rule& rule : rules_) ids_.push_back(rule.id);
        rebuildRows();
        emit rulesChanged();
    });
    container_.watch(this, selectionOf(key_), [this](const Selection& selection) {
        if (selection == selection_) return;
        selection_ = selection;
        rebuildRows();
        emit selectionChanged();
    });
}

RuleItem* RuleListEditor::item(int index) const {
    return qobject_cast<RuleItem*>(list_->rowAt(index));
}

void RuleListEditor::rebuildRows() {
    // The count is set even when it has not changed, as after a new selection; the call serves to
    // have the rows built again through buildRow().
    list_->setCount(int(rules_.size()));
}

QWidget* RuleListEditor::buildRow(int index) {
    const Rule& rule = rules_[std::size_t(index)];
    RuleItem::Options options;
    options.rule = rule;
    options.isSelected = selection_.contains(rule.id);
    // One selected id is enough to put all rows into selecting mode.
    options.isEditing = !selection_.empty();
    options.allowMatchTarget = options_.allowMatchTarget;
    options.onCheckInvalid = options_.onCheckInvalid;
    // The handler keeps the id, not the index or the reference, since both can go stale once
    // rules_ is replaced.
    const std::int64_t id = rule.id;
    options.onSelected = [this, id] { toggle(id); };
    options.onEdit = [this](const Rule& edited) { addOrUpdate(edited); };
    auto* row = new RuleItem(std::move(options));
    ItemPositionProvider::place(row, calculateVisualPosition(std::size_t(index), ids_, std::set<std::int64_t>{}));
    return row;
}

// Places the rows as if the lifted one were absent. With ids 7, 8, 9 and dragged 1, id 8 is hidden
// and rows 0 and 2 are placed anew. An index outside the list hides nothing, which restores the
// full order.
void RuleListEditor::placePositions(int dragged) {
    std::set<std::int64_t> hidden;
    if (dragged >= 0 && dragged < int(ids_.size())) hidden.insert(ids_[std::size_t(dragged)]);
    // Bounded by both counts, so neither the rows nor ids_ are read past their end if they differ.
    for (int i = 0; i < list_->count() && i < int(ids_.size()); ++i) {
        if (i == dragged) continue;
        ItemPositionProvider::place(list_->rowAt(i), calculateVisualPosition(std::size_t(i), ids_, hidden));
    }
}

QList<QWidget*> RuleListEditor::makeActions(bool trailingGap) {
    const auto& l = currentAppLocalizations();
    const bool selecting = !selection_.empty();
    QList<QWidget*> actions;
    // Cleared first, so deleteButton() does not go on returning a button from an earlier call when
    // nothing is selected now.
    delete_ = nullptr;
    if (selecting) {
        delete_ = new CommonIconButton(IconButtonRole::filledTonal, QStringLiteral("delete"));
        connect(delete_, &QAbstractButton::clicked, this, &RuleListEditor::requestDelete);
        actions << new CommonMinIconButtonTheme(delete_) << new ActionGap(kIconActionGap);
    }
    main_ = new CommonButton(selecting ? ButtonRole::filled : ButtonRole::tonal, selecting ? l.selectAll() : l.add());
    if (selecting) connect(main_, &QAbstractButton::clicked, this, &RuleListEditor::selectAll);
    else connect(main_, &QAbstractButton::clicked, this, [this] { addOrUpdate(); });
    actions << new CommonMinFilledButtonTheme(main_);
    if (trailingGap) actions << new ActionGap(kTrailingActionGap);
    return actions;
}

void RuleListEditor::addOrUpdate(std::optional<Rule> rule) {
    // A custom editor takes over completely, and storing its result is then its own task.
    if (options_.openEditor) {
        options_.openEditor(std::move(rule));
        return;
    }
    QPointer<RuleListEditor> self(this);
    showAddOrEditRuleDialog(this, std::move(rule))
        .then(QCoreApplication::instance(), [self](std::optional<Rule> result) {
            // An absent result leaves the list as it was.
            if (!self || !result) return;
            guarded("RuleListEditor.put", [&] { self->source_.holder().put(*result); });
        });
}

void RuleListEditor::setSelection(Selection selection) {
    // The watch hands the new selection back and redraws.
    container_.holder(selectionOf(key_)).update([&](const Selection&) { return std::move(selection); });
}

void RuleListEditor::toggle(std::int64_t id) {
    Selection next = selection_;
    // erase() returns the number removed, so one call both tests and removes. From {3, 5},
    // toggling 5 gives {3} and toggling 7 gives {3, 5, 7}.
    if (!next.erase(id)) next.insert(id);
    setSelection(std::move(next));
}

void RuleListEditor::selectAll() {
    Selection all;
    for (const Rule& rule : source_.holder().list()) all.insert(rule.id);
    // std::includes needs sorted ranges, which std::set provides. With rules 1 and 2, a selection
    // of {1} becomes {1, 2}, and a second call clears it.
    const bool holdsAll = std::includes(selection_.begin(), selection_.end(), all.begin(), all.end());
    setSelection(holdsAll ? Selection{} : std::move(all));
}

void RuleListEditor::requestDelete() {
    const auto& l = currentAppLocalizations();
    QPointer<RuleListEditor> self(this);
    globalState()
        .showMessage(l.deleteMultipTip(l.rule()).toStdString(), l.tip().toStdString())
        .then(QCoreApplication::instance(), [self](QFuture<std::optional<bool>> done) {
            guarded("RuleListEditor.delete", [&] {
                // result() rethrows a failure inside guarded(). Both false and an absent answer
                // differ from true and stop here.
                if (done.result() != true || !self) return;
                // The selection is read when the answer arrives, not when the question was asked,
                // and must be cleared only after this call has used it.
                self->source_.holder().delAll(self->selection_);
                self->clearSelection();
            });
        });
}

void RuleListEditor::clearSelection() {
    setSelection({});
}

bool RuleListEditor::backClearsSelection() {
    if (selection_.empty()) return false;
    clearSelection();
    return true;
}

void RuleListEditor::move(int from, int to) {
    // The holder counts the new index before the row is taken out.
    guarded("RuleListEditor.order", [&] { source_.holder().order(from, from < to ? to + 1 : to); });
}

}  // namespace tessarin
