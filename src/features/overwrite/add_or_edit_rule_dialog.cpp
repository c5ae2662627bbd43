/*
 * Builds the form for a single rule and turns its fields into a Rule. The constructor loads either
 * the given rule or defaults, and the kind chosen later decides which flag cards exist and whether
 * the content may contain commas. Kind and flags live in members, while content and target live in
 * their text fields until result() reads them. Submitting validates both fields and closes the
 * dialog with the result; the free function at the end opens it and delivers that result as a
 * future.
 */
#include "features/overwrite/add_or_edit_rule_dialog.h"

#include "common/snowflake.h"
#include "features/overwrite/rule_item.h"
#include "l10n/l10n.h"
#include "pages/back_handling.h"
#include "pages/options_dialog.h"
#include "widgets/app_bar.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/dialog_field.h"
#include "widgets/popup.h"
#include "widgets/text.h"
#include "widgets/text_button.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace tessarin {
namespace {

constexpr int kFieldGap = 24;
constexpr int kParamsGap = 20;
constexpr int kEndGap = 20;
constexpr int kTargetWidth = 200;
constexpr int kCardSpacing = 8;
constexpr double kCardRadius = 8;
constexpr double kCardInset = 8;

// The length is passed along because a string_view does not promise a terminating null.
QString keyword(RuleAction action) {
    return QString::fromUtf8(ruleKeyword(action).data(), qsizetype(ruleKeyword(action).size()));
}

// A trimmed value is required; a comma would shift the fields of the rule
// line, so it is refused where the line has no room for one.
std::optional<QString> checkField(const QString& text, const QString& label, bool commaAllowed) {
    // Trimmed before both checks, so a field of spaces counts as empty. result() trims the same
    // way, so the text checked is the text returned.
    const QString value = text.trimmed();
    const auto& l = currentAppLocalizations();
    if (value.isEmpty()) return l.emptyTip(label);
    if (!commaAllowed && value.contains(QLatin1Char(','))) return l.commaTip(label);
    return std::nullopt;
}

}  // namespace

// Gives DIRECT, REJECT, MATCH. The first entry is also the preset target of a new rule, so
// reordering RuleTarget changes that default.
std::vector<QString> AddOrEditRuleDialog::targetEntries() {
    std::vector<QString> out;
    for (RuleTarget target : allValues<RuleTarget>()) {
        const std::string_view name = enumName(target);
        out.push_back(QString::fromUtf8(name.data(), qsizetype(name.size())));
    }
    out.push_back(QStringLiteral("MATCH"));
    return out;
}

