/*
 * Edits one member list of a custom proxy group. Data comes in through watches on the container:
 * setGroup copies the edited group's flag and members, rebuildRows sizes the list, and buildRow
 * makes the rows on the list's request. Edits never touch those copies; they go through update()
 * into the group's holder and come back through the same watch. A removal takes longer: the name
 * is marked, its row plays its dismissal, the batch is scheduled, and its callback takes the
 * marked names out together. Marks still waiting when the route leaves are flushed by
 * applyPending.
 */
#include "views/profiles/overwrite/custom/group_members_editor.h"

#include "views/profiles/overwrite/custom/group_members_picker.h"
#include "views/profiles/overwrite/nested_sheet.h"

#include "common/colors.h"
#include "common/error_sink.h"
#include "common/utils.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/list_item.h"
#include "pages/sheet.h"
#include "providers/app_services.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "providers/derived/run_derived.h"
#include "providers/global_state.h"
#include "providers/runtime/view_holders.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/dismissible.h"
#include "widgets/icons.h"
#include "widgets/list_rows.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/reorderable_list.h"
#include "widgets/scopes.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tessarin {
namespace {

constexpr int kEditorGap = 8;
constexpr int kEditorEndGap = 16;
constexpr int kEditorIcon = 18;
constexpr int kHandleGlyph = 24;
constexpr int kTipGlyph = 16;

// The drag-handle icon with transparent space around it; the press and hold
// that lifts the row is the list's.
class MemberDragHandle final : public QWidget {
public:
    // The fixed side is the glyph plus the space on both sides, so a space of 8 gives 24 + 16 = 40
    // pixels, and paintEvent insets the glyph by that same space.
    explicit MemberDragHandle(int space, QWidget* parent = nullptr) : QWidget(parent), space_(space) {
        setFixedSize(kHandleGlyph + 2 * space_, kHandleGlyph + 2 * space_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        MaterialIcons::paint(painter, QRectF(space_, space_, kHandleGlyph, kHandleGlyph), QStringLiteral("drag_indicator"),
                             palette().color(QPalette::WindowText));
    }

private:
    int space_;
};

CommonIconButton* memberIconButton(const QString& icon) {
    auto* button = new CommonIconButton(IconButtonRole::filledTonal, icon);
    // The side is the 18 pixel icon plus 7 on either side, 32 in all.
    button->setFixedSize(kEditorIcon + 2 * 7, kEditorIcon + 2 * 7);
    return button;
}

void showMemberTip(const QString& text) {
    // Confirm only.
    auto asked = globalState().showMessage(text.toStdString(), currentAppLocalizations().tip().toStdString(), false);
    // The continuation takes the finished future itself rather than its value, so it also runs
    // when the dialog failed; waitForFinished then rethrows inside guarded instead of out of the
    // event loop. The answer itself is not used.
    asked.then(QCoreApplication::instance(), [](QFuture<std::optional<bool>> done) {
        guarded("GroupMembers.tip", [&] { done.waitForFinished(); });
    });
}

}  // namespace

// A nested sheet around `from` is preferred, and the plain navigator is the fallback. The page is
// handed over to this function: with neither host found it is deleted here, so callers must not
// use the pointer afterwards.
void openNestedPage(QWidget* from, QWidget* page) {
    if (NestedSheet* sheet = NestedSheet::of(from)) {
        (void)sheet->push<QVariant>(page);
        return;
    }
    Navigator* navigator = Navigator::of(from);
    if (!navigator) {
        delete page;
        return;
    }
    (void)navigator->push<QVariant>(BaseNavigator::routeFor(page, false));
}

// Leaving is detected by absence: whenever the navigator's routes change, they are searched for
// one whose page is, or contains, the watched widget. The page must already sit under its
// navigator when this is called, otherwise nothing is connected and `onLeave` never runs.
void whenRouteLeaves(QWidget* page, std::function<void()> onLeave) {
    Navigator* navigator = Navigator::of(page->parentWidget() ? page->parentWidget() : page);
    if (!navigator) return;
    auto done = std::make_shared<bool>(false);
    QPointer<QWidget> watched(page);
    // The page is the connection's context, so the connection ends with it. `done` is shared
    // because the routes may change again after the page has left.
    QObject::connect(navigator, &Navigator::routesChanged, page, [navigator, watched, done, onLeave] {
        if (*done || !watched) return;
        for (int i = 0; i < navigator->routeCount(); ++i) {
            QWidget* shown = navigator->routeAt(i)->page();
            // The page is still on a route, perhaps covered by another one, so it has not left.
            if (shown && (shown == watched || shown->isAncestorOf(watched))) return;
        }
        *done = true;
        onLeave();
    });
}

std::optional<int> sheetPageHeight(StateContainer& container, const QWidget* page, double share) {
    const auto sheet = SheetProvider::of(page);
    if (!sheet || sheet->type != SheetType::bottomSheet) return std::nullopt;
    const double height = container.read(viewSizeProvider).height;
    // Before the window has told its size there is nothing to take a share of.
    if (height <= 0) return std::nullopt;
    // Rounded to the nearest pixel: a view 801 high with a share of 0.85 gives 680.85, so 681.
    return int(std::lround(height * share));
}

// Watch callbacks may arrive while the page is still being put together. Until built_ is set they
// just store what they bring, and the rebuildRows at the end makes the rows from all of it
// together.
GroupMembersEditor::GroupMembersEditor(StateContainer& container, std::int64_t profileId, GroupMembersKind kind,
                                       GroupMembersHost host, QWidget* parent)
    : QWidget(parent), container_(container), profileId_(profileId), kind_(kind), host_(std::move(host)),
      key_(utils::id()) {
    const GroupMembersTable& table = groupMembersTable(kind_);
    const AppLocalizations& l = currentAppLocalizations();
    const Theme& theme = currentTheme();
    // Created before the list, since buildRow asks it which names are marked. Its callback gets
    // the marked names together and removes them in a single update of the group.
    removals_ = new MarkBatch(
        container_, key_, table.removeKey, kRemoveWait, container_.read(servicesProvider)->debouncerOrGlobal(),
        [this](const std::vector<std::string>& marked) {
            update([&](const ProxyGroup& g) { return withMembersRemoved(g, kind_, marked); });
        },
        this);
    connect(removals_, &MarkBatch::markedChanged, this, &GroupMembersEditor::refreshMarks);

    auto* content = new SheetColumn;
    auto* column = new QVBoxLayout(content);
    column_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topGap_ = new QWidget;
    topGap_->setFixedHeight(sheetTopPadding(this) + kEditorGap);
    column->addWidget(topGap_);

    // The switch card: the label with its tip button, and the switch.
    auto* label = new QWidget;
    auto* labelRow = new QHBoxLayout(label);
    labelRow->setContentsMargins(0, 0, 0, 0);
    labelRow->setSpacing(4);
    labelRow->addWidget(new TooltipText((l.*table.switchLabel)(), theme.onSurface(theme.text.bodyLarge)), 0);
    tip_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("info_outline"));
    tip_->setFixedSize(kTipGlyph + 8, kTipGlyph + 8);
    connect(tip_, &QAbstractButton::clicked, this, &GroupMembersEditor::handleShowTip);
    labelRow->addWidget(tip_, 0, Qt::AlignVCenter);
    labelRow->addStretch(1);
    ListItemOptions flagOptions;
    // The switch's new value is ignored: handleChangeFlag toggles the flag in the group, and
    // setGroup then gives the switch a delegate with the stored value.
    flagOptions.delegate = SwitchDelegate{false, [this](bool) { handleChangeFlag(); }};
    flagRow_ = new ListItem(label, std::move(flagOptions));
    auto* card = new CommonCard(flagRow_, CommonCardOptions{.type = CommonCardType::filled});
    auto* cardBox = new QWidget;
    auto* cardRow = new QHBoxLayout(cardBox);
    cardRow->setContentsMargins(16, 0, 16, 0);
    cardRow->addWidget(card->outermost());
    column->addWidget(cardBox);
    column->addSpacing(kEditorGap);

