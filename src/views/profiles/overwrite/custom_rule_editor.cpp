/*
 * Edits one rule held in the sheet scope's ruleProvider and stores it in the profile only on a
 * successful save. Typed text, switches and picker answers all go through update(), which changes
 * the provider; the constructor's watch then copies the rule into rule_ and rebuild() makes the
 * rows again. customRuleRows() decides which rows a rule has, and makeRow() turns each into a
 * widget. Typing in the content field is the exception that skips the rebuild, so the field
 * survives. Saving runs checkCustomRule() first, and a refusal leaves the sheet open.
 */
#include "views/profiles/overwrite/custom_rule_editor.h"

#include "common/colors.h"
#include "common/error_sink.h"
#include "common/measure.h"
#include "common/snowflake.h"
#include "common/text_scale.h"
#include "features/overwrite/rule_item.h"
#include "l10n/l10n.h"
#include "pages/sheet.h"
#include "providers/database/rules.h"
#include "providers/derived/overwrite_editing.h"
#include "providers/derived/overwrite_state.h"
#include "providers/global_state.h"
#include "views/profiles/overwrite/custom_rule_picker.h"
#include "views/profiles/overwrite/custom_rule_sheet.h"
#include "views/profiles/overwrite/nested_sheet.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/glyph.h"
#include "widgets/icons.h"
#include "widgets/list_rows.h"
#include "widgets/pop_scope.h"
#include "widgets/scopes.h"
#include "widgets/scroll.h"
#include "widgets/text.h"
#include "widgets/text_field.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Adds the editor's own measures to the shared sheet style, from which the inset and bottom
// margins used in rebuild() come.
struct CustomRuleEditorStyle : CustomRuleSheetStyle {
    static constexpr int labelGap = 16;
    static constexpr int arrowGap = 4;
    static constexpr int iconSize = 16;
    static constexpr int trailingExtra = 24;
    static constexpr double editorShare = 0.6;
};

// Shared by the trailing parts and the content field, so rows with a label and rows with a text
// field have the same height. A line of 24.2 gives 25 + 24 = 49.
int ruleTrailingHeight() {
    const double line = Measure(currentTheme().text, TextScale::current()).bodyLargeHeight();
    return int(std::ceil(line)) + CustomRuleEditorStyle::trailingExtra;
}

// The label at the left and the trailing part at the right.
QWidget* ruleRowContent(const QString& label, QColor labelColor, QWidget* trailing) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CustomRuleEditorStyle::labelGap);
    TextStyle style = currentTheme().text.bodyLarge;
    style.color = labelColor;
    row->addWidget(new TooltipText(label, style), 0, Qt::AlignVCenter);
    if (trailing) {
        trailing->setFixedHeight(ruleTrailingHeight());
        row->addWidget(trailing, 1);
    } else {
        // Without a trailing part the stretch takes the free width and the label stays at the
        // left.
        row->addStretch(1);
    }
    return content;
}

// A value (or its prompt) and a forward arrow, right-aligned.
QWidget* ruleValueTrailing(const QString& text, QColor color, QWidget* leading = nullptr) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(CustomRuleEditorStyle::arrowGap);
    row->addStretch(1);
    if (leading) row->addWidget(leading, 0, Qt::AlignVCenter);
    TextStyle style = currentTheme().text.bodyLarge;
    style.color = color;
    auto* value = new TooltipText(text, style);
    // rowValue() finds the shown text by this name.
    value->setObjectName(QStringLiteral("value"));
    row->addWidget(value, 0, Qt::AlignVCenter);
    row->addWidget(new GlyphView(QStringLiteral("arrow_forward"), CustomRuleEditorStyle::iconSize, color), 0,
                   Qt::AlignVCenter);
    return box;
}

void tellRefusal(const QString& message) {
    auto asked = globalState().showMessage(message.toStdString(), std::nullopt, false);
    // The continuation takes the future itself, so it also runs when showing the message failed;
    // waitForFinished() then rethrows the error inside guarded(). The application is the context
    // because the editor may be gone by then.
    asked.then(QCoreApplication::instance(), [](QFuture<std::optional<bool>> done) {
        guarded("CustomRuleEditor.message", [&] { done.waitForFinished(); });
    });
}

}  // namespace

