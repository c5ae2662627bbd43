/*
 * Shows a long list while holding widgets only for the rows near the visible part and for those
 * asked to be kept. place() is the centre: scrolling, resizing, showing and count changes lead to
 * it, and it asks the placement which rows fall in the band, drops the others and makes the
 * missing ones. The height covers all rows, made or not, so the scroll range is right from the
 * start. ColumnPlacement keeps measured positions until the count or width changes or forget() is
 * called.
 */
#include "accel/views/kit/lazy_rows.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <iterator>
#include <set>

namespace tessarin {

namespace {

// A widget cannot be taller; rows past it cannot be reached.
int clampHeight(long long height) { return int(std::clamp<long long>(height, 0, QWIDGETSIZE_MAX)); }

}  // namespace

// ---- the list

LazyRows::LazyRows(std::unique_ptr<Placement> placement, Make make, QWidget* parent)
    : QWidget(parent), placement_(std::move(placement)), make_(std::move(make)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LazyRows::setCount(int count) {
    for (auto& [index, widget] : made_) {
        // A row may be inside its own signal (a tap that reloads the list).
        widget->hide();
        widget->deleteLater();
    }
    made_.clear();
    count_ = std::max(0, count);
    // Needed even when the count stays the same, as the placement would otherwise keep the heights
    // of the old rows.
    placement_->forget();
    updateGeometry();
    place();
    emit rowsChanged();
}

void LazyRows::setKeptRows(int rows, Keep keep) {
    kept_ = std::max(0, rows);
    keep_ = keep;
    place();
}

// Null for a row that is not made at the moment. The pointer should not be stored, since the next
// place() may drop the row.
QWidget* LazyRows::row(int index) const {
    const auto found = made_.find(index);
    return found == made_.end() ? nullptr : found->second;
}

std::vector<QWidget*> LazyRows::rows() const {
    std::vector<QWidget*> out;
    out.reserve(made_.size());
    for (const auto& [index, widget] : made_) out.push_back(widget);
    return out;
}

QRect LazyRows::rowBox(int index) const { return placement_->box(index, count_, width()); }

void LazyRows::refresh() { place(); }

int LazyRows::heightForWidth(int width) const { return clampHeight(placement_->height(count_, width)); }

QSize LazyRows::sizeHint() const {
    const int w = width() > 0 ? width() : 320;
    return {w, heightForWidth(w)};
}

QSize LazyRows::minimumSizeHint() const { return {0, 0}; }

bool LazyRows::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ParentChange:
            // The watched ancestors belong to the old place in the tree; the new ones are looked
            // up when the list is next shown or placed.
            detach();
            break;
        case QEvent::Show:
            if (!viewport_) attach();
            place();
            break;
        case QEvent::Move:
            place();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void LazyRows::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Row heights may depend on the width, so only a change of width makes the measures stale.
    if (event->oldSize().width() != width()) placement_->forget();
    place();
}

bool LazyRows::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        // The viewport carries the list along when it moves, so the visible rows stay the same;
        // only its size matters.
        if (watched == viewport_ && event->type() == QEvent::Move) return false;
        place();
    }
    return false;
}

void LazyRows::attach() {
    detach();
    std::vector<QWidget*> between;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
        if (area && area->viewport() == up) {
            viewport_ = up;
            break;
        }
        // The list's own moves arrive in event(), so only the widgets between it and the viewport
        // need the filter.
        between.push_back(up);
    }
    if (!viewport_) return;
    // The scroll moves the area's content widget; a layout above this list
    // moves the widgets between.
    viewport_->installEventFilter(this);
    watched_.emplace_back(viewport_);
    for (QWidget* w : between) {
        w->installEventFilter(this);
        watched_.emplace_back(w);
    }
}