    add_ = new CommonButton(ButtonRole::tonal, l.add());
    connect(add_, &QAbstractButton::clicked, this, &GroupMembersEditor::handleToAdd);
    column->addWidget(new InfoHeader(Info{(l.*table.sectionTitle)(), {}}, {new CommonMinFilledButtonTheme(add_)}));

    ReorderableList::Options listOptions;
    listOptions.padding = QMargins(16, 0, 16, 0);
    listOptions.shrinkWrap = true;
    listOptions.clock = host_.clock;
    listOptions.scheduler = host_.scheduler;
    list_ = new ReorderableList([this](int index) { return buildRow(index); }, listOptions);
    connect(list_, &ReorderableList::reordered, this, &GroupMembersEditor::handleReorder);
    column->addWidget(list_);
    empty_ = new NullStatus((l.*table.emptyText)(), dataEmptyIllustration());
    column->addWidget(empty_, 1);
    column->addSpacing(kEditorEndGap);
    // This stretch has to stay the last item of the column, because rebuildRows finds it as
    // count() - 1. With the eight items added here that is index 7.
    column->addStretch(0);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content grows to the viewport's height when it is shorter, which gives the empty state
    // room to stretch into.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns the background fill on for the widget it is given.
    content->setAutoFillBackground(false);
    ScrollBehavior::apply(scroll, Qt::Vertical, {});
    scaffold_ = new AdaptiveSheetScaffold(scroll, {l.editProxy(), true, {}, {}});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    container_.watch(this, proxyGroupProvider, [this](const ProxyGroup& group) { setGroup(group); });
    // Types and cycles concern proxies alone; for providers both stay empty.
    if (kind_ == GroupMembersKind::proxies) {
        using Types = std::map<std::string, std::string>;
        // Selecting the type map keeps other changes of the config from rebuilding the rows. While
        // the config has no value the map is empty, and the rows go without a type as their
        // subtitle.
        container_.watch(this,
                         select(clashConfigProvider(profileId_),
                                [](const AsyncValue<ClashConfig>& v) {
                                    return v.value() ? v.value()->proxyTypeMap : Types{};
                                }),
                         [this](const Types& types) {
                             if (types == types_) return;
                             types_ = types;
                             // Subtitles are made in buildRow, so new types need new rows.
                             if (built_) rebuildRows();
                         });
        using Groups = std::vector<ProxyGroup>;
        // Other stored groups can close a cycle through this one, so their changes are checked
        // against the edited group. The members stay the same here, which is why refreshing the
        // validity of the existing rows is enough.
        container_.watch(this,
                         select(customOverwriteDateProvider(profileId_),
                                [](const CustomOverwriteDate& d) { return Equal<Groups>{d.proxyGroups}; }),
                         [this](const Equal<Groups>& groups) {
                             stored_ = groups.value;
                             const auto cyclic = cyclicMembers(group(), stored_);
                             if (cyclic == cyclic_) return;
                             cyclic_ = cyclic;
                             for (int i = 0; i < int(rows_.size()); ++i) refreshValidity(i);
                         });
    }
    built_ = true;
    rebuildRows();
}

