/*
 * Packs widgets into equal columns, each item going to the lowest place its span fits. The free
 * functions do the arithmetic on plain numbers: placeGridItems keeps one running bottom per column
 * and asks gridOrigin for each item's spot. Grid feeds them its entries, once to answer
 * heightForWidth without moving anything and once in relayout to set the geometries. Edits to
 * items or metrics go through changed(), which tells the enclosing layout and places the children
 * at once.
 */
#include "widgets/grid.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessarin {

// Tries each column's bottom as the level and scans for `span` neighbours not above it. Heights
// {10, 0, 0} with span 2 first give column 0 at 10, then column 1 at 0, which wins. With {0.5, 0}
// and span 1 column 0 stays, as the gap is under kGridEpsilon. If no run fits, as with a span
// above the column count, the level stays infinite.
GridOrigin gridOrigin(const std::vector<double>& columnHeights, int span) {
    const int n = static_cast<int>(columnHeights.size());
    GridOrigin best{0, std::numeric_limits<double>::infinity()};
    for (int i = 0; i < n; ++i) {
        const double level = columnHeights[i];
        // A later level must be lower by a clear margin: the first of about equal levels wins.
        if (!(level <= best.level - kGridEpsilon)) continue;
        int runStart = 0;
        int runLength = 0;
        // Stops once the columns left cannot complete the run.
        for (int j = 0; runLength < span && j < n && n - j >= span - runLength; ++j) {
            if (columnHeights[j] >= level + kGridEpsilon) {
                runLength = 0;
                // A column that is too high breaks the run, so the next can start only after it.
                runStart = j + 1;
            } else if (++runLength == span) {
                best = {runStart, level};
            }
        }
    }
    return best;
}

GridPlacement placeGridItems(double width, const GridMetrics& metrics,
                             const std::vector<std::optional<int>>& spans,
                             const std::function<double(int, double)>& heightFor) {
    GridPlacement result;
    const int n = metrics.crossAxisCount;
    if (n < 1 || !std::isfinite(width) || width <= 0) return result;
    const double s = metrics.crossAxisSpacing;
    const double m = metrics.mainAxisSpacing;
    // One column plus its gap. Width 320, spacing 10 and 3 columns give a step of 110; a span of 2
    // is 210 wide, and column 2 runs from 220 to 320.
    const double step = (width + s) / n;
    std::vector<double> heights(static_cast<std::size_t>(n), 0.0);
    result.offsets.reserve(spans.size());
    result.widths.reserve(spans.size());
    for (std::size_t index = 0; index < spans.size(); ++index) {
        // Keeps the span within the columns, so gridOrigin finds a run and the loop over `heights`
        // stays in bounds.
        const int span = std::clamp(spans[index].value_or(1), 1, n);
        const double itemWidth = span * step - s;
        const double h = heightFor(static_cast<int>(index), itemWidth);
        const GridOrigin origin = gridOrigin(heights, span);
        result.offsets.emplace_back(origin.column * step, origin.level);
        result.widths.push_back(itemWidth);
        // All spanned columns take the same new bottom, so a gap left under a shorter one is not
        // filled later.
        for (int c = origin.column; c < origin.column + span; ++c) heights[static_cast<std::size_t>(c)] = origin.level + h + m;
    }
    // Each bottom includes the spacing after its item, so the last one is taken off. Without items
    // this gives -m, which clampHeight raises to the minimum height.
    result.size = QSizeF(width, *std::max_element(heights.begin(), heights.end()) - m);
    result.laidOut = true;
    return result;
}

std::string toString(const GridParentData& data) {
    const auto show = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("null"); };
    return "crossAxisCellCount=" + show(data.crossAxisCellCount) + "; mainAxisCellCount=" +
           show(data.mainAxisCellCount) + ";";
}

Grid::Grid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

Grid::~Grid() {
    // The children die after this body; their entries must not be laid out then.
    for (const auto& e : entries_) disconnect(e.widget, &QObject::destroyed, this, nullptr);
    entries_.clear();
}

void Grid::addItem(QWidget* child, std::optional<int> span) { insertItem(static_cast<int>(entries_.size()), child, span); }

void Grid::insertItem(int index, QWidget* child, std::optional<int> span) {
    // A child already in the grid keeps its position and span.
    if (child == nullptr || indexOf(child) >= 0) return;
    index = std::clamp(index, 0, static_cast<int>(entries_.size()));
    child->setParent(this);
    entries_.insert(entries_.begin() + index, Entry{child, GridParentData{{}, span, std::nullopt}});
    // The entry must go when the child dies, or layout would touch a dead widget.
    connect(child, &QObject::destroyed, this, [this, child] {
        // The widget part is already destroyed here, so the pointer is only compared, and the
        // entry goes before changed() lays out the rest.
        const int at = indexOf(child);
        if (at < 0) return;
        entries_.erase(entries_.begin() + at);
        changed();
    });
    // setParent hides a widget, so it has to be shown again.
    child->show();
    changed();
}

