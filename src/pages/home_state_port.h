#pragma once

// What the shell reads and calls of the state layer: the page shown, the
// navigation items, the view width, the page-switch setting, the back block
// and back-or-exit. The state layer implements it; until start-up wires it,
// LocalHomeState keeps these in memory and records what back-or-exit did.

#include "enum/enums.h"
#include "models/view_items.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace tessarin {

class HomeStatePort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual PageLabel currentPageLabel() const = 0;
    virtual void setCurrentPageLabel(PageLabel label) = 0;
    // The edition's items, for every mode.
    [[nodiscard]] virtual std::vector<NavigationItem> navigationItems() const = 0;
    // Width of the window's content area; NaN before the first report.
    [[nodiscard]] virtual double viewWidth() const = 0;
    virtual void setViewWidth(double width) = 0;
    [[nodiscard]] virtual bool isAnimateToPage() const = 0;
    // Counted: blocked while any block is held.
    virtual void backBlock() = 0;
    virtual void unBackBlock() = 0;
    [[nodiscard]] virtual bool isBackBlocked() const = 0;
    // Nothing while blocked; else hides the window (minimize on exit) or quits.
    virtual QFuture<void> handleBackOrExit() = 0;

    [[nodiscard]] bool isMobileView() const;

signals:
    void currentPageLabelChanged();
    void navigationItemsChanged();
    void viewWidthChanged();
};

// The port the process uses (set by start-up, or by a test).
[[nodiscard]] HomeStatePort* homeStatePort();
void setHomeStatePort(HomeStatePort* port);

// Up to and including 600 is the narrow layout; NaN counts as wide.
[[nodiscard]] bool isMobileWidth(double width);
// The items whose modes contain desktop on the wide layouts, mobile else.
[[nodiscard]] std::vector<NavigationItem> currentNavigationItems(const std::vector<NavigationItem>& items,
                                                                 double width);

class LocalHomeState : public HomeStatePort {
    Q_OBJECT
public:
    explicit LocalHomeState(std::vector<NavigationItem> items, QObject* parent = nullptr);

    [[nodiscard]] PageLabel currentPageLabel() const override { return label_; }
    void setCurrentPageLabel(PageLabel label) override;
    [[nodiscard]] std::vector<NavigationItem> navigationItems() const override { return items_; }
    void setNavigationItems(std::vector<NavigationItem> items);
    [[nodiscard]] double viewWidth() const override { return width_; }
    void setViewWidth(double width) override;
    [[nodiscard]] bool isAnimateToPage() const override { return animateToPage_; }
    void setAnimateToPage(bool on) { animateToPage_ = on; }
    void backBlock() override { ++blocks_; }
    void unBackBlock() override {
        if (blocks_ > 0) --blocks_;
    }
    [[nodiscard]] bool isBackBlocked() const override { return blocks_ > 0; }
    QFuture<void> handleBackOrExit() override;

    bool minimizeOnExit = true;
    // What back-or-exit did, in order: "hide" (after "save") or "quit".
    std::vector<std::string> actions;
    std::function<void()> onHide;
    std::function<void()> onQuit;

private:
    PageLabel label_ = PageLabel::dashboard;
    std::vector<NavigationItem> items_;
    double width_;
    bool animateToPage_ = true;
    int blocks_ = 0;
};

}  // namespace tessarin
