#pragma once

// The member editor of a custom proxy group, for its member proxies or its
// member providers: the include-all switch, the ordered list with remove
// buttons and drag to reorder, and Add, which opens the picker. It edits the
// group in the sheet's editing holder; taps on remove are batched into one
// change of the group.

#include "views/profiles/overwrite/custom/group_members.h"

#include <QPointer>
#include <chrono>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QBoxLayout;
class QScrollArea;

namespace tessarin {

class AdaptiveSheetScaffold;
class CommonButton;
class CommonIconButton;
class CommonSwitch;
class DecorationListItem;
class ExternalDismissible;
class FrameClock;
class InfoMessageButton;
class ListItem;
class Navigator;
class NullStatus;
class ReorderableList;
class Scheduler;
class StateContainer;

// How a member page is hosted: where it opens the next page, and the clocks
// its motion and holds run on (the UI loop's and the current clock when null).
struct GroupMembersHost {
    std::function<void(QWidget* from, QWidget* page)> open;
    FrameClock* clock = nullptr;
    Scheduler* scheduler = nullptr;
};

// Pushes `page` as a further page on the navigator that shows `from`.
void openNestedPage(QWidget* from, QWidget* page);

// Calls `onLeave` once, when the page's route starts to leave its navigator
// (back, the sheet's back button, a pop from outside).
void whenRouteLeaves(QWidget* page, std::function<void()> onLeave);

// The page height in a bottom sheet: a share of the view's height; none in
// a side sheet or as a page.
[[nodiscard]] std::optional<int> sheetPageHeight(StateContainer& container, const QWidget* page, double share);

class GroupMembersEditor final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBottomSheetShare = 0.85;
    static constexpr std::chrono::milliseconds kRemoveWait{450};

    // `container` is the sheet's scope with the editing holder bound.
    GroupMembersEditor(StateContainer& container, std::int64_t profileId, GroupMembersKind kind,
                       GroupMembersHost host = {}, QWidget* parent = nullptr);

    [[nodiscard]] GroupMembersKind kind() const { return kind_; }
    [[nodiscard]] const std::vector<std::string>& members() const { return members_; }
    [[nodiscard]] const MarkBatch& removals() const { return *removals_; }

    // Parts, for tests and the gallery.
    [[nodiscard]] AdaptiveSheetScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] CommonSwitch* flagSwitch() const;
    [[nodiscard]] ListItem* flagRow() const { return flagRow_; }
    [[nodiscard]] CommonIconButton* tipButton() const { return tip_; }
    [[nodiscard]] CommonButton* addButton() const { return add_; }
    [[nodiscard]] ReorderableList* list() const { return list_; }
    // None while the list shows.
    [[nodiscard]] NullStatus* emptyState() const;
    struct Row {
        ExternalDismissible* dismissible = nullptr;
        DecorationListItem* item = nullptr;
        CommonIconButton* remove = nullptr;
        QWidget* subtitle = nullptr;
        InfoMessageButton* info = nullptr;  // shown only while invalid
    };
    // The row of the member at `index`; empty for a row built as gone.
    [[nodiscard]] Row row(int index) const;
    [[nodiscard]] bool isInvalid(int index) const;
    [[nodiscard]] QString invalidText(int index) const;

    void handleRemove(const std::string& name);
    void handleRealRemove();
    // `to` is the member's index in the new order.
    void handleReorder(int from, int to);
    void handleChangeFlag();
    void handleShowTip();
    void handleToAdd();
    // Puts the marked removals into the group now (the page is leaving).
    void applyPending();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setGroup(const ProxyGroup& group);
    void rebuildRows();
    void refreshMarks();
    void refreshValidity(int index);
    [[nodiscard]] QWidget* buildRow(int index);
    [[nodiscard]] ProxyGroup group() const;
    void update(const std::function<ProxyGroup(const ProxyGroup&)>& change);

    StateContainer& container_;
    std::int64_t profileId_;
    GroupMembersKind kind_;
    GroupMembersHost host_;
    std::string key_;
    std::vector<std::string> members_;
    bool flag_ = false;
    std::map<std::string, std::string> types_;
    std::set<std::string> cyclic_;
    std::vector<ProxyGroup> stored_;
    std::map<std::string, bool> valid_;

    MarkBatch* removals_;
    AdaptiveSheetScaffold* scaffold_ = nullptr;
    QWidget* topGap_ = nullptr;
    ListItem* flagRow_ = nullptr;
    CommonIconButton* tip_ = nullptr;
    CommonButton* add_ = nullptr;
    QBoxLayout* column_ = nullptr;
    ReorderableList* list_ = nullptr;
    NullStatus* empty_ = nullptr;
    std::vector<Row> rows_;
    bool built_ = false;
};

}  // namespace tessarin
