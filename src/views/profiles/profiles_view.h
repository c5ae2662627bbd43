#pragma once

// The page of all profiles: a grid of cards with the current one marked,
// update-all and sort in the title bar, the add sheet behind the floating
// button, and each card's menu.

#include "common/scheduler.h"
#include "models/app_records.h"
#include "models/profile.h"
#include "models/view_state.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QScrollArea;

namespace tessarin {

class Clipboard;
class CommonIconButton;
class CommonScaffold;
class ProfileGrid;
class NullStatus;
class ProfileItem;
class ReorderableList;
class StateContainer;

// What the page reaches outside the state container.
struct ProfilesViewPorts {
    // The service's sync: the account's latest subscription for its own
    // profile, any other profile from its own URL. None: Sync fails clearly.
    std::function<QFuture<void>(const Profile&)> updateProfileWithLatestUrl;
    // The override editor of a profile; none: the entry is inert.
    std::function<QWidget*(std::int64_t profileId)> overwritePage;
    Clipboard* clipboard = nullptr;  // none: the system's
    Scheduler* scheduler = nullptr;  // the last-update ticks and the edit page's delay; none: the UI loop's
};

class ProfilesView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGridInset = 16;
    static constexpr int kGridBottomInset = 88;

    ProfilesView(StateContainer& container, ProfilesViewPorts ports, QWidget* parent = nullptr);

    [[nodiscard]] CommonScaffold* scaffold() const { return scaffold_; }
    [[nodiscard]] ProfileGrid* grid() const { return grid_; }
    [[nodiscard]] NullStatus* emptyState() const { return empty_; }
    [[nodiscard]] CommonIconButton* updateAllButton() const { return updateAll_; }
    [[nodiscard]] CommonIconButton* sortButton() const { return sort_; }
    [[nodiscard]] QWidget* addButton() const { return add_; }
    [[nodiscard]] std::vector<ProfileItem*> items() const;
    [[nodiscard]] ProfileItem* itemFor(std::int64_t id) const;
    [[nodiscard]] const ProfilesState& state() const { return state_; }
    [[nodiscard]] bool isUpdatingAll() const { return updatingAll_; }

    // The title bar's actions and the floating button.
    QFuture<void> updateProfiles(const std::vector<Profile>& profiles);
    void showSortSheet();
    void showAddSheet();

    // The card menu's actions.
    void editProfile(QWidget* context, const Profile& profile);
    void previewProfile(QWidget* context, const Profile& profile);
    QFuture<void> syncProfile(const Profile& profile);
    void openOverride(QWidget* context, const Profile& profile);
    void copyLink(QWidget* context, const Profile& profile);
    QFuture<void> exportFile(QWidget* context, const Profile& profile);
    QFuture<void> deleteProfile(const Profile& profile);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void setLoading(bool loading);
    void refreshActions();
    [[nodiscard]] ProfileItem* buildCard(const Profile& profile);
    void updateVisibleArea();
    [[nodiscard]] QFuture<void> latest(const Profile& profile) const;

    StateContainer& container_;
    ProfilesViewPorts ports_;
    ProfilesState state_;
    bool updatingAll_ = false;
    CommonScaffold* scaffold_ = nullptr;
    QWidget* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ProfileGrid* grid_ = nullptr;
    NullStatus* empty_ = nullptr;
    CommonIconButton* updateAll_ = nullptr;
    CommonIconButton* sort_ = nullptr;
    QWidget* add_ = nullptr;
};

// The sort sheet: the profiles on a copy of the list, re-ordered by
// dragging a row's handle; the check stores the orders 0, 1, 2...
class ReorderableProfilesSheet final : public QWidget {
    Q_OBJECT
public:
    ReorderableProfilesSheet(std::vector<Profile> profiles, std::function<void(std::vector<Profile>)> onSave,
                             QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<Profile>& profiles() const { return profiles_; }
    [[nodiscard]] ReorderableList* list() const { return list_; }
    // A drop as the list reports it: `to` is the final index.
    void move(int from, int to);
    // Pops the sheet, then hands the order on.
    void save();

private:
    std::vector<Profile> profiles_;
    std::function<void(std::vector<Profile>)> onSave_;
    ReorderableList* list_;
};

}  // namespace tessarin