CommonSwitch* GroupMembersEditor::flagSwitch() const {
    return flagRow_->switchControl();
}

NullStatus* GroupMembersEditor::emptyState() const {
    // isHidden reflects what rebuildRows set, so the answer is right even while the page itself is
    // not on screen.
    return empty_->isHidden() ? nullptr : empty_;
}

GroupMembersEditor::Row GroupMembersEditor::row(int index) const {
    return index >= 0 && index < int(rows_.size()) ? rows_[std::size_t(index)] : Row{};
}

ProxyGroup GroupMembersEditor::group() const {
    return container_.read(proxyGroupProvider);
}

// The change is computed from the value the holder has at that moment, not from members_, so an
// edit does not overwrite one made just before it. The page's own copies follow later through
// setGroup.
void GroupMembersEditor::update(const std::function<ProxyGroup(const ProxyGroup&)>& change) {
    guarded("GroupMembersEditor.update",
            [&] { container_.holder(proxyGroupProvider).update([&](const ProxyGroup& g) { return change(g); }); });
}

void GroupMembersEditor::setGroup(const ProxyGroup& group) {
    const bool flag = flagOf(group, kind_);
    // Before the page is built the delegate is set even for an unchanged flag, replacing the one
    // from the constructor.
    if (flag != flag_ || !built_) {
        flag_ = flag;
        flagRow_->setDelegate(SwitchDelegate{flag_, [this](bool) { handleChangeFlag(); }});
    }
    std::vector<std::string> members = membersOf(group, kind_);
    std::set<std::string> cyclic = kind_ == GroupMembersKind::proxies ? cyclicMembers(group, stored_) : cyclic_;
    // Both comparisons have to be made before the moves below overwrite the old values.
    const bool membersChanged = members != members_;
    const bool cyclicChanged = cyclic != cyclic_;
    members_ = std::move(members);
    cyclic_ = std::move(cyclic);
    if (!built_) return;
    if (membersChanged) rebuildRows();
    else if (cyclicChanged)
        for (int i = 0; i < int(rows_.size()); ++i) refreshValidity(i);
}