void Grid::removeItem(QWidget* child) {
    const int at = indexOf(child);
    if (at < 0) return;
    disconnect(child, &QObject::destroyed, this, nullptr);
    entries_.erase(entries_.begin() + at);
    child->hide();
    // Without a parent the child belongs to the caller.
    child->setParent(nullptr);
    changed();
}

void Grid::setSpan(QWidget* child, std::optional<int> span) {
    const int at = indexOf(child);
    if (at < 0 || entries_[static_cast<std::size_t>(at)].data.crossAxisCellCount == span) return;
    // Stored uncut: a span of 5 in 3 columns is laid out as 3 and widens if columns are added.
    entries_[static_cast<std::size_t>(at)].data.crossAxisCellCount = span;
    changed();
}

std::optional<int> Grid::span(QWidget* child) const {
    const auto* data = parentData(child);
    return data ? data->crossAxisCellCount : std::nullopt;
}

QList<QWidget*> Grid::items() const {
    QList<QWidget*> list;
    for (const auto& e : entries_) list.push_back(e.widget);
    return list;
}

// Points into `entries_`, so adding or removing items can invalidate it.
const GridParentData* Grid::parentData(QWidget* child) const {
    const int at = indexOf(child);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].data;
}

void Grid::setCrossAxisCount(int count) {
    if (metrics_.crossAxisCount == count) return;
    metrics_.crossAxisCount = count;
    changed();
}

void Grid::setCrossAxisSpacing(double spacing) {
    if (metrics_.crossAxisSpacing == spacing) return;
    metrics_.crossAxisSpacing = spacing;
    changed();
}

void Grid::setMainAxisSpacing(double spacing) {
    if (metrics_.mainAxisSpacing == spacing) return;
    metrics_.mainAxisSpacing = spacing;
    changed();
}

GridPlacement Grid::place(double width) const {
    std::vector<std::optional<int>> spans;
    spans.reserve(entries_.size());
    for (const auto& e : entries_) spans.push_back(e.data.crossAxisCellCount);
    return placeGridItems(width, metrics_, spans, [this](int index, double w) -> double {
        const QWidget* child = entries_[static_cast<std::size_t>(index)].widget;
        // Widgets take whole widths, so the height is asked for at the rounded one.
        const int fixed = static_cast<int>(std::lround(w));
        const int h = child->hasHeightForWidth() ? child->heightForWidth(fixed) : child->sizeHint().height();
        return std::max(h, 0);
    });
}

int Grid::clampHeight(double height) const {
    const double clamped = std::clamp(height, double(minimumHeight()), double(maximumHeight()));
    // Rounded up so a fraction is not cut off: 100.2 becomes 101.
    return static_cast<int>(std::ceil(clamped));
}

int Grid::heightForWidth(int width) const {
    const GridPlacement p = place(width);
    return p.laidOut ? clampHeight(p.size.height()) : minimumHeight();
}

QSize Grid::sizeHint() const {
    // 400 stands in until the grid has a width.
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

QSize Grid::minimumSizeHint() const { return {0, 0}; }

void Grid::relayout() {
    const GridPlacement p = place(width());
    // Without a usable placement the children keep their old geometry, and no pass is counted or
    // signalled.
    if (!p.laidOut) return;
    ++layoutPasses_;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        e.data.offset = p.offsets[i];
        // Both edges rounded, not the width: a half-unit left edge and width would
        // otherwise reach one past the grid's right edge, where it is clipped.
        const int left = static_cast<int>(std::lround(p.offsets[i].x()));
        const int w = static_cast<int>(std::lround(p.offsets[i].x() + p.widths[i])) - left;
        // Asked again because `w` can differ from the width used in place(): offset and width
        // 100.5 give edges 101 and 201, so 100 here against 101 there.
        const int h = e.widget->hasHeightForWidth() ? e.widget->heightForWidth(w) : e.widget->sizeHint().height();
        e.widget->setGeometry(left, static_cast<int>(std::lround(p.offsets[i].y())), w, std::max(h, 0));
    }
    // Children outside the grid's rectangle are clipped by the widget itself.
    overflowed_ = std::abs(clampHeight(p.size.height()) - p.size.height()) >= 1.0;
    // A slot that alters the grid re-enters relayout; the setters' equality checks end such a loop
    // once values settle.
    emit laidOut();
}

void Grid::changed() {
    // The enclosing layout may resize the grid later, which lays it out again through resizeEvent.
    updateGeometry();
    relayout();
    update();
}

void Grid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Qt posts LayoutRequest to the parent of a child that calls updateGeometry; the grid has no
// QLayout to handle it.
bool Grid::event(QEvent* event) {
    // A child whose content changed may now need another height.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        relayout();
    }
    return QWidget::event(event);
}

int Grid::indexOf(const QWidget* child) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].widget == child) return static_cast<int>(i);
    return -1;
}

}  // namespace tessarin
