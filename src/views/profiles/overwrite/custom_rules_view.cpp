#include "views/profiles/overwrite/custom_rules_view.h"

#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "pages/sheet.h"
#include "providers/database/rules.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "views/profiles/overwrite/custom_rule_editor.h"
#include "widgets/navigator.h"
#include "widgets/null_status.h"
#include "widgets/page_routes.h"
#include "widgets/scopes.h"

#include <QStackedLayout>
#include <QVBoxLayout>

namespace tessarin {
namespace {

struct CustomRulesStyle {
    static constexpr QMargins listPadding{16, 12, 16, 24};
    static constexpr int sideSheetWidth = 400;
};

// The sheet's surface: 400 wide beside the page, as tall as its top page.
class RuleSheetHost final : public QWidget {
public:
    [[nodiscard]] QSize sizeHint() const override {
        auto* navigator = findChild<Navigator*>();
        QWidget* page = navigator && navigator->topRoute() ? navigator->topRoute()->page() : nullptr;
        return {CustomRulesStyle::sideSheetWidth, page ? page->sizeHint().height() : 0};
    }
};

}  // namespace

QFuture<std::optional<QVariant>> showCustomRuleSheet(QWidget* context, StateContainer& container,
                                                     std::int64_t profileId, std::optional<Rule> rule) {
    QPointer<QWidget> host;
    SheetProps props;
    props.maxWidth = CustomRulesStyle::sideSheetWidth;
    props.isScrollControlled = true;
    props.backgroundColor = QColor(Qt::transparent);
    auto shown = showSheet(
        context,
        [&](QWidget*) -> QWidget* {
            host = new RuleSheetHost;
            ProfileIdProvider::place(host, profileId);
            auto* scope = new StateContainer(container, {ruleProvider.overrideWithValue(rule.value_or(Rule::init()))},
                                             host);
            PushSheetPage push = [](QWidget* from, QWidget* page) {
                auto* navigator = Navigator::of(from);
                if (!navigator) {
                    delete page;
                    return QtFuture::makeReadyFuture(std::optional<QVariant>());
                }
                return navigator->push<QVariant>(std::make_unique<CommonRoute>(page));
            };
            auto* navigator = new Navigator(new CustomRuleEditorView(*scope, profileId, push), host);
            auto* layout = new QVBoxLayout(host);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(navigator);
            return host;
        },
        props);
    if (host) {
        // Pages close the whole sheet through the sheet's own route.
        auto* navigator = host->findChild<Navigator*>();
        copySheetProvider(host, navigator, [host](std::optional<QVariant>) {
            if (!host) return;
            if (auto* outer = Navigator::of(host->parentWidget())) outer->pop();
        });
    }
    return shown;
}

CustomRulesView::CustomRulesView(StateContainer& container, std::int64_t profileId, RuleListOptions options,
                                 QWidget* parent)
    : QWidget(parent), profileId_(profileId) {
    const auto& l = currentAppLocalizations();
    auto* body = new QWidget;
    stack_ = new QStackedLayout(body);
    empty_ = new NullStatus(l.ruleEmpty(), dataEmptyIllustration());
    stack_->addWidget(empty_);

    options.allowMatchTarget = false;
    options.padding = CustomRulesStyle::listPadding;
    options.onCheckInvalid = [names = names_](const Rule& rule) {
        return customRuleIsInvalid(rule, names->ruleTargets, names->subRules);
    };
    if (!options.openEditor) {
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

    container.watch(this, select(customOverwriteDateProvider(profileId), [](const CustomOverwriteDate& date) {
                        return Names{date.ruleTargets, date.subRules};
                    }),
                    [this](const Names& names) {
                        names_->ruleTargets = names.ruleTargets;
                        names_->subRules = names.subRules;
                        editor_->rebuildRows();
                    });
    connect(editor_, &RuleListEditor::selectionChanged, this, &CustomRulesView::refresh);
    connect(editor_, &RuleListEditor::rulesChanged, this, &CustomRulesView::refresh);
    refresh();
}

NullStatus* CustomRulesView::emptyState() const {
    return stack_->currentWidget() == empty_ ? empty_ : nullptr;
}

void CustomRulesView::refresh() {
    stack_->setCurrentWidget(editor_->rules().empty() ? static_cast<QWidget*>(empty_) : editor_);
    scaffold_->setActions(editor_->makeActions(true));
}

}  // namespace tessarin
