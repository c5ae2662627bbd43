/*
 * Swaps between an empty notice and a rule editor in one stacked layout, and leads the back action
 * through its own handler. Selection and rule changes signalled by the editor both run refresh,
 * which picks the visible widget and renews the scaffold's actions.
 */
#include "views/config/added_rules_view.h"

#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "providers/database/rules.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/pop_scope.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessarin {

AddedRulesView::AddedRulesView(StateContainer& container, RuleListOptions options, QWidget* parent)
    : QWidget(parent) {
    const auto& l = currentAppLocalizations();
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    empty_ = new NullStatus(l.nullTip(l.rule()), ruleEmptyIllustration());
    stack_->addWidget(empty_);
    editor_ = new RuleListEditor(container, ruleListSource(container, globalRulesProvider), std::move(options));
    stack_->addWidget(editor_);

    ScaffoldOptions scaffold;
    scaffold.title = l.addedRules();
    scaffold_ = new CommonScaffold(body, std::move(scaffold));
    auto* scope = new CommonPopScope(scaffold_, [this](QWidget*) { return handleBack(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);

    connect(editor_, &RuleListEditor::selectionChanged, this, &AddedRulesView::refresh);
    connect(editor_, &RuleListEditor::rulesChanged, this, &AddedRulesView::refresh);
    // No signal has come yet, so this call sets the opening state. It needs stack_, empty_,
    // editor_ and scaffold_ already assigned.
    refresh();
}

NullStatus* AddedRulesView::emptyState() const {
    return stack_->currentWidget() == empty_ ? empty_ : nullptr;
}

void AddedRulesView::refresh() {
    stack_->setCurrentWidget(editor_->rules().empty() ? static_cast<QWidget*>(empty_) : editor_);
    scaffold_->setActions(editor_->makeActions(true));
}

// The future holds false on both paths, since closing is done here through the navigator. Without
// a navigator around the page, nothing is popped.
QFuture<bool> AddedRulesView::handleBack() {
    if (!editor_->backClearsSelection()) {
        if (auto* navigator = Navigator::of(this)) navigator->pop();
    }
    return QtFuture::makeReadyFuture(false);
}

}  // namespace tessarin