// --- rows and checks ---------------------------------------------------------------------

CustomRuleRows customRuleRows(const Rule& rule) {
    // The kind selects the second and third basic rows. RULE_SET gives kind, ruleSet,
    // splitStrategy; SUB_RULE gives kind, content, subRule; MATCH has no payload and gives kind,
    // splitStrategy. An id of -1 marks a rule not stored yet, which has nothing to delete, so its
    // action section stays empty.
    CustomRuleRows rows;
    const RuleAction kind = rule.ruleAction;
    rows.basic.push_back(CustomRuleRow::kind);
    if (kind != RuleAction::MATCH)
        rows.basic.push_back(kind == RuleAction::RULE_SET ? CustomRuleRow::ruleSet : CustomRuleRow::content);
    rows.basic.push_back(kind == RuleAction::SUB_RULE ? CustomRuleRow::subRule : CustomRuleRow::splitStrategy);
    if (hasParams(kind)) rows.params = {CustomRuleRow::noResolve, CustomRuleRow::sourceIp};
    if (rule.id != -1) rows.action = {CustomRuleRow::del};
    return rows;
}

bool customTargetIsValid(const std::optional<std::string>& target, const std::vector<std::string>& ruleTargets) {
    if (!target) return false;
    // Basic strategies pass without being in the list; any other name needs an exact match.
    return isBasicStrategy(target) || std::find(ruleTargets.begin(), ruleTargets.end(), *target) != ruleTargets.end();
}

bool customRuleIsInvalid(const Rule& rule, const std::vector<std::string>& ruleTargets,
                         const std::vector<std::string>& subRules) {
    // A sub-rule is judged by its subRule alone, and basic strategies get no exemption here:
    // "DIRECT" is invalid unless a sub-rule bears that name. A ruleTarget left from an earlier
    // kind plays no part.
    if (rule.ruleAction == RuleAction::SUB_RULE)
        return !rule.subRule || std::find(subRules.begin(), subRules.end(), *rule.subRule) == subRules.end();
    return !customTargetIsValid(rule.ruleTarget, ruleTargets);
}

// Checks the payload first and the target second, and returns at the first failure, so one message
// is shown at a time. An absent value counts as an empty one.
CustomRuleCheck checkCustomRule(const Rule& rule) {
    const auto& l = currentAppLocalizations();
    const RuleAction kind = rule.ruleAction;
    const auto trimmed = [](const std::optional<std::string>& value) {
        return QString::fromStdString(value.value_or(std::string())).trimmed();
    };
    // Starting from a full copy keeps the fields the kind does not use, such as the content of a
    // rule that is now a RULE_SET.
    Rule out = rule;
    // MATCH takes no payload: its line is the keyword and the target.
    if (kind == RuleAction::MATCH) {
        out.content.reset();
    } else {
        const bool ruleSet = kind == RuleAction::RULE_SET;
        // Trimming comes before the checks, so "  " is refused as empty and " a.com " is stored as
        // "a.com".
        const QString payload = trimmed(ruleSet ? rule.ruleProvider : rule.content);
        if (payload.isEmpty()) return {std::nullopt, ruleSet ? l.emptyTip(l.ruleSet()) : l.contentNotEmpty()};
        // Commas separate the parts of a rule line, so "a.com,b.com" would be read as two parts.
        // Kinds whose payload may hold commas are let through.
        if (!payloadMayHoldCommas(kind) && payload.contains(QLatin1Char(',')))
            return {std::nullopt, l.commaTip(ruleSet ? l.ruleSet() : l.content())};
        (ruleSet ? out.ruleProvider : out.content) = payload.toStdString();
    }
    const bool subRule = kind == RuleAction::SUB_RULE;
    const QString second = trimmed(subRule ? rule.subRule : rule.ruleTarget);
    if (second.isEmpty()) return {std::nullopt, subRule ? l.subRuleNotEmpty() : l.splitStrategyNotEmpty()};
    // The target gets no such exception: a group called "A,B" is refused for every kind.
    if (second.contains(QLatin1Char(','))) return {std::nullopt, l.commaTip(subRule ? l.subRule() : l.splitStrategy())};
    (subRule ? out.subRule : out.ruleTarget) = second.toStdString();
    return {std::move(out), {}};
}

