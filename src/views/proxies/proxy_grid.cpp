/*
 * Shows one proxy group as a scrolling grid that binds card widgets just for the rows in view.
 * Pure arithmetic turns the viewport width, column count and card height into cell rectangles, a
 * content height and a visible row range. A new group, a resize or a scroll ends in placeCards,
 * which moves the cards still in view and rebinds those that left to the proxies coming in. Scroll
 * offsets are kept in one process-wide table, so a group reopens where it was left. The scroll
 * range must be set before an offset is applied, because offsets are clamped to it.
 */
#include "views/proxies/proxy_grid.h"

#include "common/animation_controller.h"
#include "common/curves.h"
#include "providers/container/state_container.h"
#include "widgets/scroll.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace tessarin {

double ProxyGridGeometry::cellWidth() const {
    const int cols = std::max(1, columns);
    return std::max(0.0, (width - padLeft - padRight - gap * (cols - 1)) / cols);
}

// Rounds up so that a partly filled last row counts: 7 proxies in 3 columns give (7 + 2) / 3 = 3
// rows, and none give 0.
int ProxyGridGeometry::rows(std::size_t count) const {
    const int cols = std::max(1, columns);
    return int((count + std::size_t(cols) - 1) / std::size_t(cols));
}

// There is one gap fewer than rows, and an empty group still takes both paddings.
double ProxyGridGeometry::contentHeight(std::size_t count) const {
    const int r = rows(count);
    return padTop + (r > 0 ? r * itemHeight + (r - 1) * gap : 0) + padBottom;
}

// Fills row by row: index 5 in 3 columns is row 1, column 2.
QRectF ProxyGridGeometry::cell(std::size_t index) const {
    const int cols = std::max(1, columns);
    const int row = int(index / std::size_t(cols));
    const int col = int(index % std::size_t(cols));
    return {padLeft + col * (cellWidth() + gap), padTop + row * (itemHeight + gap), cellWidth(), itemHeight};
}

// Returns a half-open row range, cut to the rows that exist. With a stride of 100, a view 300 high
// starting 250 below the top padding gives floor(2.5) = 2 and ceil(5.5) = 6, so rows 2 to 5 are
// shown, the partly visible ones included.
std::pair<int, int> ProxyGridGeometry::visibleRows(double top, double height, std::size_t count) const {
    const int total = rows(count);
    if (total == 0 || itemHeight <= 0) return {0, 0};
    const double stride = itemHeight + gap;
    const int first = std::clamp(int(std::floor((top - padTop) / stride)), 0, total);
    const int last = std::clamp(int(std::ceil((top + height - padTop) / stride)), 0, total);
    return {first, std::max(first, last)};
}

ProxyScrollMemory& ProxyScrollMemory::instance() {
    static ProxyScrollMemory memory;
    return memory;
}

std::optional<int> ProxyScrollMemory::offset(const std::string& key) const {
    auto it = offsets_.find(key);
    return it == offsets_.end() ? std::nullopt : std::optional<int>(it->second);
}

void ProxyScrollMemory::remember(const std::string& key, int offset) {
    // An empty key means the view has no place to store, so nothing is kept.
    if (!key.empty()) offsets_[key] = offset;
}

// Profile 7 and group "Auto" give "7_proxiesTabList_Auto"; without a profile the key starts with
// "null". The same group name in two profiles thus keeps two places.
std::string ProxyScrollMemory::tabKey(std::optional<std::int64_t> profileId, const std::string& groupName) {
    return (profileId ? std::to_string(*profileId) : std::string("null")) + "_proxiesTabList_" + groupName;
}

// A null clock falls back to the current one. Members initialise in declaration order, so clock_
// has to be declared before scroller_, which is built with it.
ProxyGroupView::ProxyGroupView(StateContainer& container, QWidget* parent, FrameClock* clock)
    : QAbstractScrollArea(parent), container_(container), clock_(clock ? clock : &FrameClock::current()),
      scroller_(new AnimationController(std::chrono::milliseconds(300), this, clock_)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The application's thin bar and drag scrolling, not the platform's bar.
    ScrollBehavior::apply(this, Qt::Vertical);
    verticalScrollBar()->setSingleStep(48);
    warmProxyCardFacesSoon(viewport());
    connect(scroller_, &AnimationController::valueChanged, this, [this](double t) {
        const double eased = Curves::easeIn.transform(t);
        // Eased progress of 0.25 between offsets 100 and 500 lands on 200.
        jumpTo(int(std::lround(scrollFrom_ + (scrollTo_ - scrollFrom_) * eased)));
    });
}

ProxyGroupView::~ProxyGroupView() = default;

