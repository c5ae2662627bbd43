/*
 * Offers the names that can still be added to a proxy group, in sections by heading.
 * GroupMembersPicker watches the edited group and the stored overwrite data, derives the sections
 * in refresh and hands them to PickerList. That list flattens them into items with precomputed
 * offsets and creates widgets for the part in view, asking back for rows and for marks. Add marks
 * a name in its heading's batch, which makes the list play the row's removal, while the batch's
 * callback appends the marked names to the group. Marks still waiting are flushed when the route
 * leaves or through applyPendingMemberEdits.
 */
#include "views/profiles/overwrite/custom/group_members_picker.h"

#include "common/colors.h"
#include "common/error_sink.h"
#include "common/utils.h"
#include "l10n/l10n.h"
#include "pages/sheet.h"
#include "providers/app_services.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/dismissible.h"
#include "widgets/list_rows.h"
#include "widgets/null_status.h"
#include "widgets/scopes.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <set>
#include <string_view>

namespace tessarin {
namespace {

constexpr int kPickerSide = 16;
constexpr int kPickerSectionGap = 8;
constexpr int kPickerEndGap = 16;
constexpr int kPickerIcon = 18;

QString pickerHeadingTitle(PickerHeading heading) {
    const AppLocalizations& l = currentAppLocalizations();
    switch (heading) {
    case PickerHeading::targets: return l.basicStrategy();
    case PickerHeading::groups: return l.proxyGroup();
    case PickerHeading::proxies: return l.proxies();
    // Providers leave the switch for the return below it, so the function has a value on each
    // path.
    case PickerHeading::providers: break;
    }
    return l.proxyProviders();
}

// Used both for the measuring probe and for the headers shown, so the measured height fits them.
QWidget* makePickerHeader(PickerHeading heading) {
    return new InfoHeader(Info{pickerHeadingTitle(heading), {}});
}

}  // namespace

// --- PickerList ---------------------------------------------------------------------------

PickerList::PickerList(RowBuilder builder, Marked marked, FrameClock* clock, QWidget* parent)
    : QAbstractScrollArea(parent), builder_(std::move(builder)), marked_(std::move(marked)), clock_(clock) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    ScrollBehavior::apply(this, Qt::Vertical, {});
}

// The heading is part of the key, so one name offered under two headings has two separate rows.
std::string PickerList::keyOf(PickerHeading heading, const std::string& name) {
    return std::string(headingName(heading)) + '\n' + name;
}

// Rebuilds the item table from the sections, then matches the existing row widgets to it. The
// tables depend on each other in this order: items, their offsets, the items of the live rows, the
// marks, and last the layout that reads them all.
void PickerList::setSections(std::vector<PickerSection> sections, int topGap, bool endGap) {
    sections_ = std::move(sections);
    nameIndex_.assign(sections_.size(), {});
    itemOfRow_.assign(sections_.size(), {});
    items_.clear();
    // A gap belongs to no section and carries its height in the field that holds the candidate
    // index for a row.
    items_.push_back({Kind::gap, -1, topGap});
    for (int s = 0; s < int(sections_.size()); ++s) {
        const PickerSection& section = sections_[std::size_t(s)];
        items_.push_back({Kind::header, s, 0});
        // -1 means the candidate has no item, which remains so for names that are already marked.
        itemOfRow_[std::size_t(s)].assign(section.candidates.size(), -1);
        for (int i = 0; i < int(section.candidates.size()); ++i) {
            nameIndex_[std::size_t(s)].emplace(section.candidates[std::size_t(i)].name, i);
            // A name marked before the list was made again is gone already.
            if (marked_(section.candidates[std::size_t(i)].name)) continue;
            itemOfRow_[std::size_t(s)][std::size_t(i)] = int(items_.size());
            items_.push_back({Kind::row, s, i});
        }
        if (section.heading == PickerHeading::targets || section.heading == PickerHeading::groups)
            items_.push_back({Kind::gap, -1, kPickerSectionGap});
    }
    if (endGap) items_.push_back({Kind::gap, -1, kPickerEndGap});
    // starts_ holds running sums of the base heights, so item i spans starts_[i] to starts_[i + 1]
    // and the last entry is the total. A gap of 8, a header of 40 and two rows of 56 give 0, 8,
    // 48, 104, 160.
    starts_.assign(items_.size() + 1, 0);
    for (std::size_t i = 0; i < items_.size(); ++i) starts_[i + 1] = starts_[i] + baseExtent(items_[i]);
    // Rows of names no longer offered go; the others keep their widgets.
    for (auto it = rows_.begin(); it != rows_.end();) {
        LiveRow& live = it->second;
        int item = -1;
        for (int s = 0; s < int(sections_.size()) && item < 0; ++s) {
            if (sections_[std::size_t(s)].heading != live.heading) continue;
            const auto found = nameIndex_[std::size_t(s)].find(live.name);
            if (found != nameIndex_[std::size_t(s)].end()) item = itemOfRow_[std::size_t(s)][std::size_t(found->second)];
        }
        if (item >= 0) {
            // The widget stays but its item number may have shifted, and relayout uses that number
            // to look up the offsets.
            live.item = item;
            ++it;
            continue;
        }
        // Hidden at once but deleted later, because this can run from within a signal of the row's
        // own button.
        live.row.dismissible->hide();
        live.row.dismissible->deleteLater();
        it = rows_.erase(it);
    }
    // Headers are keyed by section index, and that index may now stand for another heading, so
    // they are all made anew.
    for (auto& [section, header] : headers_) header->deleteLater(), header->hide();
    headers_.clear();
    collectMarks();
    relayout();
}

