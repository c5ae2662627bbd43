#pragma once

// The rows of rule lists: a selectable row that shows a rule with its
// status colour, and a switch row for a global rule of one profile.

#include "common/color_scheme.h"
#include "models/profile_config.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tessarin {

class CommonIconButton;
class CommonSwitch;
class DecorationListItem;
class SelectedDecorationListItem;
class TooltipText;

// True when the rule names something its list does not offer.
using RuleInvalidCheck = std::function<bool(const Rule&)>;

struct RuleStatus {
    bool invalid = false;
    QColor color;
    bool operator==(const RuleStatus&) const = default;
};

// DIRECT or REJECT in any letter case: the rows colour them so, and the
// custom rule checks accept them so, whatever the profile holds.
[[nodiscard]] bool isBasicStrategy(const std::optional<std::string>& name);

// Logic rules and a sub-rule's condition carry their parenthesised
// condition, commas included, as the payload; other fields take no comma.
[[nodiscard]] bool payloadMayHoldCommas(RuleAction action);

// DIRECT, REJECT and (where allowed) MATCH are valid in any letter case;
// anything else, and every SUB_RULE rule, is judged by the check, or
// invalid without one.
[[nodiscard]] RuleStatus ruleStatus(const Rule& rule, bool allowMatchTarget, const RuleInvalidCheck& onCheckInvalid,
                                    const ColorScheme& scheme);

// The fixed extent of every rule row: a body-large and a body-medium line
// and 12, at the present text scale.
[[nodiscard]] double ruleItemHeight();

class RuleItem final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool isSelected = false;
        bool isEditing = false;  // some selection is active in the list
        Rule rule;
        bool allowMatchTarget = true;
        std::function<void()> onSelected;
        std::function<void(const Rule&)> onEdit;
        RuleInvalidCheck onCheckInvalid;
    };
    explicit RuleItem(Options options, QWidget* parent = nullptr);

    [[nodiscard]] const Rule& rule() const { return options_.rule; }
    [[nodiscard]] const RuleStatus& status() const { return status_; }
    [[nodiscard]] SelectedDecorationListItem* row() const { return row_; }
    // Shown only for an invalid rule.
    [[nodiscard]] CommonIconButton* infoButton() const { return info_; }
    [[nodiscard]] TooltipText* kindText() const { return kind_; }
    [[nodiscard]] TooltipText* payloadText() const { return payload_; }
    // None when the rule has no target.
    [[nodiscard]] TooltipText* targetText() const { return target_; }
    // What the info button says.
    [[nodiscard]] QString invalidMessage() const;
    void press();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Options options_;
    RuleStatus status_;
    SelectedDecorationListItem* row_;
    CommonIconButton* info_ = nullptr;
    TooltipText* kind_;
    TooltipText* payload_;
    TooltipText* target_ = nullptr;
};

// A global rule's line with a switch; a tap anywhere flips it.
class RuleStatusItem final : public QWidget {
    Q_OBJECT
public:
    RuleStatusItem(bool value, Rule rule, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    [[nodiscard]] bool value() const { return value_; }
    [[nodiscard]] CommonSwitch* switchButton() const { return switch_; }
    [[nodiscard]] DecorationListItem* row() const { return row_; }
    [[nodiscard]] TooltipText* lineText() const { return line_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool value_;
    CommonSwitch* switch_;
    DecorationListItem* row_;
    TooltipText* line_;
};

}  // namespace tessarin