bool handleSaveRule(StateContainer& scope, std::int64_t profileId) {
    CustomRuleCheck checked = checkCustomRule(scope.read(ruleProvider));
    if (!checked.rule) {
        tellRefusal(checked.message);
        return false;
    }
    Rule rule = std::move(*checked.rule);
    // The id is drawn only after the check has passed, and only for the copy being stored; the
    // rule in the scope keeps its -1.
    if (rule.id == -1) rule.id = snowflake().id();
    scope.holder(profileCustomRulesProvider(profileId)).put(std::move(rule));
    return true;
}

// --- CustomRuleEditorView ----------------------------------------------------------------

CustomRuleEditorView::CustomRuleEditorView(StateContainer& scope, std::int64_t profileId, PushSheetPage push,
                                           QWidget* parent)
    : QWidget(parent), scope_(scope), profileId_(profileId), push_(std::move(push)) {
    // Read before anything is built, since the title and the first comparison in the watch need
    // the current rule.
    rule_ = scope_.read(ruleProvider);
    QScrollArea* area = customRuleScrollArea();
    body_ = new SheetColumn;
    body_->setAutoFillBackground(false);
    sections_ = new QVBoxLayout(body_);
    sections_->setSpacing(0);
    area->setWidget(body_);

    const auto& l = currentAppLocalizations();
    AdaptiveSheetScaffold::Options options;
    // Decided once, at construction; later changes to the rule do not alter the title.
    options.title = rule_.id == -1 ? l.addRule() : l.editRule();
    options.floatingHeader = true;
    options.actions.push_back(IconButtonData{IconNames::check.toStdString(), [this] { handleSave(); }});
    scaffold_ = new AdaptiveSheetScaffold(area, std::move(options));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    // The watches come after the layout is complete, because their callbacks call rebuild(), which
    // works on sections_ and body_.
    scope_.watch(this, ruleProvider, [this](const Rule& rule) {
        // Compared before rule_ is overwritten. If "a" becomes "ab" by typing, putting "a" back
        // gives the old rule, so nothing else changed and the rows stay, with the cursor in the
        // field. A content change from elsewhere has typing_ false and rebuilds.
        const bool onlyTyped = typing_ && copyWith(rule, [&](Rule& r) { r.content = rule_.content; }) == rule_;
        rule_ = rule;
        if (!onlyTyped) rebuild();
    });
    // The names the pickers offer and the target is judged by; while the
    // configuration reloads its last value stands.
    scope_.watch(this, customOverwriteDateProvider(profileId_), [this](const CustomOverwriteDate& date) {
        targets_ = date.ruleTargets;
        proxies_ = date.proxies;
        groups_ = date.proxyGroups;
        // New targets can turn the split strategy row valid or invalid, so the rows are made
        // again.
        rebuild();
    });
    scope_.watch(this, clashConfigProvider(profileId_), [this](const AsyncValue<ClashConfig>& value) {
        const auto& config = value.value();
        // Without a configuration value both lists are empty.
        std::vector<std::string> sets = config ? std::vector<std::string>(config->ruleProviders) : std::vector<std::string>{};
        std::vector<std::string> subs = config ? std::vector<std::string>(config->subRules) : std::vector<std::string>{};
        // No rebuild follows a change here: no row depends on these names, and openPicker() reads
        // them when it makes a picker.
        if (sets == ruleSets_ && subs == subRules_) return;
        ruleSets_ = std::move(sets);
        subRules_ = std::move(subs);
    });
    // Rows take their colours and text styles from the theme when they are made, so a new theme
    // needs new rows.
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &CustomRuleEditorView::rebuild);
    rebuild();
}