AddOrEditRuleDialog::AddOrEditRuleDialog(std::optional<Rule> rule, QWidget* parent)
    : CommonDialog(rule ? currentAppLocalizations().editRule() : currentAppLocalizations().addRule(), std::nullopt,
                   parent),
      rule_(std::move(rule)) {
    const auto& l = currentAppLocalizations();
    QString content;
    // Only a new rule keeps this preset; an edited rule without a target shows an empty field,
    // which must be filled before submitting.
    QString target = targetEntries().front();
    if (rule_) {
        ruleAction_ = rule_->ruleAction;
        content = QString::fromStdString(rule_->content.value_or(std::string()));
        target = QString::fromStdString(rule_->ruleTarget.value_or(std::string()));
        noResolve_ = rule_->noResolve;
        src_ = rule_->src;
    } else {
        ruleAction_ = addedRuleActions().front();
    }

    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    kind_ = new CommonButton(ButtonRole::tonal, keyword(ruleAction_));
    connect(kind_, &QAbstractButton::clicked, this, &AddOrEditRuleDialog::chooseKind);
    column->addWidget(kind_, 0, Qt::AlignLeft);
    column->addSpacing(kFieldGap);

    DialogFieldOptions contentOptions;
    contentOptions.text = content;
    contentOptions.label = l.content();
    contentOptions.mode = ValidationMode::onSubmit;
    // Reads ruleAction_ when it runs, not when it is created, so a change of kind also changes
    // whether commas pass.
    contentOptions.validator = [this](const QString& text) {
        return checkField(text, currentAppLocalizations().content(), payloadMayHoldCommas(ruleAction_));
    };
    content_ = new DialogField(std::move(contentOptions));
    content_->editor()->setInputMethodHints(Qt::ImhNoPredictiveText);
    connect(content_, &DialogField::submitted, this, &AddOrEditRuleDialog::submit);
    column->addWidget(content_);
    column->addSpacing(kFieldGap);

    // The target is typed freely (a group's or a proxy's name); the menu
    // only writes one of its entries into the field.
    menu_ = new CommonPopupBox(
        [](CommonPopupBox::Open open) -> QWidget* {
            auto* arrow = new CommonIconButton(IconButtonRole::standard, QStringLiteral("arrow_drop_down"));
            QObject::connect(arrow, &QAbstractButton::clicked, arrow, [open] { open({}); });
            return new CommonMinIconButtonTheme(arrow);
        },
        [this]() -> QWidget* {
            // target_ is read through this when the menu is built, because the popup box is
            // created before the field it writes to. This builder must not run until target_ has
            // been assigned.
            std::vector<PopupMenuItemData> items;
            for (const QString& entry : targetEntries()) {
                PopupMenuItemData item;
                item.label = entry.toStdString();
                // QPointer turns null when the field is destroyed, so a menu entry that outlives
                // the dialog does nothing.
                item.onPressed = [field = QPointer<DialogField>(target_), entry] {
                    if (field) field->setText(entry);
                };
                items.push_back(std::move(item));
            }
            return new CommonPopupMenu(std::move(items));
        });
    DialogFieldOptions targetOptions;
    targetOptions.text = target;
    targetOptions.label = l.ruleTarget();
    targetOptions.mode = ValidationMode::onSubmit;
    // The menu sits inside the target field, which is why it has to exist before the field is
    // made.
    targetOptions.trailing = menu_;
    targetOptions.validator = [](const QString& text) {
        return checkField(text, currentAppLocalizations().ruleTarget(), false);
    };
    target_ = new DialogField(std::move(targetOptions));
    target_->setFixedWidth(kTargetWidth);
    column->addWidget(target_, 0, Qt::AlignLeft);

    params_ = new QWidget;
    column->addWidget(params_);
    column->addSpacing(kEndGap);
    // Needs params_ to exist and the kind and both flags to be loaded already.
    rebuildParams();
    setContent(body_);
    for (DialogField* field : {content_, target_}) {
        connect(field, &DialogField::heightChanged, this, &AddOrEditRuleDialog::fieldsChanged);
    }

    confirm_ = new TextButton(l.confirm());
    connect(confirm_, &QAbstractButton::clicked, this, &AddOrEditRuleDialog::submit);
    setActions({confirm_});
}

// updateGeometry() tells the enclosing layout that the body's size hint may have changed; the
// dialog is then laid out again around it.
void AddOrEditRuleDialog::fieldsChanged() {
    body_->updateGeometry();
    relayout();
}

