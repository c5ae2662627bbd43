#pragma once

// The page of the global added rules: simple rules that belong to no
// profile and go in front of every standard profile's rules.

#include "features/overwrite/rule_list_editor.h"

#include <QFuture>
#include <QWidget>

class QStackedLayout;

namespace tessarin {

class CommonScaffold;
class NullStatus;
class StateContainer;

class AddedRulesView final : public QWidget {
    Q_OBJECT
public:
    explicit AddedRulesView(StateContainer& container, RuleListOptions options = {}, QWidget* parent = nullptr);

    [[nodiscard]] RuleListEditor* editor() const { return editor_; }
    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    // Shown only while there is no rule.
    [[nodiscard]] NullStatus* emptyState() const;
    // Back: clears a selection first, else closes the page.
    QFuture<bool> handleBack();

private:
    void refresh();

    RuleListEditor* editor_;
    CommonScaffold* scaffold_;
    QStackedLayout* stack_;
    NullStatus* empty_;
};

}  // namespace tessarin
