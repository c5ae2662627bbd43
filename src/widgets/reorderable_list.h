#pragma once

#include "common/animation_controller.h"
#include "common/frame_clock.h"
#include "common/scheduler.h"
#include "widgets/transform_host.h"

#include <QMargins>
#include <QPointF>
#include <QPointer>
#include <QScrollArea>

#include <chrono>
#include <functional>
#include <vector>

namespace tessarin {

struct ReorderableListStyle {
    std::chrono::milliseconds longPress{500};
    std::chrono::milliseconds lift{250};  // the dragged copy grows in over this
    // Within this distance of the view's top or bottom edge a drag scrolls
    // the list, faster the nearer the pointer is to the edge.
    int edgeZone = 48;
    double maxEdgeSpeed = 1200;  // pixels per second at the edge itself
};

// A vertical list whose rows are re-ordered by pressing and holding a row,
// then dragging it; there are no handles, and a press that moves before the
// hold is over is left to the row and the scrolling. While a row is dragged
// its place travels as a gap and a copy built for the same index, passed
// through commonProxyDecorator, stands in it; near the view's edges the list
// scrolls. Rows come from the builder, one per index; a row that carries its
// group position (ItemPositionProvider placed on the row itself) gets the
// position of its place among the rows that stay while another is lifted,
// and of its new place on the drop. At rest the owner places rows (rows
// sliding out of a group hand their ends to those that stay).
class ReorderableList final : public QScrollArea {
    Q_OBJECT
public:
    using RowBuilder = std::function<QWidget*(int index)>;
    struct Options {
        QMargins padding{16, 16, 16, 80};
        int spacing = 0;
        Scheduler* scheduler = nullptr;  // the hold is timed here; the UI loop's when null
        FrameClock* clock = nullptr;     // lift and edge scrolling; the current clock when null
        // As tall as its rows, for a list inside another scrolling page.
        bool shrinkWrap = false;
    };

    ReorderableList(RowBuilder builder, Options options, QWidget* parent = nullptr);
    ~ReorderableList() override;

    // Builds the rows anew for `count` indexes.
    void setCount(int count);
    [[nodiscard]] int count() const { return int(rows_.size()); }
    [[nodiscard]] QWidget* rowAt(int index) const;

    [[nodiscard]] bool isDragging() const { return dragIndex_ >= 0; }
    [[nodiscard]] int dragIndex() const { return dragIndex_; }
    // Where the dragged row would land now, as its index in the new order.
    [[nodiscard]] int targetIndex() const { return target_; }
    // The decorated copy under the pointer; null when nothing is dragged.
    [[nodiscard]] TransformHost* dragProxy() const { return proxy_; }

signals:
    // A row was dropped at another place: `to` is its index in the new
    // order (the final position, not an insertion slot), so the owner
    // removes at `from` and inserts at `to` without adjusting.
    void reordered(int from, int to);
    // A row was lifted (its index), or the drag ended (-1).
    void dragChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Content;

    void watch(QWidget* row);
    [[nodiscard]] int rowOf(QObject* watched) const;
    void cancelHold();
    void startDrag();
    void dragTo(QPointF globalPos);
    void endDrag();
    void edgeScroll(qint64 now);
    void stopEdgeScroll();
    // `placeGroup` also hands out group positions when no row is lifted (the
    // drop); otherwise the rows' owner places them.
    void relayout(bool placeGroup = false);
    void placeProxy();
    [[nodiscard]] int rowHeight(int index) const;
    [[nodiscard]] int computeTarget() const;

    static constexpr ReorderableListStyle kStyle{};
    RowBuilder builder_;
    Options options_;
    Scheduler& scheduler_;
    FrameClock& clock_;
    Content* content_;
    std::vector<QWidget*> rows_;

    // Press and hold.
    int pressIndex_ = -1;
    QPointF pressGlobal_;
    Scheduler::TimerId holdTimer_ = 0;

    // Drag.
    int dragIndex_ = -1;
    int target_ = -1;
    QPointF pointerGlobal_;
    double grabOffset_ = 0;  // pointer's distance below the dragged row's top
    int gapTop_ = 0;         // in the content
    QPointer<TransformHost> proxy_;
    AnimationController lift_;
    FrameClock::TickerId scrollTicker_ = 0;
    qint64 lastScroll_ = 0;
};

}  // namespace tessarin
