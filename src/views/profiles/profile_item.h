#pragma once

// One card of the profile list: the display label, the subscription usage
// and the last update, and at its end the spinner of a running update or
// the button of the card's menu.

#include "common/scheduler.h"
#include "models/date_time.h"
#include "models/profile.h"
#include "models/view_items.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;

namespace tessarin {

class CommonCard;
class CommonIconButton;
class CommonPopupBox;
class TickBuilder;
class TooltipText;
struct TextStyle;

// The relative time of the last update, recomputed every 60 seconds; empty
// without a date.
class LastUpdateTimeText final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval{60'000};
    using Clock = std::function<DateTime()>;

    LastUpdateTimeText(std::optional<DateTime> lastUpdateDate, const TextStyle& style, QWidget* parent = nullptr,
                       Scheduler* scheduler = nullptr, Clock now = {});
    // What the text reads at `now`.
    [[nodiscard]] static QString describe(const std::optional<DateTime>& lastUpdateDate, const DateTime& now);
    [[nodiscard]] QString text() const;

private:
    std::optional<DateTime> date_;
    Clock now_;
    TickBuilder* ticker_;
};

// What a card's menu entries do; each gets the card's profile.
struct ProfileItemActions {
    std::function<void(std::int64_t id)> select;
    std::function<void(QWidget* context, const Profile&)> edit;
    std::function<void(QWidget* context, const Profile&)> preview;
    std::function<void(const Profile&)> sync;
    // None: the entry is shown but inert.
    std::function<void(QWidget* context, const Profile&)> override_;
    std::function<void(QWidget* context, const Profile&)> copyLink;
    std::function<void(QWidget* context, const Profile&)> exportFile;
    std::function<void(QWidget* context, const Profile&)> remove;
};

class ProfileItem final : public QWidget {
    Q_OBJECT
public:
    ProfileItem(Profile profile, std::optional<std::int64_t> currentProfileId, ProfileItemActions actions,
                QWidget* parent = nullptr, Scheduler* scheduler = nullptr);

    [[nodiscard]] const Profile& profile() const { return profile_; }
    [[nodiscard]] bool isSelected() const;
    void setCurrentProfileId(std::optional<std::int64_t> currentProfileId);
    // The spinner while the profile's update runs, else the menu button.
    void setUpdating(bool updating);
    [[nodiscard]] bool isUpdating() const { return updating_; }

    // The menu's entries for this profile, in their order.
    [[nodiscard]] std::vector<PopupMenuItemData> menuItems();
    [[nodiscard]] CommonCard* card() const { return card_; }
    [[nodiscard]] CommonIconButton* menuButton() const { return menuButton_; }
    [[nodiscard]] CommonPopupBox* menuBox() const { return menuBox_; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] LastUpdateTimeText* lastUpdateText() const { return lastUpdate_; }

private:
    Profile profile_;
    std::optional<std::int64_t> current_;
    ProfileItemActions actions_;
    bool updating_ = false;
    CommonCard* card_ = nullptr;
    TooltipText* title_ = nullptr;
    LastUpdateTimeText* lastUpdate_ = nullptr;
    QStackedLayout* endStack_ = nullptr;
    CommonIconButton* menuButton_ = nullptr;
    CommonPopupBox* menuBox_ = nullptr;
};

}  // namespace tessarin
