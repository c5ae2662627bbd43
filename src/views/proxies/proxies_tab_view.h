#pragma once

// The tab layout of the proxies page: a strip of the displayed groups over
// the grid of the chosen group. The stored current group follows the tab the
// user picks; a rebuild while searching stores nothing.

#include "models/view_state.h"

#include <QFuture>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;

namespace tessarin {

class CommonIconButton;
class FrameClock;
class NullStatus;
class ProxyGroupView;
class StateContainer;

struct ProxyTabStripStyle {
    double tabHeight = 48;
    double sidePadding = 16;
    double overflowRightPadding = 32;
    double labelPadding = 16;
    double indicatorHeight = 3;
    int moreButtonWidth = 48;
    int gradientAlpha = 15;
};

// The painted row of tab labels inside the strip's scroll area.
class ProxyTabRow final : public QWidget {
    Q_OBJECT
public:
    explicit ProxyTabRow(QWidget* parent = nullptr);
    void setNames(const std::vector<std::string>& names);
    void setCurrentIndex(int index);
    void setRightPadding(double padding);
    [[nodiscard]] int currentIndex() const { return current_; }
    [[nodiscard]] QRectF tabRect(int index) const;
    [[nodiscard]] int count() const { return int(labels_.size()); }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void tabPressed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void measure();
    void resizeToLabels();

    std::vector<QString> labels_;
    std::vector<double> lefts_;  // each tab's left edge; one more for the end
    int current_ = 0;
    double rightPadding_ = 16;
};

// The scrolling strip with the "more" button at its end while it overflows.
class ProxyTabStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr ProxyTabStripStyle kStyle{};

    ProxyTabStrip(bool mobile, QWidget* parent = nullptr);
    void setNames(const std::vector<std::string>& names);
    void setCurrentIndex(int index);
    // The more button points down on the mobile layout, right otherwise.
    void setMobile(bool mobile);
    [[nodiscard]] bool overflows() const { return overflow_; }
    [[nodiscard]] CommonIconButton* moreButton() const { return more_; }
    [[nodiscard]] ProxyTabRow* row() const { return row_; }
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void tabPressed(int index);
    void moreRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateOverflow();

    QScrollArea* area_;
    ProxyTabRow* row_;
    QWidget* moreHost_;
    CommonIconButton* more_;
    bool overflow_ = false;
};

class ProxiesTabView final : public QWidget {
    Q_OBJECT
public:
    ProxiesTabView(StateContainer& container, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    ~ProxiesTabView() override;

    // Tests the shown group's proxies (an empty list without one).
    QFuture<void> delayTestCurrentGroup();
    // Scrolls the stored current group's grid to its selected proxy.
    void scrollToGroupSelected();
    // What a tap on a tab does.
    void selectTab(int index);
    // The "Proxy group" sheet.
    void showMoreMenu();

    [[nodiscard]] bool hasController() const { return index_.has_value(); }
    [[nodiscard]] std::optional<int> currentIndex() const { return index_; }
    [[nodiscard]] const std::vector<std::string>& tabNames() const { return names_; }
    [[nodiscard]] ProxyTabStrip* strip() const { return strip_; }
    [[nodiscard]] ProxyGroupView* grid() const { return grid_; }
    // Null until the view was first empty.
    [[nodiscard]] QWidget* emptyState() const { return empty_; }
    // How many times the tab controller was built (for tests).
    [[nodiscard]] int controllerBuilds() const { return builds_; }

private:
    void onControllerState(const std::vector<std::string>& names, const std::optional<std::string>& current);
    void updateTabController(int length, int index);
    void storeAfterFrame(int index);
    void showGroupAt(int index);
    void refreshVisibility();

    StateContainer& container_;
    FrameClock* clock_;
    std::vector<std::string> names_;
    bool seenState_ = false;
    std::optional<int> index_;
    int builds_ = 0;
    std::shared_ptr<const ProxiesTabState> state_;
    ProxyTabStrip* strip_;
    ProxyGroupView* grid_;
    QWidget* empty_ = nullptr;
    bool built_ = false;
    std::shared_ptr<bool> alive_;
};

// The stored current group of the current profile, read once.
[[nodiscard]] std::optional<std::string> getCurrentGroupName(StateContainer& container);

}  // namespace tessarin