PickerList::Row PickerList::liveRow(PickerHeading heading, const std::string& name) const {
    const auto it = rows_.find(keyOf(heading, name));
    return it == rows_.end() ? Row{} : it->second.row;
}

// Gives the height an item has when no removal is playing. Headers and rows are measured on a
// widget that is never shown, and the result is kept for later calls, so a long list costs one
// probe per heading.
int PickerList::baseExtent(const Item& item) {
    if (item.kind == Kind::gap) return item.index;
    if (item.kind == Kind::header) {
        // A negative height means not measured yet.
        if (headerHeight_ < 0) {
            std::unique_ptr<QWidget> probe(makePickerHeader(PickerHeading::proxies));
            headerHeight_ = probe->sizeHint().height();
        }
        return headerHeight_;
    }
    const PickerSection& section = sections_[std::size_t(item.section)];
    auto it = rowHeights_.find(section.heading);
    if (it == rowHeights_.end()) {
        // Every row of a section has the same lines; one measured row tells.
        Row probe = builder_(section, item.index);
        const int height = probe.dismissible->sizeHint().height();
        delete probe.dismissible;
        it = rowHeights_.emplace(section.heading, height).first;
    }
    return it->second;
}

const std::string& PickerList::nameAt(const Item& item) const {
    return sections_[std::size_t(item.section)].candidates[std::size_t(item.index)].name;
}

// Works out what the marks do to the sections: which candidates are hidden, how many distinct
// names that makes, and which items of the present table they occupy. It has to run again after a
// change of the marks or of the table.
void PickerList::collectMarks() {
    markedItems_.clear();
    hiddenRows_.assign(sections_.size(), {});
    hiddenNames_.assign(sections_.size(), 0);
    for (int s = 0; s < int(sections_.size()); ++s) {
        const PickerSection& section = sections_[std::size_t(s)];
        std::set<std::string_view> names;
        for (int i = 0; i < int(section.candidates.size()); ++i) {
            const std::string& name = section.candidates[std::size_t(i)].name;
            if (!marked_(name)) continue;
            // Indexes are added in rising order, and positionOf relies on that for its binary
            // search.
            hiddenRows_[std::size_t(s)].push_back(i);
            names.insert(name);
            // A name marked before the table was made has no item and takes no space, so there is
            // nothing to correct in relayout.
            if (const int item = itemOfRow_[std::size_t(s)][std::size_t(i)]; item >= 0) markedItems_.push_back(item);
        }
        hiddenNames_[std::size_t(s)] = names.size();
    }
}

