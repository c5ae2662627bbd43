#pragma once

#include "models/view_items.h"
#include "widgets/navigator.h"

#include <QAbstractButton>
#include <QPointer>

#include <chrono>
#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tessarin {

class AnimatedCrossSlide;

// Where and how the popup card appears.
struct PopupPlacement {
    static constexpr std::chrono::milliseconds duration{250};
    // The card's right edge lies an anchor button's width right of the
    // anchor's left edge and its top this far below the anchor's top.
    static constexpr QPoint anchorShift{48, 32};
    // Kept free at the right and bottom of the area.
    static constexpr int edgeMargin = 16;
    // The card slides into place from this part of its height above.
    static constexpr double slideFraction = 0.02;

    // The target for an anchor at `anchor` (in the area's coordinates).
    [[nodiscard]] static QPoint target(QPoint anchor, QPoint extraOffset) { return anchor + extraOffset + anchorShift; }
    // The card's rectangle in an area of `area`: right edge on the target's x,
    // top on its y, clamped into the area less the margin on each axis; a
    // card larger than the area is cut to it and lies at 0.
    [[nodiscard]] static QRect place(QSize area, QSize card, QPoint target);
};

// The popup of a menu over an invisible, dismissible barrier; the card
// grows from its top-right corner on the ease-out-back curve.
class CommonPopupRoute final : public Route {
    Q_OBJECT
public:
    CommonPopupRoute(QWidget* content, QPoint target);

    [[nodiscard]] QPoint target() const { return target_; }
    // Moves the card at once.
    void setTarget(QPoint target);

    [[nodiscard]] QRect pageGeometry(const QRect& area) const override;
    void paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                         const RouteMotion& motion) const override;

private:
    QPoint target_;
};

// An anchor that opens a popup beside itself and keeps the popup by it
// while the window is resized.
class CommonPopupBox final : public QWidget {
    Q_OBJECT
public:
    using Open = std::function<void(QPoint extraOffset)>;
    // `target` builds the anchor from the open operation; `popup` builds the
    // content each time the popup opens.
    CommonPopupBox(const std::function<QWidget*(Open)>& target, std::function<QWidget*()> popup,
                   QWidget* parent = nullptr, FrameClock* clock = nullptr);
    ~CommonPopupBox() override;

    void open(QPoint extraOffset = {});
    [[nodiscard]] bool isOpen() const { return open_; }
    [[nodiscard]] CommonPopupRoute* route() const { return route_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] QPoint anchorTarget() const;
    void followSoon();

    QWidget* anchor_ = nullptr;
    std::function<QWidget*()> popup_;
    FrameClock* clock_;
    QPointer<CommonPopupRoute> route_;
    QPointer<QWidget> navigator_;  // the navigator the popup went on
    QPoint extraOffset_;
    bool open_ = false;
    std::optional<FrameClock::TickerId> followTicker_;
};

struct PopupMenuStyle {
    static constexpr int minWidth = 200;
    static constexpr double radius = 14;
    static constexpr double elevation = 12;
    static constexpr int disabledAlpha = 77;
    static constexpr double iconSize = 19;
    static constexpr double fontSize = 15;
};

// One menu entry: a flat row; danger entries in the error colours, entries
// without action or sub-entries faded and inert.
class PopupMenuEntry final : public QAbstractButton {
    Q_OBJECT
public:
    PopupMenuEntry(const PopupMenuItemData& item, bool divider, QWidget* parent = nullptr);
    [[nodiscard]] const PopupMenuItemData& item() const { return item_; }
    [[nodiscard]] bool hasDivider() const { return divider_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QColor contentColor() const;
    [[nodiscard]] QColor containerColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PopupMenuItemData item_;
    bool divider_;
    bool hovered_ = false;
};

// The entries and, slid in over them, the sub-menu of the entry chosen last.
class PopupItemList final : public QWidget {
    Q_OBJECT
public:
    PopupItemList(std::vector<PopupMenuItemData> items, QWidget* parent = nullptr, FrameClock* clock = nullptr);

    [[nodiscard]] bool subMenuShown() const { return subMenu_; }
    [[nodiscard]] const QString& subMenuTitle() const { return subTitle_; }
    [[nodiscard]] QList<PopupMenuEntry*> entries() const;
    [[nodiscard]] AnimatedCrossSlide* slide() const { return slide_; }
    [[nodiscard]] PopupItemList* nested() const { return nested_; }
    [[nodiscard]] QAbstractButton* backButton() const { return back_; }
    void openSubMenu(const PopupMenuItemData& item);
    void closeSubMenu();

private:
    void choose(const PopupMenuItemData& item);

    FrameClock* clock_;
    AnimatedCrossSlide* slide_ = nullptr;
    QWidget* entryColumn_ = nullptr;
    QWidget* subHost_ = nullptr;
    PopupItemList* nested_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QString subTitle_;
    bool subMenu_ = false;
};

// The menu card: surface container, radius 14, elevation 12, as wide as its
// widest entry and at least 200; its entries scroll when the card is cut.
class CommonPopupMenu final : public QWidget {
    Q_OBJECT
public:
    explicit CommonPopupMenu(std::vector<PopupMenuItemData> items, QWidget* parent = nullptr,
                             FrameClock* clock = nullptr);
    [[nodiscard]] PopupItemList* list() const { return list_; }
    [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }
    [[nodiscard]] QSize sizeHint() const override;
    // The card's outline, which the entries are clipped to.
    [[nodiscard]] QPainterPath cardPath() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PopupItemList* list_;
    QScrollArea* scroll_;
};

}  // namespace tessarin
