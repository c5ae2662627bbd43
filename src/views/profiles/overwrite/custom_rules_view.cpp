/*
 * Shows a profile's custom rules in an editable list, or a status text while there are none, and
 * opens the nested sheet that adds or edits a rule. The list editor holds the rules and announces
 * changes of rules or selection; refresh() then picks the visible widget and renews the page's
 * actions. Separately, a watch on the profile's overwrite data keeps the known targets and
 * sub-rules current, against which rows are checked.
 */
#include "views/profiles/overwrite/custom_rules_view.h"

#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "providers/database/rules.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "views/profiles/overwrite/custom_rule_editor.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/scopes.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessarin {
namespace {

struct CustomRulesStyle {
    static constexpr QMargins listPadding{16, 12, 16, 24};
};

}  // namespace

QFuture<std::optional<QVariant>> showCustomRuleSheet(QWidget* context, StateContainer& container,
                                                     std::int64_t profileId, std::optional<Rule> rule) {
    // The sheet edits its own ruleProvider value, seeded with the given rule or a fresh one. The
    // first callback builds the editor page, the second saves what the sheet's scope holds.
    return showNestedSheet(
        context, container, profileId, ruleProvider, rule.value_or(Rule::init()),
        [profileId](NestedSheet& sheet) -> QWidget* {
            QPointer<NestedSheet> host(&sheet);
            PushSheetPage push = [host](QWidget*, QWidget* page) {
                // Once the sheet is gone nobody takes the page over, so it is deleted here, and
                // the caller gets a finished future without a value.
                if (!host) {
                    delete page;
                    return QtFuture::makeReadyFuture(std::optional<QVariant>());
                }
                return host->push<QVariant>(page);
            };
            return new CustomRuleEditorView(sheet.scope(), profileId, std::move(push));
        },
        [profileId](NestedSheet& sheet, QWidget*) {
            return QtFuture::makeReadyFuture(handleSaveRule(sheet.scope(), profileId));
        });
}

CustomRulesView::CustomRulesView(StateContainer& container, std::int64_t profileId, RuleListOptions options,
                                 QWidget* parent)
    : QWidget(parent), profileId_(profileId) {
    const auto& l = currentAppLocalizations();
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    empty_ = new NullStatus(l.ruleEmpty(), dataEmptyIllustration());
    stack_->addWidget(empty_);

    // These three settings replace whatever the caller passed; only openEditor is kept if it is
    // set.
    options.allowMatchTarget = false;
    options.padding = CustomRulesStyle::listPadding;
    // The check shares the Names object instead of copying the lists, so it sees later updates
    // made in place.
    options.onCheckInvalid = [names = names_](const Rule& rule) {
        return customRuleIsInvalid(rule, names->ruleTargets, names->subRules);
    };
    if (!options.openEditor) {
        // The container is held by reference and must outlive this view.
        options.openEditor = [this, &container](std::optional<Rule> rule) {
            (void)showCustomRuleSheet(this, container, profileId_, std::move(rule));
        };
    }
    editor_ = new RuleListEditor(container, ruleListSource(container, profileCustomRulesProvider(profileId)),
                                 std::move(options));
    stack_->addWidget(editor_);

    ScaffoldOptions scaffold;
    scaffold.title = l.rule();
    scaffold_ = new CommonScaffold(body, std::move(scaffold));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No back handler: back leaves the page at once, also with a selection.
    layout->addWidget(scaffold_);

    // Set up after the editor exists, because the callback uses it.
    container.watch(this, select(customOverwriteDateProvider(profileId), [](const CustomOverwriteDate& date) {
                        return Names{date.ruleTargets, date.subRules};
                    }),
                    [this](const Names& names) {
                        // Written into the shared object; putting a new one in names_ would leave
                        // the row check with the old lists. The rows are rebuilt because their
                        // validity can change while the rules stay the same.
                        names_->ruleTargets = names.ruleTargets;
                        names_->subRules = names.subRules;
                        editor_->rebuildRows();
                    });
    connect(editor_, &RuleListEditor::selectionChanged, this, &CustomRulesView::refresh);
    connect(editor_, &RuleListEditor::rulesChanged, this, &CustomRulesView::refresh);
    // Sets the first visible widget and actions without waiting for a signal.
    refresh();
}

NullStatus* CustomRulesView::emptyState() const {
    // The stack's current widget decides, so this follows the last refresh().
    return stack_->currentWidget() == empty_ ? empty_ : nullptr;
}

void CustomRulesView::refresh() {
    stack_->setCurrentWidget(editor_->rules().empty() ? static_cast<QWidget*>(empty_) : editor_);
    scaffold_->setActions(editor_->makeActions(true));
}

}  // namespace tessarin