void ProxyGroupView::setGroup(const Group& group, int columns, ProxyCardType cardType, const std::string& storageKey) {
    const bool otherGroup = storageKey != storageKey_;
    group_ = group;
    cardType_ = cardType;
    geometry_.columns = std::max(1, columns);
    geometry_.itemHeight = getItemHeight(cardType);
    if (otherGroup) {
        // A scroll still running for the old group would otherwise carry on in the new one.
        scroller_->stop();
        storageKey_ = storageKey;
        // Gives the bar the new group's range first; jumpTo would otherwise clamp the remembered
        // offset to the old group's.
        relayout();
        jumpTo(ProxyScrollMemory::instance().offset(storageKey).value_or(0));
    }
    // Also runs when the key is unchanged, so new columns, card type or proxies take effect while
    // the scroll position stays, as far as the new range allows.
    relayout();
}

int ProxyGroupView::maxScroll() const {
    return verticalScrollBar()->maximum();
}

int ProxyGroupView::scrollOffset() const {
    return verticalScrollBar()->value();
}

void ProxyGroupView::jumpTo(int offset) {
    verticalScrollBar()->setValue(std::clamp(offset, 0, maxScroll()));
    // setValue reports no scroll when the value stays the same, so the cards are placed here as
    // well.
    placeCards();
}

void ProxyGroupView::scrollToSelected() {
    if (maxScroll() == 0) return;
    const double target = getScrollToSelectedOffset(container_, group_.name, group_.all) + ProxyGridGeometry::padTop;
    scrollFrom_ = scrollOffset();
    // Only the upper end is cut here, so that the animation ends at the real bottom; jumpTo clamps
    // the lower one.
    scrollTo_ = std::min(target, double(maxScroll()));
    scroller_->setValue(0);
    scroller_->forward();
}

std::vector<ProxyCard*> ProxyGroupView::liveCards() const {
    // In proxy order, whatever order the pool made them in.
    std::vector<ProxyCard*> out;
    for (const auto& [index, card] : bound_) out.push_back(card);
    return out;
}

void ProxyGroupView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ProxyGroupView::scrollContentsBy(int, int) {
    if (relayingOut_) return;  // relayout places the cards itself
    placeCards();
    ProxyScrollMemory::instance().remember(storageKey_, scrollOffset());
}

bool ProxyGroupView::viewportEvent(QEvent* event) {
    // Cards paint themselves; the viewport has nothing of its own.
    return QAbstractScrollArea::viewportEvent(event);
}

void ProxyGroupView::relayout() {
    geometry_.width = viewport()->width();
    const double content = geometry_.contentHeight(group_.all.size());
    QScrollBar* bar = verticalScrollBar();
    // The bar's signals stay on: the scroll area shows or hides the bar when
    // its range changes. A value clamped by a smaller range is not the
    // user's place, so it is not remembered.
    relayingOut_ = true;
    bar->setPageStep(viewport()->height());
    // Rounding the content up keeps its last fraction of a pixel reachable. Content shorter than
    // the viewport gives a range of 0.
    bar->setRange(0, std::max(0, int(std::ceil(content)) - viewport()->height()));
    relayingOut_ = false;
    placeCards();
}

void ProxyGroupView::placeCards() {
    const double top = scrollOffset();
    const auto [first, last] = geometry_.visibleRows(top, viewport()->height(), group_.all.size());
    const std::size_t begin = std::size_t(first) * std::size_t(geometry_.columns);
    // The last row may be partly filled: rows 1 and 2 of 7 proxies in 3 columns cover indexes 3 up
    // to min(7, 9) = 7.
    const std::size_t end = std::min(group_.all.size(), std::size_t(last) * std::size_t(geometry_.columns));
    // Cards that left the view are recycled; the ones still in view keep
    // their proxy and are only moved.
    std::vector<ProxyCard*> spare;
    for (auto it = bound_.begin(); it != bound_.end();) {
        if (it->first < begin || it->first >= end) {
            spare.push_back(it->second);
            it = bound_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t index = begin; index < end; ++index) {
        const ProxyCardData data{group_.name, group_.all[index], group_.type, cardType_, group_.testUrl};
        // A reference into the map: a missing index gets a null entry, and assigning the card
        // below fills that entry.
        ProxyCard*& card = bound_[index];
        if (!card) {
            if (!spare.empty()) {
                card = spare.back();
                spare.pop_back();
            } else {
                card = new ProxyCard(container_, data, viewport(), clock_);
                pool_.push_back(card);
            }
        }
        // Cards that stayed in view are bound too, since the group's data or card type may have
        // changed under the same index.
        card->bind(data);
        card->setGeometry(geometry_.cell(index).translated(0, -top).toRect());
        card->show();
    }
    for (ProxyCard* card : spare) card->hide();
}

}  // namespace tessarin
