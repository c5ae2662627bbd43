#pragma once

// The dialog that adds or edits one simple rule. It stores nothing: it
// closes with the rule and the caller stores it.

#include "models/profile_config.h"
#include "widgets/dialog.h"

#include <QFuture>

#include <optional>
#include <vector>

namespace tessarin {

class CommonButton;
class CommonCard;
class CommonPopupBox;
class DialogField;
class TextButton;

class AddOrEditRuleDialog final : public CommonDialog {
    Q_OBJECT
public:
    // No rule: add.
    explicit AddOrEditRuleDialog(std::optional<Rule> rule = std::nullopt, QWidget* parent = nullptr);

    [[nodiscard]] RuleAction ruleAction() const { return ruleAction_; }
    [[nodiscard]] bool noResolve() const { return noResolve_; }
    [[nodiscard]] bool src() const { return src_; }
    [[nodiscard]] CommonButton* kindButton() const { return kind_; }
    [[nodiscard]] DialogField* contentField() const { return content_; }
    [[nodiscard]] DialogField* targetField() const { return target_; }
    [[nodiscard]] CommonPopupBox* targetMenu() const { return menu_; }
    // The source-IP and no-resolve cards; null while the kind has no parameters.
    [[nodiscard]] CommonCard* sourceIpCard() const { return sourceIp_; }
    [[nodiscard]] CommonCard* noResolveCard() const { return noResolveCard_; }
    [[nodiscard]] TextButton* confirmButton() const { return confirm_; }

    // The target menu's entries, in order.
    [[nodiscard]] static std::vector<QString> targetEntries();

    // Opens the kind chooser; its choice, if any, becomes the kind.
    void chooseKind();
    void setRuleAction(RuleAction action);
    // Checks both fields; closes with the rule when they pass.
    void submit();
    // The rule the fields make now (unchecked).
    [[nodiscard]] Rule result() const;

private:
    void rebuildParams();
    void fieldsChanged();

    std::optional<Rule> rule_;
    RuleAction ruleAction_ = RuleAction::DOMAIN;
    bool noResolve_ = false;
    bool src_ = false;
    QWidget* body_;
    CommonButton* kind_;
    DialogField* content_;
    DialogField* target_;
    CommonPopupBox* menu_;
    QWidget* params_;
    CommonCard* sourceIp_ = nullptr;
    CommonCard* noResolveCard_ = nullptr;
    TextButton* confirm_;
};

// Shows the dialog on the root navigator; none when it is dismissed.
QFuture<std::optional<Rule>> showAddOrEditRuleDialog(QWidget* context, std::optional<Rule> rule = std::nullopt);

}  // namespace tessarin