void GroupMembersEditor::rebuildRows() {
    // Cleared and sized before setCount, as buildRow writes to rows_[index] and pointers to the
    // former rows must not be found by a refresh.
    rows_.assign(members_.size(), Row{});
    list_->setCount(int(members_.size()));
    const bool empty = members_.empty();
    list_->setVisible(!empty);
    empty_->setVisible(empty);
    // The empty state takes the rest of the page; otherwise the space goes below.
    column_->setStretch(column_->count() - 1, empty ? 0 : 1);
}

// Makes the widget for members_[index] and records its parts in rows_. The closures below hold the
// name by value, since members_ is replaced whenever the group's members change.
QWidget* GroupMembersEditor::buildRow(int index) {
    const std::string name = members_[std::size_t(index)];
    const GroupMembersTable& table = groupMembersTable(kind_);
    const Theme& theme = currentTheme();
    // A row whose removal is pending when the list is built again is gone already.
    if (removals_->isMarked(name)) {
        // A widget of no height keeps the list's indexes equal to those of members_, so the
        // indexes handleReorder gets still fit the group. The entry in rows_ stays empty, and the
        // refresh methods skip it.
        auto* gone = new QWidget;
        gone->setFixedHeight(0);
        return gone;
    }
    Row parts;
    // The card has no press of its own, so the texts carry their colour.
    auto* title = new TooltipText(QString::fromStdString(name), theme.onSurface(theme.text.bodyLarge));
    QString subtitleText;
    if (kind_ == GroupMembersKind::proxies) {
        // The config's type comes first. DIRECT and REJECT fall back to their own name in lower
        // case, so DIRECT reads "direct"; other names without a type get no subtitle.
        if (const auto it = types_.find(name); it != types_.end()) subtitleText = QString::fromStdString(it->second);
        else if (name == "DIRECT" || name == "REJECT") subtitleText = QString::fromStdString(name).toLower();
    }
    if (!subtitleText.isEmpty()) {
        TextStyle style = theme.text.bodyMedium;
        style.color = ColorExtension::opacity60(theme.colors.onSurface);
        parts.subtitle = new TooltipText(subtitleText, style);
    }
    parts.remove = memberIconButton(QStringLiteral("remove"));
    // The name is bound rather than the index, so the click means the same member whatever its
    // place.
    connect(parts.remove, &QAbstractButton::clicked, this, [this, name] { handleRemove(name); });
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(0);
    parts.info = new InfoMessageButton((currentAppLocalizations().*table.invalidText)(QString::fromStdString(name)));
    trailingRow->addWidget(parts.info, 0, Qt::AlignVCenter);
    trailingRow->addWidget(new MemberDragHandle(table.handleSpace), 0, Qt::AlignVCenter);

    DecorationListItemOptions options;
    options.subtitle = parts.subtitle;
    options.leading = parts.remove;
    options.trailing = trailing;
    options.padding = QMarginsF(16, 0, 0, 0);
    parts.item = new DecorationListItem(title, std::move(options));
    parts.dismissible = new ExternalDismissible(parts.item, ExternalDismissibleEffect::normal, nullptr, host_.clock);
    parts.dismissible->setOnDismiss([this] { handleRealRemove(); });
    std::set<std::string> marked(removals_->marked().begin(), removals_->marked().end());
    ItemPositionProvider::place(parts.dismissible, calculateVisualPosition(std::size_t(index), members_, marked));
    // Stored before the watch below is set up: onValid compares this entry with its own row, and
    // would skip the refresh if it were called first.
    rows_[std::size_t(index)] = parts;

    // Only this row follows its own validity.
    QPointer<QWidget> row(parts.dismissible);
    // The verdict is kept by name even if the row has been replaced meanwhile. The row is
    // refreshed just when its slot still holds this very widget, so a late call can't colour
    // another member's row.
    auto onValid = [this, row, index, name](bool valid) {
        valid_[name] = valid;
        if (row && index < int(rows_.size()) && rows_[std::size_t(index)].dismissible == row) refreshValidity(index);
    };
    if (kind_ == GroupMembersKind::proxies)
        container_.watch(parts.dismissible, customOverwriteTargetIsValidProvider(OverwriteNameKey{profileId_, name}),
                         onValid);
    else
        container_.watch(parts.dismissible,
                         customOverwriteProxyProviderIsValidProvider(OverwriteNameKey{profileId_, name}), onValid);
    return parts.dismissible;
}

