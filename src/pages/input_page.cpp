/*
 * Drives an editable page of rows in two forms, one of plain values and one of key-value pairs.
 * The model holds the rows, while the selection lives in a provider keyed by the page's id and
 * comes back through a watch. A handler changes the model or writes the selection; refresh then
 * recounts the rows, picks the list or the empty state and rebuilds the buttons. Back first clears
 * a selection, and otherwise pops the page with its rows as the result.
 */
#include "pages/input_page.h"

#include "common/utils.h"
#include "l10n/l10n.h"
#include "models/view_items.h"
#include "pages/scaffold.h"
#include "providers/runtime/families.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/input_dialog.h"
#include "widgets/list_rows.h"
#include "widgets/list_tile.h"
#include "widgets/message_dialog.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/pop_scope.h"
#include "widgets/reorderable_list.h"
#include "widgets/scopes.h"

#include <QCoreApplication>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr int kIconActionGap = 2;
constexpr int kTrailingActionGap = 8;

// Keyed by the page's id, so pages open at the same time keep separate selections.
auto selectionOf(const std::string& pageId) {
    return itemsProvider<InputRowId>(pageId);
}

ItemPosition positionOf(int index, int count) {
    // The single row must be tested first, since index 0 is then also the last. With 3 rows the
    // answers are start, middle and end.
    if (count == 1) return ItemPosition::startAndEnd;
    if (index == count - 1) return ItemPosition::end;
    return index == 0 ? ItemPosition::start : ItemPosition::middle;
}

// A text of blanks is as empty as no text, for pages that trim.
std::optional<std::string> notBlank(const std::string& typed, bool isKey) {
    // The result is an error message, so nullopt means the text passes. Two blanks give the tip,
    // while a letter between blanks passes.
    if (!QString::fromStdString(typed).trimmed().isEmpty()) return std::nullopt;
    const auto& l10n = currentAppLocalizations();
    return l10n.emptyTip(isKey ? l10n.key() : l10n.value()).toStdString();
}

// The dialog's check of the identifying text, as the form's validator. The
// page may be gone while a dialog it opened is still closing.
template <typename Page>
Callback<std::optional<std::string>(const std::string&)> uniqueness(QPointer<Page> page,
                                                                    std::optional<InputRowId> editing,
                                                                    bool trim = false) {
    // The map's identifying text is its key, the list's its value.
    constexpr bool isKey = std::is_same_v<Page, MapInputPage>;
    return [page, editing, trim](const std::string& typed) -> std::optional<std::string> {
        // A closed page has no model left to ask, so the text passes here; the code that receives
        // the dialog's answer then drops it.
        if (!page) return std::nullopt;
        const QString text = trim ? QString::fromStdString(typed).trimmed() : QString::fromStdString(typed);
        // Catches text made of blanks alone. A truly empty text goes on to the model's check
        // below.
        if (trim && text.isEmpty() && !typed.empty()) return notBlank(typed, isKey);
        const auto error = page->model().uniquenessError(text, editing, currentAppLocalizations());
        return error ? std::optional<std::string>(error->toStdString()) : std::nullopt;
    };
}

}  // namespace

// --- InputPage ----------------------------------------------------------------------------

InputPage::InputPage(StateContainer& container, const QString& title, InputPageClocks clocks, QWidget* parent)
    : QWidget(parent), container_(container), title_(title), clocks_(clocks), pageId_(utils::id()) {}

InputPage::~InputPage() = default;

