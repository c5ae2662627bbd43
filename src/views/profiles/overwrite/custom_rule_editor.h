#pragma once

// The editor of one custom rule; it pushes the four pickers of
// custom_rule_picker.h (kind, target, rule set, sub-rule). The pages work on
// the sheet's own scope, whose ruleProvider holds the edited rule; nothing is
// stored until a save passes its checks.

#include "models/profile_config.h"

#include <QFuture>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tessarin {

class AdaptiveSheetScaffold;
class CommonSwitch;
class DecorationListItem;
class InfoMessageButton;
class StateContainer;
class TextField;

// The rows the editor shows for a rule, by section.
enum class CustomRuleRow { kind, content, ruleSet, splitStrategy, subRule, noResolve, sourceIp, del };
struct CustomRuleRows {
    std::vector<CustomRuleRow> basic;
    std::vector<CustomRuleRow> params;
    std::vector<CustomRuleRow> action;
    bool operator==(const CustomRuleRows&) const = default;
};
[[nodiscard]] CustomRuleRows customRuleRows(const Rule& rule);

// Whether a custom rule names what the profile does not offer: a sub-rule
// outside `subRules`, any other target outside `ruleTargets`. Proxy and
// group names compare exactly, as the core does; DIRECT and REJECT in any
// letter case, as the rows colour them.
[[nodiscard]] bool customRuleIsInvalid(const Rule& rule, const std::vector<std::string>& ruleTargets,
                                       const std::vector<std::string>& subRules);
[[nodiscard]] bool customTargetIsValid(const std::optional<std::string>& target,
                                       const std::vector<std::string>& ruleTargets);

// The rule as it is stored: values trimmed, and a MATCH rule without a
// payload (its line is "MATCH,<target>"); the message that refuses it instead.
struct CustomRuleCheck {
    std::optional<Rule> rule;
    QString message;
};
[[nodiscard]] CustomRuleCheck checkCustomRule(const Rule& rule);

// Checks the edited rule of `scope` and stores it in the profile's custom
// rules (a new rule gets a fresh id and goes first); shows the refusal and
// answers false otherwise.
bool handleSaveRule(StateContainer& scope, std::int64_t profileId);

// How a page of the sheet opens the next page and waits for its answer.
using PushSheetPage = std::function<QFuture<std::optional<QVariant>>(QWidget* from, QWidget* page)>;

class CustomRuleEditorView final : public QWidget {
    Q_OBJECT
public:
    // `scope` holds ruleProvider for the sheet; pages are pushed through `push`.
    CustomRuleEditorView(StateContainer& scope, std::int64_t profileId, PushSheetPage push, QWidget* parent = nullptr);

    [[nodiscard]] const Rule& rule() const { return rule_; }
    [[nodiscard]] const CustomRuleRows& rows() const { return rows_; }
    [[nodiscard]] DecorationListItem* row(CustomRuleRow which) const;
    [[nodiscard]] QString rowValue(CustomRuleRow which) const;
    // Section titles in order, as shown.
    [[nodiscard]] QStringList sectionTitles() const;
    [[nodiscard]] AdaptiveSheetScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] TextField* contentField() const { return content_; }
    [[nodiscard]] CommonSwitch* flagSwitch(CustomRuleRow which) const;
    // Shown only while the target is not offered.
    [[nodiscard]] InfoMessageButton* targetInfo() const { return targetInfo_; }
    [[nodiscard]] bool targetInvalid() const;

    // The check action: save, then close the sheet.
    void handleSave();
    // The delete row: asks, then removes the rule and closes the sheet.
    QFuture<void> handleDelete();
    // Pushes the row's picker and applies its answer.
    QFuture<void> openPicker(CustomRuleRow which);

    [[nodiscard]] QSize sizeHint() const override;

private:
    void rebuild();
    void update(const std::function<void(Rule&)>& change);
    QWidget* makeRow(CustomRuleRow which);

    StateContainer& scope_;
    std::int64_t profileId_;
    PushSheetPage push_;
    Rule rule_;
    CustomRuleRows rows_;
    std::vector<std::string> targets_;
    std::vector<Proxy> proxies_;
    std::vector<ProxyGroup> groups_;
    std::vector<std::string> ruleSets_;
    std::vector<std::string> subRules_;
    bool typing_ = false;
    AdaptiveSheetScaffold* scaffold_;
    QWidget* body_;
    QVBoxLayout* sections_;
    std::vector<std::pair<CustomRuleRow, DecorationListItem*>> shown_;
    TextField* content_ = nullptr;
    InfoMessageButton* targetInfo_ = nullptr;
    CommonSwitch* noResolve_ = nullptr;
    CommonSwitch* src_ = nullptr;
};

}  // namespace tessarin
