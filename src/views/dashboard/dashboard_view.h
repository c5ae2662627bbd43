#pragma once

// The dashboard: the user's cards in a grid that an edit mode rearranges,
// the start button, and the core's status as an action that restarts it.

#include "enum/enums.h"
#include "widgets/super_grid.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <qcoro6/qcoro/qcorofwd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QScrollArea;

namespace tessarin {

class CommonIconButton;
class CommonScaffold;
class FadeRotationScaleBox;
class FadeScaleBox;
class StartButton;
class StateContainer;

// max(4·⌈width / 280⌉, 8).
[[nodiscard]] int dashboardColumns(double contentWidth);
// 14, shrinking with small text.
[[nodiscard]] double dashboardSpacing();
// The cards this platform offers, in enumeration order.
[[nodiscard]] bool dashboardOffered(DashboardWidget widget);

// One grid item per card, made on first use and kept: the card's tile and
// the columns it spans. Tiles not in a grid wait in a hidden holder.
class DashboardWidgetItems final {
public:
    using Build = std::function<QWidget*(DashboardWidget)>;
    explicit DashboardWidgetItems(Build build);
    ~DashboardWidgetItems();

    [[nodiscard]] SuperGridItem gridItem(DashboardWidget widget);
    // The card whose item holds that very content; none for a foreign item.
    [[nodiscard]] std::optional<DashboardWidget> getDashboardWidget(const SuperGridItem& item) const;
    // Takes a tile back from a grid that lets it go.
    void reclaim(QWidget* content);
    void reclaimAll();

private:
    Build build_;
    std::unique_ptr<QWidget> holder_;
    std::map<DashboardWidget, QPointer<QWidget>> items_;
};

// The core's status: a check when connected, a spinner and "Connecting...",
// or a restart mark and "Disconnected" on the error colour.
class CoreStatusButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit CoreStatusButton(CoreStatus status, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    [[nodiscard]] CoreStatus status() const { return status_; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CoreStatus status_;
    AnimationController* spin_ = nullptr;
};

// The body of the add sheet: the cards not on the grid, each with an add badge.
class AddDashboardWidgetModal final : public QWidget {
    Q_OBJECT
public:
    AddDashboardWidgetModal(StateContainer& container, std::function<void(DashboardWidget)> onAdd,
                            QWidget* parent = nullptr);
    void setItems(const std::vector<DashboardWidget>& items);
    [[nodiscard]] const std::vector<DashboardWidget>& items() const { return items_; }
    [[nodiscard]] QAbstractButton* badgeOf(DashboardWidget widget) const;
    // As wide as a side sheet goes: the cards keep the widths they have on the grid.
    [[nodiscard]] QSize sizeHint() const override;

private:
    StateContainer& container_;
    std::function<void(DashboardWidget)> onAdd_;
    std::vector<DashboardWidget> items_;
    Grid* grid_;
    std::map<DashboardWidget, QAbstractButton*> badges_;
};

class DashboardView final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        FrameClock* clock = nullptr;
        Debouncer* debouncer = nullptr;  // the process-wide one when null
        std::function<double()> random;  // the shake's draws; the system generator when null
    };
    explicit DashboardView(StateContainer& container, Options options, QWidget* parent = nullptr);
    explicit DashboardView(StateContainer& container, QWidget* parent = nullptr)
        : DashboardView(container, Options{}, parent) {}
    ~DashboardView() override;

    [[nodiscard]] bool isEdit() const { return isEdit_; }
    [[nodiscard]] int columns() const { return columns_; }
    [[nodiscard]] const std::vector<DashboardWidget>& shown() const { return shown_; }
    [[nodiscard]] const std::vector<DashboardWidget>& addable() const { return addable_; }
    [[nodiscard]] DashboardWidgetItems& items() { return *items_; }
    [[nodiscard]] SuperGrid* superGrid() const { return superGrid_; }
    [[nodiscard]] Grid* grid() const { return grid_; }
    [[nodiscard]] StartButton* startButton() const { return start_; }
    [[nodiscard]] CommonIconButton* editButton() const { return edit_; }
    [[nodiscard]] CommonIconButton* addButton() const { return add_; }
    [[nodiscard]] CoreStatusButton* statusButton() const;
    [[nodiscard]] AddDashboardWidgetModal* addSheet() const { return sheet_; }

    void handleUpdateIsEdit();
    // Stores the editable grid's order once its motion has ended.
    void handleSave();
    void showAddWidgetsModal();
    void handleConnection();

protected:
    bool event(QEvent* event) override;

private:
    QCoro::Task<void> saveWhenSettled(QPointer<SuperGrid> grid, std::vector<SuperGridItem> now);
    QCoro::Task<void> restartWhenConfirmed(QString text);
    void rebuild(const std::vector<DashboardWidget>& stored, double contentWidth);
    void placeGrid();
    void storeOrder(const std::vector<SuperGridItem>& children);
    void updateActions();
    void updateEditButton();
    void releaseTiles();
    void setAddable(std::vector<DashboardWidget> addable);

    StateContainer& container_;
    Options options_;
    std::unique_ptr<DashboardWidgetItems> items_;
    CommonScaffold* scaffold_;
    QScrollArea* scroll_;
    QWidget* content_;
    QWidget* gridHost_ = nullptr;
    Grid* grid_ = nullptr;
    SuperGrid* superGrid_ = nullptr;
    StartButton* start_;
    FadeScaleBox* status_;
    CommonIconButton* add_;
    CommonIconButton* edit_;
    FadeRotationScaleBox* editBox_;
    QPointer<AddDashboardWidgetModal> sheet_;
    bool isEdit_ = false;
    int columns_ = 8;
    std::vector<DashboardWidget> shown_;
    std::vector<DashboardWidget> addable_;
};

}  // namespace tessarin