// Changes the provider and not rule_, which follows through the watch. Writing to rule_ directly
// would leave the scope, and so the save, with the old value.
void CustomRuleEditorView::update(const std::function<void(Rule&)>& change) {
    scope_.holder(ruleProvider).update([&](const Rule& rule) { return copyWith(rule, change); });
}

// A missing target counts as invalid, so a new rule shows its split strategy row as an error until
// one is chosen.
bool CustomRuleEditorView::targetInvalid() const {
    return !customTargetIsValid(rule_.ruleTarget, targets_);
}

// Throws all rows away and makes them again from rule_. Pointers to rows or their controls taken
// before this call must not be used after it.
void CustomRuleEditorView::rebuild() {
    const auto& l = currentAppLocalizations();
    const QMargins margins(CustomRuleEditorStyle::inset, sheetTopPadding(this), CustomRuleEditorStyle::inset,
                           CustomRuleEditorStyle::bottom);
    sections_->setContentsMargins(margins);
    while (QLayoutItem* item = sections_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is deferred because a rebuild can start from a signal of one of these
            // widgets, such as a switch. Hiding them at once keeps the old rows from showing
            // beside the new ones until then.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from its widget. The closing
        // stretch is an item with no widget.
        delete item;
    }
    // These still point at widgets waiting for deletion. makeRow() sets again those the current
    // kind has; the others stay null, which is how the accessors report a missing row.
    shown_.clear();
    content_ = nullptr;
    targetInfo_ = nullptr;
    noResolve_ = src_ = nullptr;
    rows_ = customRuleRows(rule_);
    const auto section = [&](const std::vector<CustomRuleRow>& which, const QString& title) {
        std::vector<QWidget*> items;
        for (CustomRuleRow row : which) items.push_back(makeRow(row));
        QWidget* built = generateSectionV3(items, title);
        // An empty section is recorded with an empty title, which sectionTitles() leaves out.
        built->setProperty("sectionTitle", items.empty() ? QString() : title);
        sections_->addWidget(built);
    };
    section(rows_.basic, l.basicInfo());
    section(rows_.params, l.additionalParameters());
    section(rows_.action, l.action());
    // Takes up spare height, so the sections stay at the top.
    sections_->addStretch(1);
    // sizeHint() depends on the rows, so the parent layout has to ask for it again.
    updateGeometry();
}

