#include "widgets/reorderable_list.h"

#include "widgets/effect.h"
#include "widgets/scopes.h"
#include "widgets/scroll.h"
#include "widgets/transform_host.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tessarin {

// Holds the rows; they are placed by the list, not by a layout, so the gap
// of a dragged row can travel.
class ReorderableList::Content final : public QWidget {
public:
    using QWidget::QWidget;
};

namespace {
// Far above the content: the dragged row goes there and keeps the pointer's
// grab, which a hidden widget would lose.
constexpr int kParked = -100000;

// The group position of the `slot`th of `count` rows.
ItemPosition positionOf(int slot, int count) {
    if (count == 1) return ItemPosition::startAndEnd;
    if (slot == 0) return ItemPosition::start;
    return slot == count - 1 ? ItemPosition::end : ItemPosition::middle;
}
}  // namespace

ReorderableList::ReorderableList(RowBuilder builder, Options options, QWidget* parent)
    : QScrollArea(parent),
      builder_(std::move(builder)),
      options_(options),
      scheduler_(options.scheduler ? *options.scheduler : uiScheduler()),
      clock_(options.clock ? *options.clock : FrameClock::current()),
      content_(new Content),
      lift_(kStyle.lift, this, &clock_) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    setWidget(content_);
    // A press and drag re-orders here; it must not also scroll the list.
    ScrollBehavior::apply(this, Qt::Vertical, ScrollBehaviorOptions{.dragWithMouse = false});
    if (options_.shrinkWrap) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->installEventFilter(this);
    content_->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isDragging()) dragTo(pointerGlobal_);
    });
}

ReorderableList::~ReorderableList() {
    cancelHold();
    stopEdgeScroll();
}

void ReorderableList::setCount(int count) {
    cancelHold();
    if (isDragging()) {
        stopEdgeScroll();
        delete proxy_;
        dragIndex_ = target_ = -1;
        emit dragChanged(-1);
    }
    // A row may be the sender of the call, so it goes later, hidden at once.
    for (QWidget* row : rows_) {
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    for (int i = 0; i < count; ++i) {
        QWidget* row = builder_(i);
        row->setParent(content_);
        watch(row);
        row->show();
        rows_.push_back(row);
    }
    relayout();
}

QWidget* ReorderableList::rowAt(int index) const {
    return index >= 0 && index < count() ? rows_[std::size_t(index)] : nullptr;
}

void ReorderableList::watch(QWidget* row) {
    row->installEventFilter(this);
    for (QWidget* inner : row->findChildren<QWidget*>()) inner->installEventFilter(this);
}

int ReorderableList::rowOf(QObject* watched) const {
    for (QObject* o = watched; o && o != content_; o = o->parent()) {
        const auto it = std::find(rows_.begin(), rows_.end(), o);
        if (it != rows_.end()) return int(it - rows_.begin());
    }
    return -1;
}

bool ReorderableList::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int index = rowOf(watched);
        if (mouse->button() != Qt::LeftButton || index < 0 || isDragging()) break;
        // The same press passed on from a child to its row is one press.
        if (holdTimer_ && index == pressIndex_ && mouse->globalPosition() == pressGlobal_) break;
        cancelHold();
        pressIndex_ = index;
        pressGlobal_ = mouse->globalPosition();
        holdTimer_ = scheduler_.schedule(kStyle.longPress, [this] {
            holdTimer_ = 0;
            startDrag();
        });
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (isDragging()) {
            dragTo(mouse->globalPosition());
            return true;
        }
        if (holdTimer_ && (mouse->globalPosition() - pressGlobal_).manhattanLength() >= QApplication::startDragDistance())
            cancelHold();
        break;
    }
    case QEvent::MouseButtonRelease:
        if (isDragging()) {
            endDrag();
            return true;  // the drop is no click on the row
        }
        cancelHold();
        break;
    case QEvent::MouseButtonDblClick:
        return isDragging();
    case QEvent::LayoutRequest:
        // A row's height moved (a row collapsing as it is removed).
        if (watched == content_) relayout();
        break;
    default: break;
    }
    return QScrollArea::eventFilter(watched, event);
}

void ReorderableList::cancelHold() {
    if (holdTimer_) scheduler_.cancel(holdTimer_);
    holdTimer_ = 0;
}

void ReorderableList::startDrag() {
    QWidget* row = rowAt(pressIndex_);
    if (!row) return;
    dragIndex_ = target_ = pressIndex_;
    pointerGlobal_ = pressGlobal_;
    grabOffset_ = row->mapFromGlobal(pressGlobal_).y();
    // The copy is the row built again for the same index, decorated as dragged.
    proxy_ = commonProxyDecorator(builder_(dragIndex_), &lift_, viewport());
    proxy_->setAttribute(Qt::WA_TransparentForMouseEvents);
    proxy_->resize(row->size());
    proxy_->show();
    proxy_->raise();
    lift_.setValue(0);
    lift_.forward();
    relayout();
    placeProxy();
    lastScroll_ = clock_.now();
    scrollTicker_ = clock_.addTicker([this](qint64 now) { edgeScroll(now); });
    emit dragChanged(dragIndex_);
}