// With five candidates and 1 and 3 hidden, three are left. Index 4 has two hidden ones before it,
// so its place is 4 - 2 = 2, the last of three, and it gets the end position; index 2 becomes
// place 1, the middle. Hidden or out of range indexes count as middle.
ItemPosition PickerList::positionOf(int section, int index) const {
    // The place among the section's candidates whose names are not marked.
    const PickerSection& s = sections_[std::size_t(section)];
    const std::vector<int>& hidden = hiddenRows_[std::size_t(section)];
    const auto at = std::lower_bound(hidden.begin(), hidden.end(), index);
    if (index < 0 || std::size_t(index) >= s.candidates.size() || (at != hidden.end() && *at == index))
        return ItemPosition::middle;
    const auto visibleCount =
        std::int64_t(s.candidates.size()) - std::int64_t(hiddenNames_[std::size_t(section)]);
    if (visibleCount <= 0) return ItemPosition::middle;
    const std::int64_t visualIndex = index - std::int64_t(at - hidden.begin());
    // Tested before the other two cases, as a lone row is first and last at once.
    if (visibleCount == 1) return ItemPosition::startAndEnd;
    if (visualIndex == visibleCount - 1) return ItemPosition::end;
    if (visualIndex == 0) return ItemPosition::start;
    return ItemPosition::middle;
}

void PickerList::refreshMarks() {
    collectMarks();
    // The keys are copied and looked up again because starting a dismissal may lead to relayout,
    // which can erase entries of rows_ during the loop.
    std::vector<std::string> keys;
    keys.reserve(rows_.size());
    for (const auto& [key, live] : rows_) keys.push_back(key);
    for (const std::string& key : keys) {
        const auto it = rows_.find(key);
        if (it == rows_.end()) continue;
        const Item& item = items_[std::size_t(it->second.item)];
        ItemPositionProvider::place(it->second.row.dismissible, positionOf(item.section, item.index));
        it->second.row.dismissible->setDismiss(marked_(it->second.name));
    }
    relayout();
}

