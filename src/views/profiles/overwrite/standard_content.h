#pragma once

// The editor of the standard override mode: the profile's added rules and
// the entry to the page of per-profile switches for the global rules. It
// takes the profile from the ProfileIdProvider above it.

#include "features/overwrite/rule_list_editor.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tessarin {

class EmptyOrScrollList;
class MoreActionButton;
class NullStatus;
class StateContainer;

class StandardContent final : public QWidget {
    Q_OBJECT
public:
    explicit StandardContent(StateContainer& container, RuleListOptions options = {}, QWidget* parent = nullptr);

    // None until it stands below a ProfileIdProvider.
    [[nodiscard]] std::optional<std::int64_t> profileId() const { return profileId_; }
    [[nodiscard]] RuleListEditor* editor() const { return editor_; }
    [[nodiscard]] QWidget* header() const { return header_; }
    [[nodiscard]] MoreActionButton* globalRulesEntry() const { return entry_; }
    // Back: clears a selection first, else closes the page it stands on.
    QFuture<bool> handleBack();
    // Pushes the page of the global rule switches for this profile.
    void openGlobalRules();

protected:
    bool event(QEvent* event) override;

private:
    void followProfile();
    void build(std::int64_t profileId);
    void rebuildHeader();

    StateContainer& container_;
    RuleListOptions options_;
    std::optional<std::int64_t> profileId_;
    // The names the profile offers as targets and sub-rules.
    std::shared_ptr<std::set<std::string>> targets_ = std::make_shared<std::set<std::string>>();
    std::shared_ptr<std::set<std::string>> subRules_ = std::make_shared<std::set<std::string>>();
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    QWidget* header_ = nullptr;
    RuleListEditor* editor_ = nullptr;
    MoreActionButton* entry_ = nullptr;
};

// The global rules, each with a switch that turns it off for one profile.
class EditGlobalAddedRulesView final : public QWidget {
    Q_OBJECT
public:
    EditGlobalAddedRulesView(StateContainer& container, std::int64_t profileId, QWidget* parent = nullptr);

    [[nodiscard]] int rowCount() const;
    [[nodiscard]] RuleStatusItem* row(int index) const;
    [[nodiscard]] NullStatus* emptyState() const;

private:
    void rebuild();

    StateContainer& container_;
    std::int64_t profileId_;
    std::vector<Rule> rules_;
    std::vector<std::int64_t> disabled_;
    EmptyOrScrollList* body_;
};

}  // namespace tessarin