// Runs once from the constructor and again on each setRuleAction, always starting from an empty
// params_.
void AddOrEditRuleDialog::rebuildParams() {
    // The cards are made again with each kind; the flags stay either way.
    delete params_->layout();
    // Deleting a layout leaves its widgets alive, so they are removed separately. Only direct
    // children are listed: deleting one also deletes its descendants, and pointers to those would
    // dangle in the list.
    for (QWidget* child : params_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    // Cleared before the early return, so the accessors never hand out deleted cards.
    sourceIp_ = noResolveCard_ = nullptr;
    if (!hasParams(ruleAction_)) {
        // Fixes both minimum and maximum height at 0, so the area takes no room.
        params_->setFixedHeight(0);
        params_->hide();
        return;
    }
    // Undoes the fixed height left by a kind without parameters; otherwise new cards would stay
    // squeezed to nothing.
    params_->setMinimumHeight(0);
    params_->setMaximumHeight(QWIDGETSIZE_MAX);
    auto* outer = new QVBoxLayout(params_);
    // The gap above the cards belongs to params_ itself, so it disappears along with them.
    outer->setContentsMargins(0, kParamsGap, 0, 0);
    auto* wrap = new WrapLayout(kCardSpacing, kCardSpacing);
    outer->addLayout(wrap);
    const auto& l = currentAppLocalizations();
    // The pointer to member lets one lambda build both cards, each bound to its own flag.
    auto card = [this](const QString& label, bool selected, bool AddOrEditRuleDialog::*flag) {
        CommonCardOptions options;
        options.type = CommonCardType::plain;
        options.selected = selected;
        options.radius = kCardRadius;
        options.padding = QMarginsF(kCardInset, kCardInset, kCardInset, kCardInset);
        // The flag changes first and the cards are then set from the flags, so the members stay
        // the source of truth.
        options.onPressed = [this, flag] {
            this->*flag = !(this->*flag);
            if (sourceIp_) sourceIp_->setSelected(src_);
            if (noResolveCard_) noResolveCard_->setSelected(noResolve_);
        };
        TextStyle style = currentTheme().text.bodyMedium;
        return new CommonCard(new TooltipText(label, style), std::move(options));
    };
    // Cards start from the stored flags: source IP switched on under GEOIP shows as selected again
    // after a detour through DOMAIN.
    sourceIp_ = card(l.sourceIp(), src_, &AddOrEditRuleDialog::src_);
    noResolveCard_ = card(l.noResolve(), noResolve_, &AddOrEditRuleDialog::noResolve_);
    wrap->addWidget(sourceIp_);
    wrap->addWidget(noResolveCard_);
    params_->show();
}

// ruleAction_ must be set first, since rebuildParams() reads it, and the layout is refreshed last,
// once the cards are in place. The typed content is kept.
void AddOrEditRuleDialog::setRuleAction(RuleAction action) {
    ruleAction_ = action;
    kind_->setText(keyword(action));
    kind_->updateGeometry();
    rebuildParams();
    fieldsChanged();
}

void AddOrEditRuleDialog::chooseKind() {
    // The dialog may be gone before a choice arrives. The continuation is tied to the application
    // object, so it can still run then, and the QPointer tells it whether to act.
    QPointer<AddOrEditRuleDialog> self(this);
    const auto actions = addedRuleActions();
    showOptionsDialogOf<RuleAction>(
        this, currentAppLocalizations().ruleName(), actions, ruleAction_,
        [](const RuleAction& action) { return keyword(action); }, false)
        .then(QCoreApplication::instance(), [self](std::optional<RuleAction> chosen) {
            // Dismissing the chooser gives no value and leaves the current kind alone.
            if (self && chosen) self->setRuleAction(*chosen);
        });
}

// Blank fields come out as empty strings, not as absent values. Without an original rule, each
// call asks snowflake() for an id again.
Rule AddOrEditRuleDialog::result() const {
    Rule out;
    // An edit keeps the rule's id and its order key, so the rule keeps its
    // place; only a new rule comes without a key and goes first.
    out.id = rule_ ? rule_->id : snowflake().id();
    out.order = rule_ ? rule_->order : std::nullopt;
    out.ruleAction = ruleAction_;
    out.content = content_->text().trimmed().toStdString();
    out.ruleTarget = target_->text().trimmed().toStdString();
    out.noResolve = noResolve_;
    out.src = src_;
    return out;
}

void AddOrEditRuleDialog::submit() {
    // Both fields show their messages, not only the first failing one.
    const bool contentOk = content_->validate();
    const bool targetOk = target_->validate();
    if (!contentOk || !targetOk) return;
    // The variant must hold a Rule, the type showCommonDialog is asked for below.
    closeWith(QVariant::fromValue(result()));
}

QFuture<std::optional<Rule>> showAddOrEditRuleDialog(QWidget* context, std::optional<Rule> rule) {
    // Checked before the dialog is created, so nothing is left unowned. The caller gets a finished
    // future without a rule, the same outcome as a dismissal.
    if (!Navigator::rootOf(context)) return QtFuture::makeReadyFuture(std::optional<Rule>());
    return showCommonDialog<Rule>(context, new AddOrEditRuleDialog(std::move(rule)));
}

}  // namespace tessarin