// Places the items that meet the viewport and drops the widgets of the others. Offsets come from
// starts_ plus corrections for the few items whose height differs now, so a scroll step does not
// measure the whole list.
void PickerList::relayout() {
    // Creating and moving rows or setting the range can lead back into this method; the inner call
    // returns at once, so the maps are not changed under the loops below.
    if (laying_) return;
    laying_ = true;
    // Rows are inset on both sides: a viewport 400 wide leaves 400 - 32 = 368. A very narrow one
    // gives 0 rather than a negative width.
    const int width = std::max(0, viewport()->width() - 2 * kPickerSide);
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // Only a few items are not as tall as their base: rows playing their
    // removal take their present height, and a marked row out of view is
    // gone at once.
    std::vector<std::pair<int, int>> changed;  // item, extent less its base
    std::set<int> live;
    for (const auto& [key, row] : rows_) {
        live.insert(row.item);
        const ExternalDismissible* d = row.row.dismissible;
        if (d->isDismissing() || d->progress() > 0) {
            const int base = starts_[std::size_t(row.item) + 1] - starts_[std::size_t(row.item)];
            // Negative for a shrinking row: with a base of 56 and 20 pixels left it is -36.
            changed.emplace_back(row.item, d->sizeHint().height() - base);
        }
    }
    // Without a widget there is no motion to follow, so the whole base height is taken off. Items
    // with a live row are left out, since the loop above has dealt with them.
    for (const int item : markedItems_)
        if (!live.contains(item)) changed.emplace_back(item, starts_[std::size_t(item)] - starts_[std::size_t(item) + 1]);
    // Sorted by item for the binary search in changesBefore and for the single pass with k further
    // down.
    std::sort(changed.begin(), changed.end());
    // Changes of -36 at item 3 and -56 at item 7 give 0, -36, -92.
    std::vector<int> before(changed.size() + 1, 0);  // before[k]: the change of the first k
    for (std::size_t k = 0; k < changed.size(); ++k) before[k + 1] = before[k] + changed[k].second;
    const auto changesBefore = [&](int item) {
        // INT_MIN puts the probe before a change of the item itself, so the result counts the
        // changes strictly before it. With changes at items 3 and 7, item 7 gives 1 and item 8
        // gives 2.
        return std::size_t(std::lower_bound(changed.begin(), changed.end(), std::pair<int, int>(item, INT_MIN)) -
                           changed.begin());
    };
    const auto startOf = [&](int item) { return starts_[std::size_t(item)] + before[changesBefore(item)]; };
    // The last item starting at or above the top; every one before it ends there.
    int first = 0;
    {
        // The search works because corrected heights do not go below zero, so the starts never
        // fall from one item to the next.
        int lo = 0, hi = int(items_.size()) - 1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            if (startOf(mid) <= top) first = mid, lo = mid + 1;
            else hi = mid - 1;
        }
    }
    std::set<std::string> inView;
    std::set<int> headersInView;
    // The first change at or after the first item; from here k moves along with the loop instead
    // of searching again for each item.
    std::size_t k = changesBefore(first);
    int y = items_.empty() ? 0 : startOf(first);
    for (int i = first; i < int(items_.size()) && y < bottom; ++i) {
        const Item& item = items_[std::size_t(i)];
        int h = starts_[std::size_t(i) + 1] - starts_[std::size_t(i)];
        if (k < changed.size() && changed[k].first == i) h += changed[k++].second;
        // An item that ends above the top or has no height left is passed over, though its height
        // still counts for the ones below.
        const bool visible = y + h > top && h > 0;
        if (visible && item.kind == Kind::header) {
            // The reference into the map lets a header made here be stored in the same step.
            QWidget*& header = headers_[item.section];
            if (!header) {
                header = makePickerHeader(sections_[std::size_t(item.section)].heading);
                header->setParent(viewport());
                header->show();
            }
            header->setGeometry(0, y - top, viewport()->width(), h);
            headersInView.insert(item.section);
        } else if (visible && item.kind == Kind::row) {
            const PickerHeading heading = sections_[std::size_t(item.section)].heading;
            std::string key = keyOf(heading, nameAt(item));
            auto it = rows_.find(key);
            if (it == rows_.end()) {
                // Rows are created when they first come into view. The corners are set before the
                // row is shown, so it does not appear with the wrong ones.
                Row row = builder_(sections_[std::size_t(item.section)], item.index);
                row.dismissible->setParent(viewport());
                ItemPositionProvider::place(row.dismissible, positionOf(item.section, item.index));
                row.dismissible->show();
                it = rows_.emplace(key, LiveRow{row, heading, nameAt(item), i}).first;
            }
            it->second.item = i;
            it->second.row.dismissible->setGeometry(kPickerSide, y - top, width, h);
            inView.insert(std::move(key));
        }
        y += h;
    }
    // Rows scrolled away go, unless they are still playing their removal.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (inView.contains(it->first) || it->second.row.dismissible->isDismissing()) {
            ++it;
            continue;
        }
        it->second.row.dismissible->hide();
        it->second.row.dismissible->deleteLater();
        it = rows_.erase(it);
    }
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (headersInView.contains(it->first)) {
            ++it;
            continue;
        }
        it->second->hide();
        it->second->deleteLater();
        it = headers_.erase(it);
    }
    // The last entry of `before` sums all the corrections, so the total shrinks along with the
    // rows being removed.
    const int total = starts_.empty() ? 0 : starts_.back() + before.back();
    verticalScrollBar()->setPageStep(viewport()->height());
    // Content 900 high in a viewport of 600 scrolls from 0 to 300; content that fits gives 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    laying_ = false;
}

// The reverse of the range set in relayout: 300 + 600 gives back 900. Content shorter than the
// viewport reports the viewport's height.
int PickerList::extent() const {
    return verticalScrollBar()->maximum() + viewport()->height();
}

int PickerList::scrollOffset() const {
    return verticalScrollBar()->value();
}

void PickerList::jumpTo(int offset) {
    verticalScrollBar()->setValue(offset);
}

void PickerList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The deltas are not needed, as relayout places the rows from the scroll bar's value instead of
// shifting them.
void PickerList::scrollContentsBy(int, int) {
    relayout();
}

bool PickerList::viewportEvent(QEvent* event) {
    // A row's height moves while it is removed.
    if (event->type() == QEvent::LayoutRequest) relayout();
    return QAbstractScrollArea::viewportEvent(event);
}

// --- GroupMembersPicker -------------------------------------------------------------------