// Called from the derived constructors, not from this class's own: the virtual row functions do
// not reach a derived class while its base is being built. The derived options must be set by then
// too, because the row titles read their builders.
void InputPage::start() {
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    list_ = new ReorderableList([this](int index) { return buildRow(index); },
                                ReorderableList::Options{.scheduler = clocks_.scheduler, .clock = clocks_.clock});
    // The list reports the final position, so the move needs no adjustment.
    connect(list_, &ReorderableList::reordered, this, [this](int from, int to) {
        moveRow(from, to);
        // A move does not touch the selection, so the watch stays silent and the redraw is asked
        // for here. It also asks changed() again, which decides on the reset button.
        refresh();
    });
    stack_->addWidget(list_);

    ScaffoldOptions options;
    options.title = title_;
    scaffold_ = new CommonScaffold(body, std::move(options), nullptr, clocks_.clock);
    auto* scope = new CommonPopScope(scaffold_, [this](QWidget*) { return handleBack(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);

    // Must be set before the watch, whose first call comes at once: refresh returns early without
    // it and the page would stay undrawn. The list, the stack and the scaffold must exist by now
    // as well, since refresh uses all three.
    started_ = true;
    // Called at once with the (empty) selection, which draws the page.
    container_.watch(this, selectionOf(pageId_), [this](const InputSelection& selection) {
        selection_ = selection;
        refresh();
    });
}

NullStatus* InputPage::emptyState() const {
    // The empty state is kept once built, so the pointer alone does not tell whether it shows; the
    // stack's current widget does.
    return stack_ && empty_ && stack_->currentWidget() == empty_ ? empty_ : nullptr;
}

SelectedDecorationListItem* InputPage::row(int index) const {
    return list_ ? qobject_cast<SelectedDecorationListItem*>(list_->rowAt(index)) : nullptr;
}

void InputPage::refresh() {
    if (!started_) return;
    const int count = rowCount();
    list_->setCount(count);
    if (count == 0) {
        // Built the first time the page has no rows, then reused each time it empties again.
        if (!empty_) {
            empty_ = new NullStatus(currentAppLocalizations().noData(), dataEmptyIllustration());
            stack_->addWidget(empty_);
        }
        stack_->setCurrentWidget(empty_);
    } else {
        stack_->setCurrentWidget(list_);
    }
    rebuildActions();
}

// Picks one of three sets: delete and select all with a selection, reset and add with changes but
// no selection, and add alone otherwise. A selection therefore hides the reset button even when
// there are changes.
void InputPage::rebuildActions() {
    const auto& l10n = currentAppLocalizations();
    const bool selecting = !selection_.empty();
    QList<QWidget*> actions;
    // Both are cleared first, so each is non-null only when this call has made its button.
    delete_ = nullptr;
    reset_ = nullptr;
    if (selecting) {
        delete_ = new CommonIconButton(IconButtonRole::filledTonal, QStringLiteral("delete"));
        connect(delete_, &QAbstractButton::clicked, this, &InputPage::deleteSelected);
        actions << new CommonMinIconButtonTheme(delete_) << new ActionGap(kIconActionGap);
    } else if (changed()) {
        reset_ = new CommonIconButton(IconButtonRole::filledTonal, QStringLiteral("replay"));
        connect(reset_, &QAbstractButton::clicked, this, &InputPage::requestReset);
        actions << new CommonMinIconButtonTheme(reset_) << new ActionGap(kIconActionGap);
    }
    main_ = new CommonButton(selecting ? ButtonRole::filled : ButtonRole::tonal,
                             selecting ? l10n.selectAll() : l10n.add());
    // The button is new on every call, so it carries one handler. A button kept between calls
    // would gather a further connection at each redraw.
    connect(main_, &QAbstractButton::clicked, this, selecting ? &InputPage::selectAll : &InputPage::add);
    actions << new CommonMinFilledButtonTheme(main_) << new ActionGap(kTrailingActionGap);
    scaffold_->setActions(actions);
}

QWidget* InputPage::buildRow(int index) {
    const InputRowId id = rowIdAt(index);
    SelectedDecorationListItem::Options options;
    options.selected = selection_.count(id) > 0;
    options.selecting = !selection_.empty();
    options.subtitle = rowSubtitle(index);
    // The handlers keep the row's id, not its index: after a move or a delete the same index can
    // belong to another row.
    options.onSelected = [this, id] { toggle(id); };
    options.onPressed = [this, id] { edit(id); };
    auto* item = new SelectedDecorationListItem(rowTitle(index), std::move(options));
    ItemPositionProvider::place(item, positionOf(index, rowCount()));
    return item;
}

void InputPage::setSelection(InputSelection selection) {
    // The watch above hands the new selection back and redraws.
    container_.holder(selectionOf(pageId_)).update([&](const InputSelection&) { return std::move(selection); });
}

void InputPage::toggle(InputRowId id) {
    InputSelection next = selection_;
    // erase returns how many entries it removed, so 0 means the row was not selected and gets
    // added. With rows a and b selected, toggling a leaves b, and toggling c gives a, b and c. The
    // work is done on a copy because selection_ itself changes only through the watch.
    if (!next.erase(id)) next.insert(id);
    setSelection(std::move(next));
}

void InputPage::selectAll() {
    setSelection(allOrNone(selection_));
}

void InputPage::deleteSelected() {
    if (selection_.empty()) return;
    // The rows go first: clearing the selection is what brings the redraw, and that redraw has to
    // count the rows that are left.
    removeRows(selection_);
    setSelection({});
}

void InputPage::requestReset() {
    // The continuation runs in the application's context, which outlives the page, so the answer
    // may arrive after the page has closed. The guarded pointer tells whether there is still a
    // page to reset.
    QPointer<InputPage> self(this);
    showMessage(this, currentAppLocalizations().resetPageChangesTip())
        .then(QCoreApplication::instance(), [self](std::optional<bool> confirmed) {
            // An empty optional differs from true, so no answer counts as a refusal just like
            // false.
            if (!self || confirmed != true) return;
            self->resetRows();
            self->refresh();
        });
}

void InputPage::add() {
    openEditor(std::nullopt);
}

void InputPage::edit(InputRowId id) {
    openEditor(id);
}

// The answer is false on both paths, because the pop, if there is one, has already been made here.
// Without a navigator above the page nothing is popped.
QFuture<bool> InputPage::handleBack() {
    if (!selection_.empty()) {
        setSelection({});
    } else if (auto* navigator = Navigator::of(this)) {
        navigator->pop(result());
    }
    return QtFuture::makeReadyFuture(false);
}

// --- ListInputPage ------------------------------------------------------------------------

namespace {
std::vector<ListInputElement> listElements(const std::vector<std::string>& items) {
    std::vector<ListInputElement> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back({QString::fromStdString(item)});
    return out;
}
}  // namespace

// The base is built before options_ whatever the order written, so it reads the title and the
// items before the move empties them. start comes last, once the options are in place.
ListInputPage::ListInputPage(StateContainer& container, ListInputPageOptions options, InputPageClocks clocks,
                             QWidget* parent)
    : InputPageOf(container, options.title, listElements(options.items), clocks, parent),
      options_(std::move(options)) {
    start();
}

std::vector<std::string> ListInputPage::items() const {
    std::vector<std::string> out;
    for (const auto& row : model_.rows()) out.push_back(row.element.text.toStdString());
    return out;
}

QVariant ListInputPage::result() const {
    // The variant holds exactly a std::vector of std::string, so whoever awaits the pop must read
    // back that type.
    return QVariant::fromValue(items());
}

QWidget* ListInputPage::rowTitle(int index) const {
    const QString& text = model_.rows()[std::size_t(index)].element.text;
    if (options_.titleBuilder) return options_.titleBuilder(text.toStdString());
    return tileTitle(text);
}

void ListInputPage::openEditor(std::optional<InputRowId> editing) {
    const auto& l10n = currentAppLocalizations();
    QPointer<ListInputPage> self(this);
    form::Field field;
    field.label = l10n.value().toStdString();
    if (editing) {
        // The row is looked up by id at this moment; if it is no longer in the model the field
        // simply opens without a value.
        if (const auto index = model_.indexOf(*editing)) field.value = model_.rows()[*index].element.text.toStdString();
    }
    // One flag steers both the check and the store step, so the text tested for uniqueness is the
    // very text that is kept.
    const bool trim = options_.trim;
    field.validator = uniqueness(self, editing, trim);
    showAddDialog(this, editing ? l10n.edit() : l10n.add(), std::move(field))
        .then(QCoreApplication::instance(), [self, editing, trim](std::optional<QString> typed) {
            // Without a typed text there is nothing to store, and the page stays as it was.
            if (!self || !typed) return;
            const QString text = trim ? typed->trimmed() : *typed;
            if (editing) self->model_.edit(*editing, {text});
            else self->model_.add({text});
            // Adding or editing leaves the selection alone, so the watch does not fire and the
            // redraw has to be asked for.
            self->refresh();
        });
}

// --- MapInputPage -------------------------------------------------------------------------

namespace {
std::vector<MapInputElement> mapElements(const OrderedMap<std::string>& map) {
    std::vector<MapInputElement> out;
    out.reserve(map.size());
    for (const auto& [key, value] : map) out.push_back({QString::fromStdString(key), QString::fromStdString(value)});
    return out;
}
}  // namespace

MapInputPage::MapInputPage(StateContainer& container, MapInputPageOptions options, InputPageClocks clocks,
                           QWidget* parent)
    : InputPageOf(container, options.title, mapElements(options.map), clocks, parent), options_(std::move(options)) {
    start();
}

OrderedMap<std::string> MapInputPage::entries() const {
    OrderedMap<std::string> out;
    // Rows go in from top to bottom, so the map receives its keys in the order the page shows
    // them.
    for (const auto& row : model_.rows()) out.set(row.element.key.toStdString(), row.element.value.toStdString());
    return out;
}

QVariant MapInputPage::result() const {
    return QVariant::fromValue(entries());
}

QWidget* MapInputPage::rowTitle(int index) const {
    const MapInputElement& entry = model_.rows()[std::size_t(index)].element;
    if (options_.titleBuilder) return options_.titleBuilder(entry.key.toStdString(), entry.value.toStdString());
    return tileTitle(entry.key);
}

QWidget* MapInputPage::rowSubtitle(int index) const {
    const MapInputElement& entry = model_.rows()[std::size_t(index)].element;
    if (options_.subtitleBuilder) return options_.subtitleBuilder(entry.key.toStdString(), entry.value.toStdString());
    return tileSubtitle(entry.value);
}

// Only the key is checked for uniqueness, so several keys may share a value. The value gets a
// check of its own just when the page trims.
void MapInputPage::openEditor(std::optional<InputRowId> editing) {
    const auto& l10n = currentAppLocalizations();
    QPointer<MapInputPage> self(this);
    form::Field key;
    key.label = l10n.key().toStdString();
    form::Field value;
    value.label = l10n.value().toStdString();
    if (editing) {
        if (const auto index = model_.indexOf(*editing)) {
            key.value = model_.rows()[*index].element.key.toStdString();
            value.value = model_.rows()[*index].element.value.toStdString();
        }
    }
    const bool trim = options_.trim;
    key.validator = uniqueness(self, editing, trim);
    // Unlike the key's check, this one refuses a truly empty text itself, because nothing is left
    // after trimming in either case.
    if (trim) value.validator = [](const std::string& typed) { return notBlank(typed, false); };
    showAddKeyValueDialog(this, editing ? l10n.edit() : l10n.add(), std::move(key), std::move(value))
        .then(QCoreApplication::instance(), [self, editing, trim](std::optional<std::pair<QString, QString>> entry) {
            if (!self || !entry) return;
            // Built once for both branches, so an edit and an add store the pair trimmed in the
            // same way.
            const MapInputElement element{trim ? entry->first.trimmed() : entry->first,
                                          trim ? entry->second.trimmed() : entry->second};
            if (editing) self->model_.edit(*editing, element);
            else self->model_.add(element);
            self->refresh();
        });
}

}  // namespace tessarin
