#pragma once

// The custom proxy groups of one profile: dragged into order, added and
// opened for editing in the group's nested sheet.

#include "models/profile_config.h"

#include <QWidget>

#include <cstdint>
#include <vector>

namespace tessarin {

class CommonButton;
class DecorationListItem;
class NullStatus;
class ReorderableList;
class StateContainer;

class CustomProxyGroupsView final : public QWidget {
    Q_OBJECT
public:
    CustomProxyGroupsView(StateContainer& container, std::int64_t profileId, QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<ProxyGroup>& groups() const { return groups_; }
    [[nodiscard]] ReorderableList* list() const { return list_; }
    [[nodiscard]] NullStatus* emptyStatus() const { return empty_; }
    [[nodiscard]] CommonButton* addButton() const { return add_; }
    // The row of the group at `index` (its filled list row).
    [[nodiscard]] DecorationListItem* row(int index) const;
    // The row's validity marker, none while the group is valid.
    [[nodiscard]] QWidget* marker(int index) const;

    void handleAdd();
    void handleEditProxyGroup(const ProxyGroup& group);
    // `to` is the row's final index, as a drop gives it.
    void handleReorder(int from, int to);

private:
    void show(std::vector<ProxyGroup> groups);
    [[nodiscard]] QWidget* buildRow(int index);

    StateContainer& container_;
    std::int64_t profileId_;
    std::vector<ProxyGroup> groups_;
    ReorderableList* list_;
    NullStatus* empty_;
    CommonButton* add_;
};

}  // namespace tessarin