GroupMembersPicker::GroupMembersPicker(StateContainer& container, std::int64_t profileId, GroupMembersKind kind,
                                       GroupMembersHost host, QWidget* parent)
    : QWidget(parent), container_(container), profileId_(profileId), kind_(kind), host_(std::move(host)),
      key_(utils::id()) {
    const GroupMembersTable& table = groupMembersTable(kind_);
    const AppLocalizations& l = currentAppLocalizations();
    Debouncer& debouncer = container_.read(servicesProvider)->debouncerOrGlobal();
    // The headings decide which batches exist: three for proxies, one for providers.
    const std::vector<PickerHeading> headings =
        kind_ == GroupMembersKind::proxies
            ? std::vector<PickerHeading>{PickerHeading::targets, PickerHeading::groups, PickerHeading::proxies}
            : std::vector<PickerHeading>{PickerHeading::providers};
    for (PickerHeading heading : headings) {
        // The three proxy batches share key_, so the heading's name is added to tell them apart.
        // The single provider batch needs no suffix.
        const std::string suffix = kind_ == GroupMembersKind::proxies ? std::string("_") + headingName(heading) : "";
        auto* batch = new MarkBatch(
            container_, key_ + suffix, std::string(table.addKey) + (kind_ == GroupMembersKind::proxies ? headingName(heading) : ""),
            kAddWait, debouncer,
            [this](const std::vector<std::string>& marked) {
                guarded("GroupMembersPicker.add", [&] {
                    container_.holder(proxyGroupProvider).update([&](const ProxyGroup& g) {
                        return withMembersAppended(g, kind_, marked);
                    });
                });
            },
            this);
        // The batches are made before the list, so a change of marks is passed on just when there
        // is a list to tell.
        connect(batch, &MarkBatch::markedChanged, this, [this] {
            if (list_) list_->refreshMarks();
        });
        batches_.emplace(heading, batch);
    }

    // The list asks about marks across all batches, so a name marked under one heading disappears
    // from the other sections too.
    list_ = new PickerList([this](const PickerSection& s, int i) { return buildRow(s, i); },
                           [this](const std::string& name) { return isMarked(name); }, host_.clock);
    empty_ = new NullStatus(l.noData(), dataEmptyIllustration());
    auto* body = new QWidget;
    auto* stack = new QStackedLayout(body);
    stack->addWidget(list_);
    stack->addWidget(empty_);
    scaffold_ = new AdaptiveSheetScaffold(body, {(l.*table.pickerTitle)(), true, {}, {}});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    // The picker follows only what it leaves out of the edited group.
    container_.watch(this, proxyGroupProvider, [this](const ProxyGroup& group) {
        // Compared before edited_ is overwritten. Other fields of the group can change without a
        // new list; for proxies the group's own name matters as well.
        const bool same = membersOf(group, kind_) == membersOf(edited_, kind_) &&
                          (kind_ == GroupMembersKind::providers || group.name == edited_.name);
        // Stored even when nothing is refreshed, because refresh reads the group from here.
        edited_ = group;
        if (!same || !built_) refresh();
    });
    container_.watch(this, customOverwriteDateProvider(profileId_), [this](const CustomOverwriteDate& data) {
        data_ = data;
        refresh();
    });
    built_ = true;
    // refresh does nothing before built_ is set, so this call fills the list from whatever the
    // watches have stored so far.
    refresh();
}

// Throws for a heading that has no batch with this kind, such as providers while picking proxies.
const MarkBatch& GroupMembersPicker::marks(PickerHeading heading) const {
    return *batches_.at(heading);
}

NullStatus* GroupMembersPicker::emptyState() const {
    // The cast relies on the list's parent being the body made in the constructor, whose layout is
    // the stack.
    auto* stack = static_cast<QStackedLayout*>(list_->parentWidget()->layout());
    return stack->currentWidget() == empty_ ? empty_ : nullptr;
}

bool GroupMembersPicker::isMarked(const std::string& name) const {
    return std::any_of(batches_.begin(), batches_.end(),
                       [&](const auto& entry) { return entry.second->isMarked(name); });
}

