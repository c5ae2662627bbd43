#pragma once

#include "common/animation_controller.h"
#include "common/frame_clock.h"
#include "common/spring.h"
#include "common/timing.h"
#include "widgets/grid.h"
#include "widgets/super_grid_layout.h"

#include <QAbstractButton>
#include <QFuture>
#include <QPixmap>
#include <QPointer>
#include <QPromise>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QScrollArea;

namespace tessarin {

// One item of the editable grid: its content and the columns it spans.
// Items are told apart by their content widget.
struct SuperGridItem {
    QWidget* content = nullptr;
    std::optional<int> span;
    bool operator==(const SuperGridItem&) const = default;
};

// The delete mark drawn at an item's top-right corner.
class DeleteBadge final : public QAbstractButton {
    Q_OBJECT
public:
    explicit DeleteBadge(QWidget* parent = nullptr);
    static constexpr int kSize = 24;
    static constexpr int kOverhang = 8;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dashboard grid in edit mode: items shake, carry delete badges and can
// be re-ordered by dragging; the owner saves currentChildren() once
// isTransformCompleter() has finished.
class SuperGrid final : public QWidget {
    Q_OBJECT
public:
    struct Options {
        GridMetrics metrics;
        std::function<void()> onUpdate;
        // Uniform in [0, 1); the shake amplitude of an item is 0.7 + 0.3 * draw.
        std::function<double()> random;
        Debouncer* debouncer = nullptr;  // the process-wide one when null
        // Takes a removed item's content back; without it the content is deleted.
        std::function<void(QWidget*)> release;
        FrameClock* clock = nullptr;  // the current one when null
    };

    SuperGrid(std::vector<SuperGridItem> children, Options options, QWidget* parent = nullptr);
    ~SuperGrid() override;

    void handleAdd(SuperGridItem item);
    [[nodiscard]] const std::vector<SuperGridItem>& currentChildren() const { return current_; }
    // Finished when the last settle ended, or on a later event-loop turn when none ran.
    QFuture<bool> isTransformCompleter();
    // Lands whatever the user has already done at once: a released card that is
    // still gliding takes its slot and cards fading or sliding out are gone, as
    // one change. For an owner about to drop the grid before the motion ends.
    void finishMotion();
    [[nodiscard]] int crossCount() const { return options_.metrics.crossAxisCount; }
    [[nodiscard]] int length() const { return static_cast<int>(items_.size()); }
    void setCrossAxisCount(int count);

    [[nodiscard]] Grid* grid() const { return grid_; }
    [[nodiscard]] DeleteBadge* badgeOf(QWidget* content) const;
    [[nodiscard]] int dragIndex() const { return dragIndex_; }
    [[nodiscard]] bool isSettling() const { return settling_; }
    // A removed card is fading out or the others are closing its gap.
    [[nodiscard]] bool isRemoving() const { return deleting_ || !fades_.empty() || !deleteQueue_.empty(); }
    [[nodiscard]] const std::vector<int>& order() const { return order_; }
    // The rotation an item is painted with now, in radians.
    [[nodiscard]] double shakeAngle(int index) const;
    // The translation an item is shown with now, relative to its grid slot.
    [[nodiscard]] QPointF translationOf(int index) const;
    [[nodiscard]] QPointF settleCopyOffset() const { return settleCopy_; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

signals:
    void scrolledBy(int pixels);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Overlay;

    void setItems(std::vector<SuperGridItem> items);
    void initState();
    void measure();
    void transform(std::function<void()> done);
    void applyTranslations();
    void placeBadges();
    void handleDragStarted(int index);
    void handleDragUpdate(QPointF pointer, QPointF delta);
    void handleWill(int hovered);
    void handleDragEnd(QPointF releaseTopLeft);
    void settleTick(qint64 now);
    void finishSettle();
    void badgeClicked(QWidget* content);
    void requestDelete(QWidget* content);
    void handleDelete(QWidget* content);
    void autoScroll();
    void stopAutoScroll();
    [[nodiscard]] int itemAt(QPointF gridPos, int except) const;
    [[nodiscard]] int indexOf(const QWidget* content) const;
    [[nodiscard]] QScrollArea* scrollArea() const;
    [[nodiscard]] QRect itemRect(int index) const;  // in this widget's coordinates, translated
    void refreshSnapshots();

    Options options_;
    Debouncer& debouncer_;
    Grid* grid_;
    Overlay* overlay_;
    std::vector<SuperGridItem> items_;
    std::vector<SuperGridItem> current_;
    std::vector<int> order_;
    std::vector<double> shakeFactors_;
    std::map<QWidget*, DeleteBadge*> badges_;
    // Items are painted from these; the live content stays hidden and takes no input.
    std::map<QWidget*, QPixmap> snapshots_;
    std::set<QWidget*> gone_;
    bool grabbing_ = false;

    std::vector<QSizeF> sizes_;
    std::vector<QPointF> offsets_;
    QSizeF gridSize_;
    int dragIndex_ = -1;
    int targetPosition_ = -1;
    QPointF targetOffset_;
    QSizeF draggedSize_;
    QRectF dragRect_;
    bool settling_ = false;
    std::map<int, std::pair<QPointF, QPointF>> translations_;

    AnimationController transformController_;
    AnimationController shakeController_;
    std::function<void()> afterTransform_;

    // Pointer state.
    int pressIndex_ = -1;
    QPointF pressPos_;
    QPointF lastPos_;
    QPointF grabOffset_;
    int hovered_ = -1;
    QPixmap dragImage_;
    QPointF dragImagePos_;

    FrameClock::TickerId scrollTicker_ = 0;
    qint64 lastScroll_ = 0;

    // Settle of the released copy.
    std::optional<SpringSimulation> spring_;
    FrameClock::TickerId settleTicker_ = 0;
    qint64 settleStart_ = 0;
    QPointF settleFrom_;
    QPointF settleCopy_;
    std::vector<SuperGridItem> settledList_;
    std::shared_ptr<QPromise<bool>> settlePromise_;
    std::optional<QFuture<bool>> settleFuture_;

    // Deletions run one at a time, each for the item clicked.
    std::map<QWidget*, std::unique_ptr<AnimationController>> fades_;
    std::deque<QWidget*> deleteQueue_;
    bool deleting_ = false;
};

}  // namespace tessarin
