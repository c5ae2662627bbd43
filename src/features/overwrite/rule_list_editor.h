#pragma once

// The selectable, reorderable list of rule rows that the global rules page
// and the override editors share: a selection of rule ids kept under the
// list's own key, the header's actions, delete with a question, select all,
// back that clears a selection first, and drag to reorder.

#include "common/frame_clock.h"
#include "common/scheduler.h"
#include "features/overwrite/rule_item.h"
#include "models/profile_config.h"
#include "providers/container/state_container.h"
#include "providers/database/rules.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessarin {

class CommonButton;
class CommonIconButton;
class ReorderableList;

// Where a rule list lives: the holder that changes it and how to follow it.
struct RuleListSource {
    std::function<RuleList&()> holder;
    // Calls back now and on every change while `owner` lives.
    std::function<void(QObject* owner, std::function<void(const std::vector<Rule>&)>)> watch;
};

template <typename E>
[[nodiscard]] RuleListSource ruleListSource(StateContainer& container, const E& entry) {
    QPointer<StateContainer> c(&container);
    RuleListSource source;
    source.holder = [c, entry]() -> RuleList& { return c->holder(entry); };
    source.watch = [c, entry](QObject* owner, std::function<void(const std::vector<Rule>&)> onList) {
        if (!c) return;
        c->watch(owner, entry, [onList = std::move(onList)](const AsyncValue<std::vector<Rule>>& value) {
            onList(value.valueOr({}));
        });
    };
    return source;
}

struct RuleListOptions {
    bool allowMatchTarget = true;
    RuleInvalidCheck onCheckInvalid;
    QMargins padding{16, 16, 16, 16};
    // As tall as its rows, inside a page that scrolls.
    bool shrinkWrap = false;
    // The hold before a drag; the UI loop's and the current clock when null.
    Scheduler* scheduler = nullptr;
    FrameClock* clock = nullptr;
    // Opens the editor of a rule (none: a new one); by default the rule
    // dialog, whose result is put into the list.
    std::function<void(std::optional<Rule>)> openEditor;
};

class RuleListEditor final : public QWidget {
    Q_OBJECT
public:
    using Selection = std::set<std::int64_t>;

    RuleListEditor(StateContainer& container, RuleListSource source, RuleListOptions options = {},
                   QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<Rule>& rules() const { return rules_; }
    [[nodiscard]] const Selection& selection() const { return selection_; }
    [[nodiscard]] const std::string& selectionKey() const { return key_; }
    [[nodiscard]] ReorderableList* list() const { return list_; }
    [[nodiscard]] RuleItem* item(int index) const;

    // The header's actions for the present selection, made anew: delete and
    // "Select all" while selecting, else "Add"; the trailing gap when asked.
    [[nodiscard]] QList<QWidget*> makeActions(bool trailingGap);
    // The buttons of the last makeActions (null when not offered).
    [[nodiscard]] CommonIconButton* deleteButton() const { return delete_; }
    [[nodiscard]] CommonButton* mainButton() const { return main_; }

    void addOrUpdate(std::optional<Rule> rule = std::nullopt);
    void toggle(std::int64_t id);
    void selectAll();
    // Asks first; deletes the selected rules only on Confirm.
    void requestDelete();
    void clearSelection();
    // Back: true when it only cleared the selection.
    bool backClearsSelection();
    // Moves a row as a drop does: `to` is its final index.
    void move(int from, int to);
    // Builds the rows again (the invalid check's answers changed).
    void rebuildRows();

signals:
    void selectionChanged();
    void rulesChanged();

private:
    void setSelection(Selection selection);
    void placePositions(int dragged);
    [[nodiscard]] QWidget* buildRow(int index);

    StateContainer& container_;
    RuleListSource source_;
    RuleListOptions options_;
    std::string key_;
    std::vector<Rule> rules_;
    std::vector<std::int64_t> ids_;
    Selection selection_;
    ReorderableList* list_;
    CommonIconButton* delete_ = nullptr;
    CommonButton* main_ = nullptr;
};

}  // namespace tessarin