void LazyRows::detach() {
    for (const QPointer<QWidget>& w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.clear();
    viewport_ = nullptr;
}

void LazyRows::place() {
    // Making, placing or showing a row can lead back here. The nested call returns at once, so
    // made_ is not changed while it is being walked.
    if (placing_) return;
    placing_ = true;
    if (!viewport_ && isVisible()) attach();
    const int w = width();
    int top = 0;
    int bottom = LazyRowsStyle::bandWithoutView;
    if (viewport_) {
        // The viewport's top in the list's coordinates: scrolled by 500 in a viewport 600 high,
        // the band is 500 to 1100, widened by `more` at both ends. The bottom is worked out before
        // `top` is lowered.
        top = mapFrom(viewport_, QPoint(0, 0)).y();
        const int seen = viewport_->height();
        const int more = int(seen * LazyRowsStyle::overscan);
        bottom = top + seen + more;
        top -= more;
    }
    std::set<int> wanted;
    // With 10 kept rows and a count of 30, Keep::first holds rows 0 to 9 and the other mode none;
    // with a count of 8 both hold all 8.
    const int kept = keep_ == Keep::first ? std::min(kept_, count_) : count_ <= kept_ ? count_ : 0;
    for (int i = 0; i < kept; ++i) wanted.insert(i);
    if (w > 0 && count_ > 0 && bottom > 0) {
        const auto [first, last] = placement_->between(std::max(0, top), bottom, count_, w);
        for (int i = std::max(0, first); i < std::min(last, count_); ++i) wanted.insert(i);
    }
    bool changed = false;
    for (auto it = made_.begin(); it != made_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Deleted later, not at once, because the row may be the sender of the signal that led
        // here.
        it->second->hide();
        it->second->deleteLater();
        it = made_.erase(it);
        changed = true;
    }
    for (int index : wanted) {
        QWidget*& widget = made_[index];
        if (!widget) {
            // The maker has to return a widget, which the list then owns as its parent.
            widget = make_(index);
            widget->setParent(this);
            changed = true;
        }
        widget->setGeometry(placement_->box(index, count_, w));
        // Setting a parent hides a widget, so a new row must be shown, and only after it has its
        // geometry.
        if (widget->isHidden()) widget->show();
    }
    placing_ = false;
    // Emitted after the guard is released, so a listener may cause another placing.
    if (changed) emit rowsChanged();
}

// ---- a column

ColumnPlacement::ColumnPlacement(RowHeight rowHeight, QMargins margins, int spacing)
    : rowHeight_(std::move(rowHeight)), margins_(margins), spacing_(spacing) {}

// No count is negative, so -1 forces the next reckon() to measure.
void ColumnPlacement::forget() {
    count_ = -1;
    width_ = -1;
    tops_.clear();
}

void ColumnPlacement::reckon(int count, int width) {
    if (count == count_ && width == width_) return;
    count_ = count;
    width_ = width;
    const int inner = std::max(0, width - margins_.left() - margins_.right());
    tops_.assign(std::size_t(count) + 1, 0);
    long long y = margins_.top();
    for (int i = 0; i < count; ++i) {
        tops_[std::size_t(i)] = y;
        y += std::max(0, rowHeight_(i, inner)) + spacing_;
    }
    // The extra last entry is the end of the last row, without spacing. A top margin of 10,
    // spacing 8 and heights 40 and 60 give 10, 58 and 118; an empty list has just the top margin.
    tops_[std::size_t(count)] = count > 0 ? y - spacing_ : y;
}

int ColumnPlacement::height(int count, int width) {
    reckon(count, width);
    return clampHeight(tops_.back() + margins_.bottom());
}

QRect ColumnPlacement::box(int index, int count, int width) {
    reckon(count, width);
    if (index < 0 || index >= count) return {};
    const long long top = tops_[std::size_t(index)];
    const long long end = tops_[std::size_t(index) + 1] - (index + 1 < count ? spacing_ : 0);
    const int inner = std::max(0, width - margins_.left() - margins_.right());
    return {margins_.left(), clampHeight(top), inner, clampHeight(end - top)};
}

std::pair<int, int> ColumnPlacement::between(int top, int bottom, int count, int width) {
    reckon(count, width);
    if (count <= 0) return {0, 0};
    // The first row whose end is below `top`, up to the first whose top is at or past `bottom`.
    const auto begin = tops_.begin();
    const auto rowsEnd = begin + count;
    // The gap after a row counts as part of it: with tops 10, 58 and end 118, a band from 55 to
    // 100 gives rows 0 up to but not including 2. The searches need tops_ in rising order, which
    // is why negative heights count as 0.
    const int first = int(std::upper_bound(begin + 1, rowsEnd + 1, (long long)top) - (begin + 1));
    const int last = int(std::lower_bound(begin, rowsEnd, (long long)bottom) - begin);
    return {std::min(first, count), std::max(std::min(last, count), std::min(first, count))};
}

// ---- heights from a sample

int SampledHeights::operator()(int kind, int width) {
    // One sample stands for all rows of its kind at this width, so such rows must be equally high.
    // A null sample is remembered as height 0.
    const auto key = std::make_pair(kind, width);
    const auto found = heights_.find(key);
    if (found != heights_.end()) return found->second;
    const std::unique_ptr<QWidget> sample(sample_(kind));
    int height = 0;
    if (sample) {
        // Given its real width first, as a size hint may depend on it.
        sample->resize(width, sample->sizeHint().height());
        height = sample->hasHeightForWidth() ? sample->heightForWidth(width) : sample->sizeHint().height();
        if (height <= 0) height = sample->sizeHint().height();
        height = std::max(height, sample->minimumSizeHint().height());
    }
    heights_.emplace(key, height);
    return height;
}

}  // namespace tessarin
