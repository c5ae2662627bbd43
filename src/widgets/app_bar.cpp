/*
 * Provides three separate parts for bars: spacing for a row of actions, a progress line without a
 * known end, and a layout that wraps items onto new lines. The progress line repaints on each
 * value of its controller, which runs from show to hide. The layout does its measuring and its
 * placing in one routine, arrange(), so the height it reports for a width agrees with where the
 * items go.
 */
#include "widgets/app_bar.h"

#include "common/curves.h"
#include "common/colors.h"
#include "widgets/theme.h"

#include <QPainter>

#include <algorithm>
#include <vector>

namespace tessarin {
namespace {

constexpr int kActionGap = 4;
constexpr int kTrailingGap = 8;
constexpr int kLineHeight = 4;
constexpr std::chrono::milliseconds kSweep{1800};

}  // namespace

ActionGap::ActionGap(int width, QWidget* parent) : QWidget(parent) {
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
}

// Two actions a and b give a, a gap of 4, b and a gap of 8; an empty list gives just the gap of 8.
// The gaps are created without a parent, so the caller has to put them into a widget or layout.
QList<QWidget*> genActions(const QList<QWidget*>& actions) {
    QList<QWidget*> out;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (i > 0) out.push_back(new ActionGap(kActionGap));
        out.push_back(actions[i]);
    }
    out.push_back(new ActionGap(kTrailingGap));
    return out;
}

IndeterminateProgressLine::IndeterminateProgressLine(QWidget* parent, FrameClock* clock)
    : QWidget(parent), sweep_(new AnimationController(kSweep, this, clock)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(sweep_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize IndeterminateProgressLine::sizeHint() const {
    return {120, kLineHeight};
}

// Starting here and stopping in hideEvent keeps a hidden line from running its animation.
void IndeterminateProgressLine::showEvent(QShowEvent*) {
    sweep_->repeat();
}

void IndeterminateProgressLine::hideEvent(QHideEvent*) {
    sweep_->stop();
}

void IndeterminateProgressLine::paintEvent(QPaintEvent*) {
    const auto& scheme = currentTheme().colors;
    QPainter painter(this);
    painter.fillRect(rect(), scheme.secondaryContainer);
    const double t = sweep_->value();
    const double w = width();
    // Two bars, each growing and sliding across on its own eased interval.
    const auto bar = [&](double headBegin, double headEnd, double tailBegin, double tailEnd) {
        const double head = Curves::easeInOut.interval(t, headBegin, headEnd);
        const double tail = Curves::easeInOut.interval(t, tailBegin, tailEnd);
        const double left = std::clamp(tail, 0.0, 1.0) * w;
        const double right = std::clamp(head, 0.0, 1.0) * w;
        // Skips the bar when its tail has caught up with its head, or when neither has started.
        if (right > left) painter.fillRect(QRectF(left, 0, right - left, height()), scheme.primary);
    };
    // In both bars the head starts and ends before the tail, so a bar first grows and then shrinks
    // at the right edge. The first ends at 0.75 and the second begins at 0.5, so both can be
    // visible in between.
    bar(0.0, 0.45, 0.15, 0.75);
    bar(0.5, 0.85, 0.6, 1.0);
}

WrapLayout::WrapLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : ItemListLayout(parent), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing) {
    // The style's default margins (9 to 11 px) pushed every wrap of chips off
    // the text above it; a caller that wants an inset sets one.
    setContentsMargins(0, 0, 0, 0);
}

// A trial run of arrange() that moves no item.
int WrapLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapLayout::sizeHint() const {
    return minimumSize();
}

QSize WrapLayout::minimumSize() const {
    QSize size;
    // The widest single item sets the minimum, not the sum, since items can wrap down to one per
    // line.
    for (auto* item : items()) size = size.expandedTo(item->minimumSize());
    const auto m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Fills lines from the left and returns the total height including margins. With no visible items
// that is the top and bottom margins alone. Items are moved only when `apply` is true.
int WrapLayout::arrange(const QRect& rect, bool apply) const {
    const auto m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // A run is placed once it is complete, so it can lean to the layout's side.
    std::vector<std::pair<QLayoutItem*, QRect>> run;
    const auto place = [&] {
        if (apply && !run.empty()) {
            // Both right() values are inclusive, so their difference is exactly the free width.
            const int free = area.right() - run.back().second.right();
            int shift = 0;
            if (alignment() & Qt::AlignRight) shift = free;
            else if (alignment() & Qt::AlignHCenter) shift = free / 2;
            // An item wider than the area makes the free width negative; the clamp keeps it at the
            // left edge.
            for (auto& [item, r] : run) item->setGeometry(r.translated(std::max(shift, 0), 0));
        }
        run.clear();
    };
    for (auto* item : items()) {
        // Empty items, such as those of hidden widgets, take neither width nor spacing.
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint();
        // The first item of a line stays there even if too wide, which avoids an empty line. The +
        // 1 makes up for QRect::right() being left + width - 1: in an area 100 wide starting at 0,
        // an item 32 wide at x = 68 ends at 100 and fits, while one of 33 wraps.
        if (x > area.x() && x + size.width() > area.right() + 1) {
            place();
            x = area.x();
            y += lineHeight + vSpacing_;
            lineHeight = 0;
        }
        run.emplace_back(item, QRect(QPoint(x, y), size));
        x += size.width() + hSpacing_;
        lineHeight = std::max(lineHeight, size.height());
    }
    // The last line is still waiting, as the loop places a line when the next one begins.
    place();
    return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace tessarin