QWidget* CustomRuleEditorView::makeRow(CustomRuleRow which) {
    const auto& l = currentAppLocalizations();
    const ColorScheme& colors = currentTheme().colors;
    const QColor variant = colors.onSurfaceVariant;
    DecorationListItemOptions options;
    QString label;
    QColor labelColor = colors.onSurface;
    QWidget* trailing = nullptr;
    // One helper serves both flags: the member pointer names the field to write, and the reference
    // receives the new switch. The request only updates the rule; the rebuild that follows makes a
    // switch with the new value.
    const auto flag = [&](bool value, bool Rule::*field, CommonSwitch*& out) {
        out = new CommonSwitch(value);
        connect(out, &CommonSwitch::valueRequested, this, [this, field](bool next) {
            update([&](Rule& r) { r.*field = next; });
        });
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(out, 0, Qt::AlignVCenter);
        return box;
    };
    switch (which) {
    case CustomRuleRow::kind:
        label = l.ruleName();
        trailing = ruleValueTrailing(customRuleKindName(rule_.ruleAction), variant);
        options.onPressed = [this] { (void)openPicker(CustomRuleRow::kind); };
        break;
    case CustomRuleRow::content: {
        label = l.content();
        content_ = new TextField;
        TextFieldShape shape = NoInputBorder::applied({});
        shape.height = ruleTrailingHeight();
        shape.horizontalPadding = 0;
        content_->setShape(shape);
        NoInputBorder::apply(*content_->lineEdit());
        content_->lineEdit()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        content_->setHint(l.inputRuleContent());
        content_->setText(customRuleText(rule_.content));
        // textEdited is sent for the user's edits only, so the setText() above does not write back
        // to the rule.
        connect(content_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
            // Covers just the notification that arrives during update(); the watch uses it to
            // leave this field in place.
            typing_ = true;
            update([&](Rule& r) { r.content = text.toStdString(); });
            typing_ = false;
        });
        trailing = content_;
        break;
    }
    case CustomRuleRow::ruleSet:
        label = l.ruleSet();
        trailing = ruleValueTrailing(rule_.ruleProvider ? customRuleText(rule_.ruleProvider) : l.selectRuleSet(), variant);
        options.onPressed = [this] { (void)openPicker(CustomRuleRow::ruleSet); };
        break;
    case CustomRuleRow::splitStrategy: {
        label = l.splitStrategy();
        const bool invalid = targetInvalid();
        // Made only for an invalid target. Otherwise targetInfo_ is still null from rebuild(), and
        // the trailing part is built without a leading widget.
        if (invalid) targetInfo_ = new InfoMessageButton(l.invalidPolicy(customRuleText(rule_.ruleTarget)));
        trailing = ruleValueTrailing(rule_.ruleTarget ? customRuleText(rule_.ruleTarget) : l.selectSplitStrategy(),
                                 invalid ? colors.error : variant,
                                 targetInfo_);
        options.danger = invalid;
        options.onPressed = [this] { (void)openPicker(CustomRuleRow::splitStrategy); };
        break;
    }
    case CustomRuleRow::subRule:
        label = l.subRule();
        trailing = ruleValueTrailing(rule_.subRule ? customRuleText(rule_.subRule) : l.selectSubRule(), variant);
        options.onPressed = [this] { (void)openPicker(CustomRuleRow::subRule); };
        break;
    case CustomRuleRow::noResolve:
        label = l.noResolveHostname();
        trailing = flag(rule_.noResolve, &Rule::noResolve, noResolve_);
        break;
    case CustomRuleRow::sourceIp:
        label = l.matchSourceIp();
        trailing = flag(rule_.src, &Rule::src, src_);
        break;
    case CustomRuleRow::del:
        label = l.delete_();
        labelColor = colors.error;
        options.onPressed = [this] { (void)handleDelete(); };
        break;
    }
    auto* item = new DecorationListItem(ruleRowContent(label, labelColor, trailing), std::move(options));
    // Remembers which widget shows which row, for row() and rowValue().
    shown_.emplace_back(which, item);
    return item;
}

DecorationListItem* CustomRuleEditorView::row(CustomRuleRow which) const {
    for (const auto& [kind, item] : shown_)
        if (kind == which) return item;
    return nullptr;
}

// The content row is read from its text field, as it has no label named "value". Switch rows, the
// delete row and rows not shown give an empty string.
QString CustomRuleEditorView::rowValue(CustomRuleRow which) const {
    DecorationListItem* item = row(which);
    if (!item) return {};
    if (which == CustomRuleRow::content && content_) return content_->text();
    auto* value = item->findChild<TooltipText*>(QStringLiteral("value"));
    return value ? value->text() : QString();
}

QStringList CustomRuleEditorView::sectionTitles() const {
    QStringList titles;
    for (int i = 0; i < sections_->count(); ++i) {
        // The closing stretch has no widget, hence the null check.
        QWidget* w = sections_->itemAt(i)->widget();
        if (w && !w->property("sectionTitle").toString().isEmpty()) titles << w->property("sectionTitle").toString();
    }
    return titles;
}

// Null too while the rule's kind has no parameter rows.
CommonSwitch* CustomRuleEditorView::flagSwitch(CustomRuleRow which) const {
    if (which == CustomRuleRow::noResolve) return noResolve_;
    if (which == CustomRuleRow::sourceIp) return src_;
    return nullptr;
}

void CustomRuleEditorView::handleSave() {
    // After a refusal the sheet stays open with the edits intact.
    if (handleSaveRule(scope_, profileId_)) safeNestedPop(this);
}