void ReorderableList::dragTo(QPointF globalPos) {
    pointerGlobal_ = globalPos;
    const int target = computeTarget();
    if (target != target_) {
        target_ = target;
        relayout();
    }
    placeProxy();
}

void ReorderableList::endDrag() {
    stopEdgeScroll();
    const int from = dragIndex_;
    const int to = target_;
    delete proxy_;
    dragIndex_ = target_ = -1;
    QWidget* row = rows_[std::size_t(from)];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, row);
    relayout(true);
    emit dragChanged(-1);
    if (from != to) emit reordered(from, to);
}

void ReorderableList::edgeScroll(qint64 now) {
    const double elapsed = double(now - lastScroll_);
    lastScroll_ = now;
    if (!isDragging() || elapsed <= 0) return;
    const double y = viewport()->mapFromGlobal(pointerGlobal_).y();
    const double height = viewport()->height();
    const double zone = kStyle.edgeZone;
    double depth = 0;
    if (y < zone) depth = -std::min(1.0, (zone - y) / zone);
    else if (y > height - zone) depth = std::min(1.0, (y - (height - zone)) / zone);
    if (depth == 0) return;
    QScrollBar* bar = verticalScrollBar();
    const int step = int(std::lround(depth * kStyle.maxEdgeSpeed * elapsed / 1000.0));
    bar->setValue(bar->value() + (step != 0 ? step : (depth > 0 ? 1 : -1)));
}

void ReorderableList::stopEdgeScroll() {
    if (scrollTicker_) clock_.removeTicker(scrollTicker_);
    scrollTicker_ = 0;
}

int ReorderableList::rowHeight(int index) const {
    QWidget* row = rows_[std::size_t(index)];
    const int width = std::max(0, viewport()->width() - options_.padding.left() - options_.padding.right());
    return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
}

int ReorderableList::computeTarget() const {
    // The copy's centre against the other rows' centres where they stood
    // before the drag; counting those above it gives its new index. A row is
    // passed only once the copy's centre crosses that row's centre.
    const double centre =
        content_->mapFromGlobal(pointerGlobal_).y() - grabOffset_ + rowHeight(dragIndex_) / 2.0;
    int target = 0;
    int y = options_.padding.top();
    for (int i = 0; i < count(); ++i) {
        const int h = rowHeight(i);
        if (i != dragIndex_ && centre > y + h / 2.0) ++target;
        y += h + options_.spacing;
    }
    return target;
}

void ReorderableList::relayout(bool placeGroup) {
    const int width = std::max(0, viewport()->width() - options_.padding.left() - options_.padding.right());
    int y = options_.padding.top();
    std::vector<int> order;
    for (int i = 0; i < count(); ++i)
        if (i != dragIndex_) order.push_back(i);
    if (isDragging()) order.insert(order.begin() + target_, -1);  // the gap
    const int resting = count() - (isDragging() ? 1 : 0);
    int placed = 0;
    for (int slot : order) {
        const int index = slot < 0 ? dragIndex_ : slot;
        const int h = rowHeight(index);
        if (slot >= 0) {
            QWidget* row = rows_[std::size_t(index)];
            row->setGeometry(options_.padding.left(), y, width, h);
            // Rows that carry their place in the group take it from the rows
            // that stay, so the group keeps its rounded ends while one is lifted.
            if (const auto* scope = ItemPositionProvider::find(row);
                (placeGroup || isDragging()) && scope && scope->parent() == row)
                ItemPositionProvider::place(row, positionOf(placed, resting));
            ++placed;
        } else {
            gapTop_ = y;
        }
        y += h + options_.spacing;
    }
    if (isDragging()) rows_[std::size_t(dragIndex_)]->move(options_.padding.left(), kParked);
    if (!order.empty()) y -= options_.spacing;
    content_->resize(viewport()->width(), y + options_.padding.bottom());
    if (options_.shrinkWrap) setFixedHeight(content_->height() + frameWidth() * 2);
}

void ReorderableList::placeProxy() {
    if (!proxy_) return;
    // The copy stands in the gap, which follows the pointer row by row: a
    // copy hanging between two places would lie over its neighbour's text.
    proxy_->move(options_.padding.left(), content_->mapTo(viewport(), QPoint(0, gapTop_)).y());
}

void ReorderableList::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
    if (proxy_) proxy_->resize(viewport()->width() - options_.padding.left() - options_.padding.right(),
                               rowHeight(dragIndex_));
}

}  // namespace tessarin