void GroupMembersPicker::refresh() {
    if (!built_) return;
    sections_ = pickerSections(kind_, edited_, data_);
    const bool empty = pickerIsEmpty(kind_, sections_);
    auto* stack = static_cast<QStackedLayout*>(list_->parentWidget()->layout());
    stack->setCurrentWidget(empty ? static_cast<QWidget*>(empty_) : list_);
    // When the empty state shows, the list gets no sections, so it does not keep rows of names
    // that are no longer offered.
    list_->setSections(empty ? std::vector<PickerSection>{} : sections_, sheetTopPadding(this),
                       groupMembersTable(kind_).pickerRichRows);
}

PickerList::Row GroupMembersPicker::buildRow(const PickerSection& section, int index) {
    const Theme& theme = currentTheme();
    const PickerCandidate& candidate = section.candidates[std::size_t(index)];
    PickerList::Row row;
    auto* title = new TooltipText(QString::fromStdString(candidate.name), theme.onSurface(theme.text.bodyLarge));
    if (!candidate.subtitle.isEmpty()) {
        TextStyle style = theme.text.bodyMedium;
        style.color = ColorExtension::opacity60(theme.colors.onSurface);
        row.subtitle = new TooltipText(candidate.subtitle, style);
    }
    row.add = new CommonIconButton(IconButtonRole::filledTonal, QStringLiteral("add"));
    row.add->setFixedSize(kPickerIcon + 14, kPickerIcon + 14);
    const PickerHeading heading = section.heading;
    // The name is copied into the click handler because the section it comes from is replaced at
    // the next refresh.
    connect(row.add, &QAbstractButton::clicked, this, [this, name = candidate.name, heading] { handleAdd(name, heading); });
    DecorationListItemOptions options;
    options.subtitle = row.subtitle;
    options.trailing = row.add;
    auto* item = new DecorationListItem(title, std::move(options));
    // The resize effect changes the row's height while it goes, and relayout moves the items below
    // it accordingly.
    row.dismissible = new ExternalDismissible(item, ExternalDismissibleEffect::resize, nullptr, host_.clock);
    return row;
}

// Refuses a name that is marked under any heading or is a member already, so a second click or the
// same name in another section does not queue it twice. The members are read from the holder,
// which has the latest edit.
void GroupMembersPicker::handleAdd(const std::string& name, PickerHeading heading) {
    const auto batch = batches_.find(heading);
    if (batch == batches_.end() || isMarked(name)) return;
    const std::vector<std::string> members = membersOf(container_.read(proxyGroupProvider), kind_);
    if (std::find(members.begin(), members.end(), name) != members.end()) return;
    batch->second->mark(name);
}

void GroupMembersPicker::handleRealAdd(PickerHeading heading) {
    if (const auto batch = batches_.find(heading); batch != batches_.end()) batch->second->schedule();
}

void GroupMembersPicker::applyPending() {
    // Heading by heading; a name is added once whatever the order.
    std::vector<MarkBatch*> pending;
    for (auto& [heading, batch] : batches_) pending.push_back(batch);
    for (MarkBatch* batch : pending) batch->flush();
}

QSize GroupMembersPicker::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (const auto height = sheetPageHeight(container_, this, kBottomSheetShare)) hint.setHeight(*height);
    return hint;
}

void GroupMembersPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    static const char* const kWatching = "groupMembersWatching";
    if (!property(kWatching).toBool()) {
        setProperty(kWatching, true);
        // The list was first filled before the page was placed, so the top padding is worked out
        // again now that it has its surroundings.
        refresh();
        QPointer<GroupMembersPicker> self(this);
        whenRouteLeaves(this, [self] {
            if (self) self->applyPending();
        });
    }
}

// For a host that needs the pending marks in the group at once. It reaches editors and pickers at
// any depth below `sheet`, but not `sheet` itself, and does nothing for null.
void applyPendingMemberEdits(QWidget* sheet) {
    if (!sheet) return;
    for (auto* editor : sheet->findChildren<GroupMembersEditor*>()) editor->applyPending();
    for (auto* picker : sheet->findChildren<GroupMembersPicker*>()) picker->applyPending();
}

// The picker is created without a parent, so the caller has to hand it to something that will own
// it.
QWidget* buildGroupMembersPicker(StateContainer& container, std::int64_t profileId, GroupMembersKind kind,
                                 const GroupMembersHost& host) {
    return new GroupMembersPicker(container, profileId, kind, host);
}

}  // namespace tessarin
