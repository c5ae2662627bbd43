#pragma once

// The page of one profile's custom rules: the rules that, when there is at
// least one, replace the profile's own rules in its configuration, in the
// order shown. Rows whose target or sub-rule the profile does not offer are
// marked; adding and editing happen in the rule sheet.

#include "features/overwrite/rule_list_editor.h"

#include <QFuture>
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QStackedLayout;

namespace tessarin {

class CommonScaffold;
class NullStatus;
class StateContainer;

// Opens the sheet that adds (none) or edits a custom rule of the profile.
QFuture<std::optional<QVariant>> showCustomRuleSheet(QWidget* context, StateContainer& container,
                                                     std::int64_t profileId, std::optional<Rule> rule);

class CustomRulesView final : public QWidget {
    Q_OBJECT
public:
    CustomRulesView(StateContainer& container, std::int64_t profileId, RuleListOptions options = {},
                    QWidget* parent = nullptr);

    [[nodiscard]] std::int64_t profileId() const { return profileId_; }
    [[nodiscard]] RuleListEditor* editor() const { return editor_; }
    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    // Shown only while there is no rule.
    [[nodiscard]] NullStatus* emptyState() const;

private:
    struct Names {
        std::vector<std::string> ruleTargets;
        std::vector<std::string> subRules;
        bool operator==(const Names&) const = default;
    };
    void refresh();

    std::int64_t profileId_;
    std::shared_ptr<Names> names_ = std::make_shared<Names>();
    RuleListEditor* editor_;
    CommonScaffold* scaffold_;
    QStackedLayout* stack_;
    NullStatus* empty_;
};

}  // namespace tessarin
