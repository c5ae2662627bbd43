/*
 * Shows one profile's added rules in an editor and, on a second page, the global rules with a
 * switch each. StandardContent takes its profile id from the provider above it and builds its
 * content for that id; the profile's config fills two shared sets of names, against which rules
 * are checked by default. The second page watches the global rules and the profile's disabled ids
 * and redraws its rows when either reports. A switch writes only to the holder of the disabled ids
 * and leaves the rows to that watch.
 */
#include "views/profiles/overwrite/standard_content.h"

#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/scaffold.h"
#include "providers/database/rules.h"
#include "providers/derived/overwrite_state.h"
#include "widgets/card.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/pop_scope.h"
#include "widgets/scopes.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {
namespace {

constexpr int kInset = 16;

// The single row is tested first, since index 0 of 1 is both first and last. With 3 rows, 0 gives
// start, 1 gives middle and 2 gives end.
ItemPosition positionOf(int index, int count) {
    if (count == 1) return ItemPosition::startAndEnd;
    if (index == count - 1) return ItemPosition::end;
    return index == 0 ? ItemPosition::start : ItemPosition::middle;
}

}  // namespace

// --- StandardContent ---------------------------------------------------------------------

StandardContent::StandardContent(StateContainer& container, RuleListOptions options, QWidget* parent)
    : QWidget(parent), container_(container), options_(std::move(options)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    // Finds no id if the widget is created outside a provider; event() then tries again.
    followProfile();
}

bool StandardContent::event(QEvent* event) {
    // The profile comes from above, so it is known once the editor is placed.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) followProfile();
    return QWidget::event(event);
}

void StandardContent::followProfile() {
    const auto id = ProfileIdProvider::of(this);
    // Show comes again whenever the page reappears. The same id must not build again, or the
    // editor would be thrown away with its selection.
    if (!id || id == profileId_) return;
    build(*id);
    ProfileIdProvider::depend(this, [this] { followProfile(); });
}

void StandardContent::build(std::int64_t profileId) {
    profileId_ = profileId;
    // Takes the old header, editor and entry with it, as they are its children; their pointers are
    // set anew below. On the first build it is null, and the delete does nothing.
    delete content_;
    content_ = new QWidget;
    auto* inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    // The profile's own groups and proxies are valid targets here, as they
    // are for the core; the list marks only names the profile lacks.
    RuleListOptions options = options_;
    options.padding = QMargins(kInset, 0, kInset, 0);
    options.shrinkWrap = true;
    if (!options.onCheckInvalid) {
        // The shared pointers are captured, not the sets, so the check sees names that arrive
        // later. A SUB_RULE rule is tested by its sub-rule name, the others by their target; a
        // missing name counts as invalid.
        options.onCheckInvalid = [targets = targets_, subRules = subRules_](const Rule& rule) {
            if (rule.ruleAction == RuleAction::SUB_RULE) return !rule.subRule || !subRules->contains(*rule.subRule);
            return !rule.ruleTarget || !targets->contains(*rule.ruleTarget);
        };
    }
    editor_ = new RuleListEditor(container_, ruleListSource(container_, profileAddedRulesProvider(profileId)),
                                 std::move(options));
    container_.watch(editor_, clashConfigProvider(profileId), [this](const AsyncValue<ClashConfig>& value) {
        std::set<std::string> targets;
        std::set<std::string> subRules;
        // Groups and proxies share one set, since a rule may name either as its target. Without a
        // value both sets stay empty.
        if (const auto& config = value.value()) {
            for (const auto& group : config->proxyGroups) targets.insert(group.name);
            for (const auto& proxy : config->proxies) targets.insert(proxy.name);
            subRules.insert(config->subRules.begin(), config->subRules.end());
        }
        // The same names leave the rows alone, so other config changes cost no rebuild. New names
        // are written into the existing sets, because the check above holds those very objects;
        // replacing the pointers would leave it with the old names.
        if (targets == *targets_ && subRules == *subRules_) return;
        *targets_ = std::move(targets);
        *subRules_ = std::move(subRules);
        editor_->rebuildRows();
    });
    connect(editor_, &RuleListEditor::selectionChanged, this, &StandardContent::rebuildHeader);

    header_ = new QWidget;
    (new QVBoxLayout(header_))->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(header_);
    inner->addWidget(editor_);
    inner->addSpacing(kInset);
    auto* entryRow = new QWidget;
    auto* entryLayout = new QVBoxLayout(entryRow);
    entryLayout->setContentsMargins(kInset, 0, kInset, 0);
    entry_ = new MoreActionButton(currentAppLocalizations().controlGlobalAddedRules(), [this] { openGlobalRules(); });
    entryLayout->addWidget(entry_);
    inner->addWidget(entryRow);
    // A tall page keeps the rows together at the top.
    inner->addStretch(1);
    // Needs both header_ and editor_, since the header's actions come from the editor.
    rebuildHeader();

    column_->addWidget(new CommonPopScope(content_, [this](QWidget*) { return handleBack(); }));
}

