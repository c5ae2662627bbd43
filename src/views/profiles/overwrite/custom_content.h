#pragma once

// The editor of the custom override mode: how many custom proxy groups and
// custom rules the profile has, the way to each list, and a quick fill from
// the profile's own configuration. It takes the profile from the
// ProfileIdProvider above it.

#include <QFuture>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace tessarin {

class CommonButton;
class CountPlate;
class MoreActionButton;
class StateContainer;

// The pages the summary opens: the custom proxy groups list and the custom
// rules list of the profile.
[[nodiscard]] QWidget* buildCustomProxyGroupsPage(StateContainer& container, std::int64_t profileId);
[[nodiscard]] QWidget* buildCustomRulesPage(StateContainer& container, std::int64_t profileId);

// Whether the quick fill is offered: a half with nothing stored (a count of
// 0; -1 is "not loaded yet") while the configuration has something for it.
[[nodiscard]] bool offersQuickFill(std::int64_t groupCount, std::int64_t ruleCount, bool hasGroups, bool hasRules);

class CustomContent final : public QWidget {
    Q_OBJECT
public:
    explicit CustomContent(StateContainer& container, QWidget* parent = nullptr);

    [[nodiscard]] MoreActionButton* groupsEntry() const { return groupsEntry_; }
    [[nodiscard]] MoreActionButton* rulesEntry() const { return rulesEntry_; }
    [[nodiscard]] QString groupCountText() const;
    [[nodiscard]] QWidget* groupBadge() const;
    [[nodiscard]] QString ruleCountText() const;
    // None while the banner is hidden.
    [[nodiscard]] QWidget* banner() const;
    [[nodiscard]] CommonButton* quickFillButton() const { return quickFill_; }

    void handleToProxyGroupsView();
    void handleToRulesView();
    // Asks, then copies the configuration's groups and rules into each half
    // that holds nothing yet; a half with data keeps it.
    QFuture<void> handleUseDefault();

protected:
    bool event(QEvent* event) override;

private:
    friend struct CustomContentFlows;
    void followProfile();
    void refresh();

    StateContainer& container_;
    std::optional<std::int64_t> profileId_;
    std::int64_t groupCount_ = -1;
    std::int64_t ruleCount_ = -1;
    bool hasGroups_ = false;
    bool hasRules_ = false;
    MoreActionButton* groupsEntry_;
    MoreActionButton* rulesEntry_;
    CountPlate* groupBadge_;
    CountPlate* ruleBadge_;
    QWidget* banner_;
    CommonButton* quickFill_;
};

}  // namespace tessarin
