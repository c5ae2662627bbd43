#pragma once

// The service's desktop sidebar around the shell's page area. In the mobile
// view mode the page area shows alone; above 600 a 256-wide sidebar stands
// beside it: the logo and name, the navigation items, the user card at the
// bottom, and a vertical progress strip down its right edge while the
// proxies load. The page area's width is reported after each frame as the
// side width (view width less the area's width), only when it changed.

#include "enum/enums.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tessarin {

class AccelController;
class AnimationController;
class FrameClock;
class StateContainer;


struct SidebarStyle {
    static constexpr int width = 256;
    static constexpr int paddingX = 24;
    static constexpr int paddingY = 24;
    static constexpr int logoSize = 40;
    static constexpr int headerGap = 12;
    static constexpr int headerBottom = 32;
    static constexpr int itemWidth = 207;
    static constexpr int itemHeight = 40;
    static constexpr int itemGap = 8;
    static constexpr int itemIcon = 20;
    static constexpr double itemRadius = 12;
    static constexpr int cardHeight = 64;
    static constexpr int badgeSize = 36;
    static constexpr double cardRadius = 16;
    static constexpr int stripWidth = 4;
    static constexpr std::chrono::milliseconds selectMotion{200};
};

// The sidebar's text for a page label ("仪表盘" for home and dashboard,
// "套餐商城" for plans, "用户中心" for profile, ...).
[[nodiscard]] QString sidebarLabel(PageLabel label);

// The logo beside the program: "assets/images/icon.png" under its folder.
[[nodiscard]] QString sidebarLogoPath();

// One navigation entry, 207 by 40; the selected look fades in over 200 ms.
class SidebarItem final : public QAbstractButton {
    Q_OBJECT
public:
    SidebarItem(QString icon, PageLabel label, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    void setSelected(bool selected, bool animate = true);
    [[nodiscard]] bool isSelected() const { return selected_; }
    [[nodiscard]] PageLabel label() const { return label_; }
    // 0 plain, 1 selected; between while the look changes.
    [[nodiscard]] double selection() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString icon_;
    PageLabel label_;
    bool selected_ = false;
    bool hovered_ = false;
    AnimationController* motion_;
};

// The indeterminate progress strip, sweeping downward on the frame clock.
class VerticalProgressStrip final : public QWidget {
    Q_OBJECT
public:
    explicit VerticalProgressStrip(QWidget* parent = nullptr, FrameClock* clock = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AnimationController* sweep_;
};

class AccelSidebar;

class AccelSidebarContainer final : public QWidget {
    Q_OBJECT
public:
    // The container and the controller outlive the widget; it owns `content`.
    AccelSidebarContainer(StateContainer& container, AccelController& controller, QWidget* content,
                          QWidget* parent = nullptr, FrameClock* clock = nullptr);

    [[nodiscard]] QWidget* content() const { return content_; }
    // The sidebar, or null while the view is mobile.
    [[nodiscard]] AccelSidebar* sidebar() const;
    [[nodiscard]] QWidget* contentArea() const { return area_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place();
    void scheduleWidthReport();
    void reportWidth();

    StateContainer& container_;
    AccelController& controller_;
    FrameClock* clock_;
    QWidget* content_;
    QWidget* area_;
    QPointer<AccelSidebar> sidebar_;
    bool mobile_ = true;
    bool reportPending_ = false;
};

class AccelSidebar final : public QWidget {
    Q_OBJECT
public:
    AccelSidebar(StateContainer& container, AccelController& controller, QWidget* parent = nullptr,
                 FrameClock* clock = nullptr);

    [[nodiscard]] const std::vector<SidebarItem*>& items() const { return items_; }
    [[nodiscard]] QAbstractButton* userCard() const { return userCard_; }
    [[nodiscard]] VerticalProgressStrip* progressStrip() const { return strip_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncItems(bool animate);
    void syncLoading();

    StateContainer& container_;
    AccelController& controller_;
    FrameClock* clock_;
    QVBoxLayout* itemsColumn_;
    std::vector<SidebarItem*> items_;
    QAbstractButton* userCard_;
    VerticalProgressStrip* strip_;
};

// The shell's page area inside the service sidebar container (the sidebar
// follows the brightness itself, so the page area is never rebuilt).
[[nodiscard]] QWidget* wrapSidebar(StateContainer& container, AccelController& controller, QWidget* pageArea);

}  // namespace tessarin