void StandardContent::rebuildHeader() {
    auto* layout = header_->layout();
    // takeAt hands over the layout item but not its widget, so each is freed by itself. The widget
    // goes with deleteLater, as the selection change may have started from one of its own buttons.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    layout->addWidget(new InfoHeader(Info{currentAppLocalizations().addedRules(), {}}, editor_->makeActions(false)));
}

// The answer is false on both paths: the page is closed by the pop() here, not by the caller
// acting on the result.
QFuture<bool> StandardContent::handleBack() {
    if (!editor_ || !editor_->backClearsSelection()) {
        if (auto* navigator = Navigator::of(this)) navigator->pop();
    }
    return QtFuture::makeReadyFuture(false);
}

void StandardContent::openGlobalRules() {
    if (!profileId_) return;
    (void)BaseNavigator::push<QVariant>(this, new EditGlobalAddedRulesView(container_, *profileId_));
}

// --- EditGlobalAddedRulesView -------------------------------------------------------------

EditGlobalAddedRulesView::EditGlobalAddedRulesView(StateContainer& container, std::int64_t profileId, QWidget* parent)
    : QWidget(parent), container_(container), profileId_(profileId) {
    const auto& l = currentAppLocalizations();
    body_ = new EmptyOrScrollList(new NullStatus(l.nullTip(l.rule()), ruleEmptyIllustration()));
    body_->rows()->setContentsMargins(kInset, kInset, kInset, kInset);
    body_->rows()->setSpacing(0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeBaseScaffold(l.editGlobalRules(), {}, body_));

    // Both watches come after body_ is set, because rebuild() fills it. Either may report first;
    // the other list is then still empty, and its own report draws the rows again.
    container_.watch(this, globalRulesProvider, [this](const AsyncValue<std::vector<Rule>>& value) {
        rules_ = value.valueOr({});
        rebuild();
    });
    container_.watch(this, profileDisabledRuleIdsProvider(profileId_),
                     [this](const AsyncValue<std::vector<std::int64_t>>& value) {
                         disabled_ = value.valueOr({});
                         rebuild();
                     });
}

// Counts up to the first item that is not a rule row. The stretch that rebuild() puts last has no
// widget, so row() gives null there.
int EditGlobalAddedRulesView::rowCount() const {
    int count = 0;
    while (row(count)) ++count;
    return count;
}

RuleStatusItem* EditGlobalAddedRulesView::row(int index) const {
    auto* item = body_->rows()->itemAt(index);
    return item ? qobject_cast<RuleStatusItem*>(item->widget()) : nullptr;
}

NullStatus* EditGlobalAddedRulesView::emptyState() const {
    return body_->shownEmptyState();
}

void EditGlobalAddedRulesView::rebuild() {
    QVBoxLayout* layout = body_->rows();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const int count = int(rules_.size());
    for (int i = 0; i < count; ++i) {
        const Rule& rule = rules_[std::size_t(i)];
        // Only the exceptions are stored: with 7 in the disabled ids, rule 7 is off and a rule not
        // listed there is on.
        const bool enabled = std::find(disabled_.begin(), disabled_.end(), rule.id) == disabled_.end();
        // Copied for the callback, since the reference points into rules_, which the next report
        // replaces.
        const std::int64_t id = rule.id;
        auto* row = new RuleStatusItem(enabled, rule, [this, id](bool on) {
            auto& holder = container_.holder(profileDisabledRuleIdsProvider(profileId_));
            if (on) holder.del(id);
            else holder.put(id);
        });
        ItemPositionProvider::place(row, positionOf(i, count));
        layout->addWidget(row);
    }
    layout->addStretch(1);
    body_->showEmpty(count == 0);
}

}  // namespace tessarin