QFuture<void> CustomRuleEditorView::handleDelete() {
    const auto& l = currentAppLocalizations();
    // The editor can be closed while the question is open, so the continuation holds a guarded
    // pointer and runs in the application's context.
    QPointer<CustomRuleEditorView> self(this);
    return globalState()
        .showMessage(l.deleteTip(l.rule()).toStdString(), l.tip().toStdString())
        .then(QCoreApplication::instance(), [self](QFuture<std::optional<bool>> done) {
            guarded("CustomRuleEditor.delete", [&] {
                // Only an explicit yes goes on: an empty answer also differs from true. result()
                // rethrows a failure of the dialog, which is why it is read inside guarded().
                if (done.result() != true || !self) return;
                // The id must be read before the sheet is closed, since closing may end the
                // editor.
                self->scope_.holder(profileCustomRulesProvider(self->profileId_)).delAll({self->rule_.id});
                safeNestedPop(self);
            });
        });
}

// Makes the picker with the current value and the names known now. Rows that have no picker return
// a finished future.
QFuture<void> CustomRuleEditorView::openPicker(CustomRuleRow which) {
    CustomRulePickerView* picker = nullptr;
    switch (which) {
    case CustomRuleRow::kind: picker = makeRuleKindPicker(rule_.ruleAction); break;
    case CustomRuleRow::splitStrategy: picker = makeRuleTargetPicker(rule_.ruleTarget, groups_, proxies_); break;
    case CustomRuleRow::ruleSet: picker = makeRuleSetPicker(rule_.ruleProvider, ruleSets_); break;
    case CustomRuleRow::subRule: picker = makeSubRulePicker(rule_.subRule, subRules_); break;
    default: return QtFuture::makeReadyFuture();
    }
    if (!push_) {
        // With no push function nothing takes over the picker, so it is deleted here.
        delete picker;
        return QtFuture::makeReadyFuture();
    }
    QPointer<CustomRuleEditorView> self(this);
    return push_(this, picker).then(QCoreApplication::instance(), [self, which](std::optional<QVariant> chosen) {
        // A page closed without an answer leaves the rule as it was.
        if (!self || !chosen || !chosen->isValid()) return;
        self->update([&](Rule& r) {
            // A kind travels as the enum's integer, the others as text; only subRule can reach the
            // default, as rows without a picker returned earlier. Just one field changes, so a
            // payload survives a switch to MATCH and back, and is dropped only when a MATCH rule
            // is saved.
            switch (which) {
            case CustomRuleRow::kind: r.ruleAction = RuleAction(chosen->toInt()); break;
            case CustomRuleRow::splitStrategy: r.ruleTarget = chosen->toString().toStdString(); break;
            case CustomRuleRow::ruleSet: r.ruleProvider = chosen->toString().toStdString(); break;
            default: r.subRule = chosen->toString().toStdString(); break;
            }
        });
    });
}

QSize CustomRuleEditorView::sizeHint() const {
    // As tall as its rows; in a bottom sheet at most 60 % of the window.
    QSize size = scaffold_->sizeHint();
    // The height comes from the rows themselves, as a scroll area's own hint need not follow its
    // content; only the width is taken from the scaffold.
    const int rows = body_->sizeHint().height();
    // The bar is counted outside a bottom sheet, and also when no sheet provider is found. Rows of
    // 700 give 700 plus the bar there; in a bottom sheet whose limit is 480 they give 480.
    const int bar = SheetProvider::of(this) && SheetProvider::of(this)->type == SheetType::bottomSheet
                        ? 0
                        : AdaptiveSheetScaffold::barHeight;
    size.setHeight(rows + bar);
    if (SheetProvider::of(this) && SheetProvider::of(this)->type == SheetType::bottomSheet)
        size.setHeight(std::min(size.height(), customRuleSheetHeight(this, CustomRuleEditorStyle::editorShare)));
    return size;
}

}  // namespace tessarin
