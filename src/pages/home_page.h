#pragma once

#include "common/animation_controller.h"
#include "models/view_items.h"
#include "pages/home_state_port.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace tessarin {

class AnimatedColor;

class Navigator;
class NavigationBar;
class Route;

// The navigation pages side by side, one in view. Only the shell moves it
// (wheel and drags never turn pages). On the wide layouts each page lives in
// a navigator of its own; pages not kept are deleted once out of view and
// built again when they return.
class HomePageView final : public QWidget {
    Q_OBJECT
public:
    HomePageView(HomeStatePort& port, std::vector<NavigationItem> items, bool mobile, QWidget* parent = nullptr,
                 FrameClock* clock = nullptr);
    ~HomePageView() override;

    // New items or a layout change; routes pushed inside pages survive a
    // layout change and move to where a push would now put them.
    void setItems(std::vector<NavigationItem> items, bool mobile);
    // Moves to the first item with that label; nothing when none has it.
    void toPage(PageLabel label, bool withoutAnimation = false);

    // The index moved to (the one in view once a slide ends).
    [[nodiscard]] int currentIndex() const { return index_; }
    [[nodiscard]] int count() const { return static_cast<int>(items_.size()); }
    [[nodiscard]] QWidget* pageAt(int index) const;
    [[nodiscard]] Navigator* navigatorAt(int index) const;
    [[nodiscard]] bool isMoving() const;

signals:
    void currentIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot {
        QPointer<QWidget> page;
        QPointer<Navigator> navigator;
    };
    [[nodiscard]] QWidget* holder(int index) const;
    void ensureBuilt(int index);
    void releaseOutOfView();
    void placeSlots();
    void switchLayout(bool mobile);

    HomeStatePort& port_;
    FrameClock* clock_;
    std::vector<NavigationItem> items_;
    std::vector<Slot> slots_;
    bool mobile_;
    int index_ = 0;
    double from_ = 0.0;
    double position_ = 0.0;
    AnimationController* slide_;
};

// The application's shell: the page view, the bottom bar on the narrow
// layout or the rail beside the pages on the wide ones, and back handling.
class HomePage final : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(HomeStatePort& port, QWidget* parent = nullptr, FrameClock* clock = nullptr);

    // The shell's back handler: closes the topmost route of the page in view,
    // else hands over to back-or-exit. Always answers false: the shell itself
    // never pops. A request while back-or-exit is still running is ignored.
    QFuture<bool> handleBack();
    // A back request from a key or the mouse's back button: the topmost route
    // of the page in view decides; false when nothing popped or intercepted.
    bool requestBack();
    // Esc: closes the topmost modal route; false when there is none.
    bool requestEscape();

    [[nodiscard]] HomePageView* pageView() const { return view_; }
    [[nodiscard]] NavigationBar* bar() const { return bar_; }
    [[nodiscard]] NavigationBar* rail() const { return rail_; }
    [[nodiscard]] bool isMobileLayout() const { return mobile_; }
    // The shell's surface as painted now: a theme change moves it over 200 ms.
    [[nodiscard]] QColor surfaceColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void onLabelChanged();
    void highlight();

    HomeStatePort& port_;
    bool mobile_;
    PageLabel label_;
    bool exitPending_ = false;
    bool wrapped_ = false;
    HomePageView* view_;
    NavigationBar* bar_;
    NavigationBar* rail_;
    AnimatedColor* surface_;
};

}  // namespace tessarin