// A member without a verdict yet counts as valid, unless it is part of a cycle; an index out of
// range is not invalid either.
bool GroupMembersEditor::isInvalid(int index) const {
    if (index < 0 || index >= int(members_.size())) return false;
    const std::string& name = members_[std::size_t(index)];
    const auto it = valid_.find(name);
    return (it != valid_.end() && !it->second) || cyclic_.contains(name);
}

QString GroupMembersEditor::invalidText(int index) const {
    if (index < 0 || index >= int(members_.size())) return {};
    return (currentAppLocalizations().*groupMembersTable(kind_).invalidText)(
        QString::fromStdString(members_[std::size_t(index)]));
}

// The index is not checked here, so callers must pass one within rows_.
void GroupMembersEditor::refreshValidity(int index) {
    const Row& parts = rows_[std::size_t(index)];
    if (!parts.item) return;
    const bool invalid = isInvalid(index);
    parts.item->card()->setDanger(invalid);
    parts.info->setVisible(invalid);
}

void GroupMembersEditor::refreshMarks() {
    const std::set<std::string> marked(removals_->marked().begin(), removals_->marked().end());
    for (int i = 0; i < int(rows_.size()); ++i) {
        const Row& parts = rows_[std::size_t(i)];
        if (!parts.dismissible) continue;
        // The rows left already take their corners as if the marked ones were gone.
        ItemPositionProvider::place(parts.dismissible, calculateVisualPosition(std::size_t(i), members_, marked));
        // Set for both outcomes, so a name that is no longer marked gets its dismissal withdrawn.
        parts.dismissible->setDismiss(marked.contains(members_[std::size_t(i)]));
    }
}

// The group keeps the member for now. The mark makes refreshMarks start the row's dismissal, and
// the end of that leads to handleRealRemove.
void GroupMembersEditor::handleRemove(const std::string& name) {
    removals_->mark(name);
}

void GroupMembersEditor::handleRealRemove() {
    removals_->schedule();
}

void GroupMembersEditor::handleReorder(int from, int to) {
    update([&](const ProxyGroup& g) { return withMemberMoved(g, kind_, from, to); });
}

void GroupMembersEditor::handleChangeFlag() {
    update([&](const ProxyGroup& g) { return withFlagToggled(g, kind_); });
}

void GroupMembersEditor::handleShowTip() {
    showMemberTip((currentAppLocalizations().*groupMembersTable(kind_).tip)());
}

// The picker gets the same host, so it opens pages and runs its motion as this one does. It has no
// parent yet; whoever opens it takes it over.
void GroupMembersEditor::handleToAdd() {
    QWidget* picker = buildGroupMembersPicker(container_, profileId_, kind_, host_);
    if (host_.open) host_.open(this, picker);
    else openNestedPage(this, picker);
}

void GroupMembersEditor::applyPending() {
    removals_->flush();
}

// Outside a bottom sheet, or before the view's size is known, the layout's own height stands.
QSize GroupMembersEditor::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (const auto height = sheetPageHeight(container_, this, kBottomSheetShare)) hint.setHeight(*height);
    return hint;
}

void GroupMembersEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked again on show, because the padding depends on where the page sits and the constructor
    // may have run before it was placed.
    topGap_->setFixedHeight(sheetTopPadding(this) + kEditorGap);
    static const char* const kWatching = "groupMembersWatching";
    // A widget can be shown many times, but the route must be watched once. This waits for the
    // first show because the page needs its navigator above it by then.
    if (!property(kWatching).toBool()) {
        setProperty(kWatching, true);
        QPointer<GroupMembersEditor> self(this);
        whenRouteLeaves(this, [self] {
            if (self) self->applyPending();
        });
    }
}

}  // namespace tessarin
