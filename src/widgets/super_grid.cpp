/*
 * Lets the user re-order and delete the cards of a grid, painting snapshots of them while the real
 * widgets stay hidden. items_ holds the cards in slot order and order_ the arrangement being tried
 * out. A drag or a deletion measures the slots, changes order_ and has transform() animate each
 * card from its old slot to the new one. For both, items_ itself changes once the motion ends:
 * setItems() rebuilds the grid, badges and order_, then initState() clears the drag state. Until
 * then dragIndex_, settling_, deleting_ and fades_ gate what the user may start.
 */
#include "widgets/super_grid.h"

#include "common/curves.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessarin {

namespace {

constexpr double kShakeAngle = 0.012;
// One auto-scroll step per 25 ms at most.
constexpr qint64 kAutoScrollStepMs = 1000 / 40;  // speed factor 40
constexpr std::chrono::milliseconds kHoverDelay{300};
constexpr SpringDescription kSettleSpring{1.0, 100.0, 10.0};

// Not clamped: a t above 1 lands beyond b, so a spring that overshoots is shown doing so.
QPointF lerp(QPointF a, QPointF b, double t) { return a + (b - a) * t; }

// The corner of the lifted copy's shadow: the card's default corner.
constexpr double kDraggedRadius = 14;

}  // namespace

DeleteBadge::DeleteBadge(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Delete"));
}

void DeleteBadge::paintEvent(QPaintEvent*) {
    const auto& scheme = currentTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(scheme.primary);
    p.drawEllipse(QRectF(rect()));
    if (isDown() || underMouse()) {
        p.setBrush(stateLayer(scheme.primary, scheme.onPrimary, isDown() ? 0.1 : 0.08));
        p.drawEllipse(QRectF(rect()));
    }
    // The filled icon button's close icon: 20 units inside 2 of spacing.
    MaterialIcons::paint(p, QRectF(rect()).adjusted(2, 2, -2, -2), IconNames::close, scheme.onPrimary);
}

// Draws the dragged image and the settling copy above the items.
class SuperGrid::Overlay final : public QWidget {
public:
    explicit Overlay(SuperGrid* grid) : QWidget(grid), grid_(grid) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (grid_->dragImage_.isNull() || grid_->dragIndex_ < 0) return;
        QPainter p(this);
        const QPointF origin = grid_->grid_->pos();
        // The two positions differ in origin: settleCopy_ is relative to the inner grid, like the
        // slot offsets it moves towards, while dragImagePos_ is already in the outer widget's
        // coordinates, which the overlay shares.
        const QPointF at = grid_->settling_ ? origin + grid_->settleCopy_ : grid_->dragImagePos_;
        // The lifted copy is a card at elevation 6.
        QPainterPath card;
        card.addRoundedRect(QRectF(at, grid_->dragImage_.deviceIndependentSize()), kDraggedRadius, kDraggedRadius);
        paintElevationShadow(p, card, ElevationTokens::level3);
        p.drawPixmap(at, grid_->dragImage_);
    }

private:
    SuperGrid* grid_;
};

SuperGrid::SuperGrid(std::vector<SuperGridItem> children, Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      debouncer_(options_.debouncer ? *options_.debouncer : debouncer()),
      grid_(new Grid(this)),
      overlay_(new Overlay(this)),
      transformController_(std::chrono::milliseconds(300), this, options_.clock),
      shakeController_(std::chrono::milliseconds(120), this, options_.clock) {
    // Must be set before setItems below, which draws one shake factor per item.
    if (!options_.random) options_.random = [] { return QRandomGenerator::global()->generateDouble(); };
    grid_->setCrossAxisCount(options_.metrics.crossAxisCount);
    grid_->setCrossAxisSpacing(options_.metrics.crossAxisSpacing);
    grid_->setMainAxisSpacing(options_.metrics.mainAxisSpacing);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&transformController_, &AnimationController::valueChanged, this, [this] { applyTranslations(); });
    connect(&transformController_, &AnimationController::statusChanged, this, [this](AnimationStatus status) {
        if (status != AnimationStatus::completed || !afterTransform_) return;
        // Moved out and cleared before the call, because a finished deletion may start the next
        // one from inside done(), and that stores a new callback in afterTransform_.
        auto done = std::move(afterTransform_);
        afterTransform_ = nullptr;
        done();
    });
    // Whatever moves the slots, the items keep their translations and the badges follow.
    connect(grid_, &Grid::laidOut, this, [this] {
        refreshSnapshots();
        applyTranslations();
    });
    connect(&shakeController_, &AnimationController::valueChanged, this, [this] { update(); });
    shakeController_.repeat(true);
    initState();
    setItems(std::move(children));
}

// The clock and the debouncer can outlive this widget and hold callbacks that capture it, so each
// pending one is withdrawn here.
SuperGrid::~SuperGrid() {
    stopAutoScroll();
    if (settleTicker_ != 0) transformController_.clock().removeTicker(settleTicker_);
    debouncer_.cancel(FunctionTag::handleWill);
}

// Replaces the whole list: takes all the contents out of the grid, gives up those not in the new
// list, and adds the rest again in order. Indices change meaning here, so callers that end a
// motion clear translations_ first and call initState() afterwards. Badges are rebuilt, while
// fades_ is keyed by content and carries over.
void SuperGrid::setItems(std::vector<SuperGridItem> items) {
    for (QWidget* old : grid_->items()) {
        const bool kept = std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.content == old; });
        grid_->removeItem(old);
        if (!kept && options_.release) {
            old->hide();
            options_.release(old);
        } else if (!kept) {
            // Kept as our child until it goes, so nothing leaks if we die first.
            old->setParent(this);
            old->hide();
            old->deleteLater();
        }
    }
    for (auto& [content, badge] : badges_) delete badge;
    badges_.clear();
    items_ = std::move(items);
    order_.resize(items_.size());
    // order_[position] is an index into items_, so a fresh list starts as 0, 1, 2 and so on.
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int>(i);
    shakeFactors_.clear();
    for (const auto& item : items_) {
        // Mouse events pass through the content to this widget, which does the hit testing itself.
        item.content->setAttribute(Qt::WA_TransparentForMouseEvents);
        grid_->addItem(item.content, item.span);
        item.content->hide();
        // The clamp keeps the factor in 0.7 to just under 1 whatever the source returns; a draw of
        // 0.5 gives 0.85.
        shakeFactors_.push_back(0.7 + 0.3 * std::clamp(options_.random(), 0.0, 0.999999));
        auto* badge = new DeleteBadge(this);
        QWidget* content = item.content;
        connect(badge, &QAbstractButton::clicked, this, [this, content] { badgeClicked(content); });
        badge->show();
        badges_[content] = badge;
    }
    overlay_->raise();
    // Needs the new items_, since indexOf searches it. Contents that stay keep their snapshot and
    // are not rendered again.
    for (auto it = snapshots_.begin(); it != snapshots_.end();)
        it = indexOf(it->first) < 0 ? snapshots_.erase(it) : std::next(it);
    gone_.clear();
    updateGeometry();
    refreshSnapshots();
    placeBadges();
    update();
    current_ = items_;
    if (options_.onUpdate) options_.onUpdate();
}

// Returns to the idle state with every item on its own slot. order_ is left alone, as setItems()
// resets it. With offsets_ empty, a late handleWill() does nothing until the next measure().
void SuperGrid::initState() {
    transformController_.stop();
    transformController_.setValue(0);
    sizes_.assign(items_.size(), QSizeF());
    offsets_.clear();
    translations_.clear();
    gridSize_ = QSizeF();
    dragIndex_ = -1;
    draggedSize_ = QSizeF();
    targetOffset_ = QPointF();
    dragRect_ = QRectF();
    targetPosition_ = -1;
    dragImage_ = QPixmap();
    applyTranslations();
}

// Records the untranslated slots that transform() counts from. The relayout comes first, so that
// the sizes and offsets belong to the current list and width.
void SuperGrid::measure() {
    grid_->relayout();
    sizes_.clear();
    offsets_.clear();
    for (const auto& item : items_) {
        sizes_.push_back(item.content->size());
        offsets_.push_back(grid_->parentData(item.content)->offset);
    }
    gridSize_ = grid_->size();
}

// Animates the items from where they are shown now to the places order_ gives them. Offsets stay
// those of measure(), so each target is a translation: with slots at x 0 and 110 and order_ 1, 0,
// item 1 gets -110 and item 0 gets +110. done runs when the animation completes; a newer
// transform() replaces it.
void SuperGrid::transform(std::function<void()> done) {
    std::vector<QSizeF> sizes;
    sizes.reserve(order_.size());
    for (int index : order_) sizes.push_back(sizes_[std::size_t(index)]);
    const auto places = skylinePlaces(gridSize_.width(), sizes, options_.metrics.crossAxisSpacing,
                                      options_.metrics.mainAxisSpacing);
    std::map<int, std::pair<QPointF, QPointF>> next;
    for (std::size_t pos = 0; pos < order_.size(); ++pos) {
        const int q = order_[pos];
        // An item without a finite place stays on its measured slot.
        const QPointF place = std::isfinite(places[pos].y()) ? places[pos] : offsets_[std::size_t(q)];
        // Starting from the current translation lets a re-order interrupt a running one without a
        // jump. This has to be read before the controller is set back to 0 below.
        next[q] = {translationOf(q), place - offsets_[std::size_t(q)]};
    }
    translations_ = std::move(next);
    // The gap for the dragged item has moved, so the released copy must fly to the new place.
    if (targetPosition_ >= 0 && targetPosition_ < int(places.size())) targetOffset_ = places[std::size_t(targetPosition_)];
    afterTransform_ = std::move(done);
    transformController_.stop();
    transformController_.setValue(0);
    transformController_.forward();
}

// An item with no entry sits on its slot. Otherwise the value runs along the curve: from 0 to 110,
// a curve value of 0.5 gives 55.
QPointF SuperGrid::translationOf(int index) const {
    const auto it = translations_.find(index);
    if (it == translations_.end()) return {};
    return lerp(it->second.first, it->second.second, Curves::standard.transform(transformController_.value()));
}

void SuperGrid::applyTranslations() {
    update();
    // Only positions change per frame; the items keep their content and size.
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const GridParentData* data = grid_->parentData(items_[i].content);
        if (!data) continue;
        const QPointF at = data->offset + translationOf(int(i));
        items_[i].content->move(int(std::lround(at.x())), int(std::lround(at.y())));
    }
    placeBadges();
}

void SuperGrid::placeBadges() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        DeleteBadge* badge = badges_[items_[i].content];
        if (!badge) continue;
        const QRect r = itemRect(int(i));
        // QRect::right() is one less than the real edge, hence the + 1. An item at x 0 and 100
        // wide gives 99 + 1 + 8 - 24 = 84, so the badge ends at 108, 8 beyond the item.
        badge->move(r.right() + 1 + DeleteBadge::kOverhang - DeleteBadge::kSize, r.top() - DeleteBadge::kOverhang);
        // No badge while a copy settles, nor on the item being dragged, fading or already removed.
        const bool shown = !settling_ && int(i) != dragIndex_ && !fades_.count(items_[i].content) &&
                           !gone_.count(items_[i].content);
        badge->setVisible(shown);
        badge->raise();
    }
    // Each badge was just raised, so the overlay goes back on top to keep the dragged copy above
    // them.
    overlay_->raise();
}

QRect SuperGrid::itemRect(int index) const {
    const QWidget* content = items_[std::size_t(index)].content;
    return QRect(grid_->pos() + content->pos(), content->size());
}

// Takes off and adds back the same overhang as resizeEvent: at width 400 the grid is measured at
// 392 and its height grows by 8.
int SuperGrid::heightForWidth(int width) const {
    return grid_->heightForWidth(std::max(0, width - DeleteBadge::kOverhang)) + DeleteBadge::kOverhang;
}

QSize SuperGrid::sizeHint() const {
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

void SuperGrid::setCrossAxisCount(int count) {
    options_.metrics.crossAxisCount = count;
    grid_->setCrossAxisCount(count);
    updateGeometry();
    placeBadges();
}

void SuperGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Room above and to the right for the badges that stick out of the items.
    const int w = std::max(0, width() - DeleteBadge::kOverhang);
    grid_->setGeometry(0, DeleteBadge::kOverhang, w, std::max(0, height() - DeleteBadge::kOverhang));
    overlay_->setGeometry(rect());
    applyTranslations();
}

void SuperGrid::refreshSnapshots() {
    // Taken again only when an item's size changed, never per frame. Grabbing
    // can make the grid lay out again, which lands back here.
    if (grabbing_) return;
    grabbing_ = true;
    for (const auto& item : items_) {
        QPixmap& shot = snapshots_[item.content];
        const QSize size = item.content->size();
        if (size.isEmpty()) continue;
        // Compared in logical pixels: a 100 by 50 item at ratio 2 has a 200 by 100 pixmap whose
        // device-independent size is still 100 by 50, so it is not rendered again.
        if (shot.isNull() || shot.deviceIndependentSize().toSize() != size) {
            // Twice the pixels, so a rotated snapshot resamples without stair steps.
            const qreal ratio = std::max<qreal>(2.0, item.content->devicePixelRatioF());
            shot = QPixmap((QSizeF(size) * ratio).toSize());
            shot.setDevicePixelRatio(ratio);
            shot.fill(Qt::transparent);
            item.content->render(&shot);
        }
    }
    grabbing_ = false;
}

void SuperGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Antialiased edges as well as smooth sampling for the rotated snapshots.
    p.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        QWidget* content = items_[i].content;
        const auto shot = snapshots_.find(content);
        if (shot == snapshots_.end() || shot->second.isNull() || gone_.count(content)) continue;
        const bool dragged = int(i) == dragIndex_;
        if (dragged && settling_) continue;  // its copy is flying to the slot
        const QRectF r(itemRect(int(i)));
        double opacity = dragged ? 0.6 : 1.0;
        double scale = 1.0;
        // A fading item shrinks as it vanishes: at v = 0.5 it has scale 0.7 and half its opacity.
        if (const auto fade = fades_.find(content); fade != fades_.end()) {
            const double v = Curves::easeIn.transform(fade->second->value());
            scale = 1.0 - 0.6 * v;
            opacity *= 1.0 - v;
        }
        p.save();
        p.setOpacity(opacity);
        // With the origin at the item's centre, rotation and scale leave the centre in place.
        p.translate(r.center());
        p.rotate(shakeAngle(int(i)) * 180.0 / M_PI);
        p.scale(scale, scale);
        p.drawPixmap(QPointF(-r.width() / 2, -r.height() / 2), shot->second);
        p.restore();
    }
}

// Swings between -0.012 and +0.012 radians times the item's own factor: at t = 0.25 and factor
// 0.85 this is -0.006 * 0.85 = -0.0051. The dragged item stays still, and so do all of them during
// a settle.
double SuperGrid::shakeAngle(int index) const {
    if (settling_ || index == dragIndex_ || index < 0 || index >= int(shakeFactors_.size())) return 0;
    const double t = Curves::easeInOut.transform(shakeController_.value());
    return (-kShakeAngle + 2 * kShakeAngle * t) * shakeFactors_[std::size_t(index)];
}

int SuperGrid::itemAt(QPointF pos, int except) const {
    // Searched from the last item back, because later items are painted over earlier ones.
    // itemRect includes the translation, so a hit follows what is on screen.
    for (int i = int(items_.size()) - 1; i >= 0; --i)
        if (i != except && QRectF(itemRect(i)).contains(pos)) return i;
    return -1;
}

int SuperGrid::indexOf(const QWidget* content) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].content == content) return int(i);
    return -1;
}

void SuperGrid::mousePressEvent(QMouseEvent* event) {
    // Nothing moves while a copy settles or an item is being deleted.
    if (event->button() != Qt::LeftButton || settling_ || deleting_ || !fades_.empty()) return;
    pressIndex_ = itemAt(event->position(), -1);
    pressPos_ = lastPos_ = event->position();
}

void SuperGrid::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || pressIndex_ < 0 || settling_) return;
    const QPointF pos = event->position();
    if (dragIndex_ < 0) {
        // lastPos_ is left at the press point until the drag starts, so the first delta covers the
        // whole way and dragRect_ catches up with the pointer.
        if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
        handleDragStarted(pressIndex_);
    }
    const QPointF delta = pos - lastPos_;
    lastPos_ = pos;
    handleDragUpdate(pos, delta);
}

void SuperGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressIndex_ = -1;
    hovered_ = -1;
    stopAutoScroll();
    if (dragIndex_ < 0 || settling_) return;
    // Converted to the inner grid's coordinates, those of targetOffset_.
    handleDragEnd(dragImagePos_ - grid_->pos());
}

// Lifts an item. The reset and the measuring come first, because initState() would wipe the drag
// fields set below and the other steps need the measured slots.
void SuperGrid::handleDragStarted(int index) {
    initState();
    measure();
    dragIndex_ = index;
    draggedSize_ = sizes_[std::size_t(index)];
    targetPosition_ = index;
    targetOffset_ = offsets_[std::size_t(index)];
    const QRect r = itemRect(index);
    dragRect_ = QRectF(mapToGlobal(r.topLeft()), draggedSize_);
    dragImagePos_ = r.topLeft();
    // Taken from the press point, not the current one, so the copy keeps the spot that was grabbed
    // under the pointer.
    grabOffset_ = pressPos_ - QPointF(r.topLeft());
    dragImage_ = snapshots_[items_[std::size_t(index)].content];
    hovered_ = -1;
    placeBadges();
    overlay_->update();
}

void SuperGrid::handleDragUpdate(QPointF pointer, QPointF delta) {
    dragImagePos_ = pointer - grabOffset_;
    // Just the vertical position is tracked, as autoScroll() compares nothing else.
    dragRect_.translate(0, delta.y());
    overlay_->update();
    // The dragged item is left out, since its own gap may lie under the pointer.
    const int hovered = itemAt(pointer, dragIndex_);
    if (hovered != hovered_) {
        hovered_ = hovered;
        // Entering an item asks for a re-order once the pointer rests there.
        if (hovered >= 0) debouncer_.call(FunctionTag::handleWill, [this, hovered] { handleWill(hovered); }, kHoverDelay);
    }
    autoScroll();
}

QScrollArea* SuperGrid::scrollArea() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
    return nullptr;
}

// Called on each drag move and, once the ticker runs, on clock ticks too, so scrolling goes on
// while the pointer is held still. Each way out of the edge zone stops the ticker.
void SuperGrid::autoScroll() {
    QScrollArea* area = scrollArea();
    if (!area || dragIndex_ < 0 || settling_) return stopAutoScroll();
    QWidget* viewport = area->viewport();
    const QRectF view(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    // Scrolls by how far the dragged item passes the edge, one step every
    // 1000 / speed ms, and asks again after each step while it is held there.
    double overlap = 0;
    // Both rectangles are in global coordinates. A bottom at 620 against a view ending at 600
    // gives 20, a top at 90 against 100 gives -10; if both edges stick out, the top wins.
    if (dragRect_.top() < view.top()) overlap = dragRect_.top() - view.top();
    else if (dragRect_.bottom() > view.bottom()) overlap = dragRect_.bottom() - view.bottom();
    if (overlap == 0) return stopAutoScroll();
    FrameClock& clock = transformController_.clock();
    const qint64 now = clock.now();
    if (scrollTicker_ == 0) {
        scrollTicker_ = clock.addTicker([this](qint64) { autoScroll(); });
        // Set back by one step, so the first scroll happens at once.
        lastScroll_ = now - kAutoScrollStepMs;
    }
    if (now - lastScroll_ < kAutoScrollStepMs) return;
    lastScroll_ = now;
    QScrollBar* bar = area->verticalScrollBar();
    const int before = bar->value();
    // Rounded away from zero, so an overlap of 0.4 still moves one pixel.
    bar->setValue(before + int(overlap > 0 ? std::ceil(overlap) : std::floor(overlap)));
    // The bar is at its end. Otherwise the signal carries the distance really moved, which the
    // range may have cut short.
    if (bar->value() == before) return stopAutoScroll();
    emit scrolledBy(bar->value() - before);
}

void SuperGrid::stopAutoScroll() {
    if (scrollTicker_ == 0) return;
    transformController_.clock().removeTicker(scrollTicker_);
    scrollTicker_ = 0;
}

void SuperGrid::handleWill(int hovered) {
    // Runs after the hover delay, when the drag may be over or the slots no longer measured.
    if (dragIndex_ < 0 || dragIndex_ > int(offsets_.size()) - 1) return;
    const auto it = std::find(order_.begin(), order_.end(), hovered);
    if (it == order_.end()) return;
    const int p = int(it - order_.begin());
    // The dragged item already holds this position, so there is nothing to animate.
    if (p == targetPosition_) return;
    order_ = moveInOrder(order_, dragIndex_, targetPosition_, p);
    targetPosition_ = p;
    transform(nullptr);
}

// Drops the item at targetPosition_ and starts the copy's flight there. Removing A from A, B, C, D
// and inserting it at 2 gives B, C, A, D. currentChildren() reports the new order at once, while
// items_ keeps the old one until finishSettle(), because the translations are keyed by its
// indices.
void SuperGrid::handleDragEnd(QPointF releaseTopLeft) {
    if (targetPosition_ < 0) return;
    std::vector<SuperGridItem> next = items_;
    const SuperGridItem dragged = next[std::size_t(dragIndex_)];
    next.erase(next.begin() + dragIndex_);
    next.insert(next.begin() + std::min<int>(targetPosition_, int(next.size())), dragged);
    current_ = next;
    settledList_ = std::move(next);
    // A re-order still waiting must not move the target during the flight.
    debouncer_.cancel(FunctionTag::handleWill);
    settleFrom_ = releaseTopLeft;
    settleCopy_ = settleFrom_;
    settling_ = true;
    settlePromise_ = std::make_shared<QPromise<bool>>();
    settlePromise_->start();
    settleFuture_ = settlePromise_->future();
    // The end test takes the copy as arrived within half a pixel of its run and nearly still.
    spring_.emplace(kSettleSpring, 0.0, 1.0, 0.0, 0.5, 0.01);
    FrameClock& clock = transformController_.clock();
    settleStart_ = clock.now();
    settleTicker_ = clock.addTicker([this](qint64 now) { settleTick(now); });
    placeBadges();
    overlay_->update();
}

void SuperGrid::settleTick(qint64 now) {
    const double t = double(now - settleStart_) / 1000.0;
    // The spring runs from 0 to 1 and is used as the fraction of the way from the release point to
    // the slot.
    settleCopy_ = lerp(settleFrom_, targetOffset_, spring_->x(t));
    overlay_->update();
    if (spring_->isDone(t)) finishSettle();
}

void SuperGrid::finishSettle() {
    transformController_.clock().removeTicker(settleTicker_);
    settleTicker_ = 0;
    spring_.reset();
    settling_ = false;
    // The entries are keyed by old indices and would shift the wrong items once the list is
    // replaced.
    translations_.clear();
    // A copy of the pointer keeps the promise alive through setItems(), whose onUpdate callback
    // may run code that drops the member.
    auto promise = settlePromise_;
    setItems(std::move(settledList_));
    settledList_.clear();
    // Clears dragIndex_, which brings back the dropped item's badge. The promise is finished after
    // this, so whoever waits on it finds the grid idle.
    initState();
    promise->addResult(true);
    promise->finish();
}

QFuture<bool> SuperGrid::isTransformCompleter() {
    // Stays set after a settle has ended, so later calls get that finished future until a new drag
    // replaces it or finishMotion() clears it.
    if (settleFuture_) return *settleFuture_;
    // QPromise cannot be copied, so the callback shares it through a pointer.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QTimer::singleShot(0, this, [promise] {
        promise->addResult(true);
        promise->finish();
    });
    return promise->future();
}

// Builds the final list from the settled order, or from items_ when nothing settles, and leaves
// out every item on its way out. All motion state is cleared before the single setItems() call, so
// onUpdate runs once and no old callback changes the list again.
void SuperGrid::finishMotion() {
    const bool removing = !fades_.empty() || !deleteQueue_.empty() || deleting_;
    if (!settling_ && !removing) return;
    std::vector<SuperGridItem> next = settling_ ? settledList_ : items_;
    // An item may be at any of three stages: fading, queued, or gone with its gap closing.
    std::set<QWidget*> leaving(gone_);
    for (const auto& [content, fade] : fades_) leaving.insert(content);
    leaving.insert(deleteQueue_.begin(), deleteQueue_.end());
    std::erase_if(next, [&](const SuperGridItem& item) { return leaving.count(item.content) > 0; });
    if (settleTicker_ != 0) transformController_.clock().removeTicker(settleTicker_);
    settleTicker_ = 0;
    spring_.reset();
    settling_ = false;
    auto promise = std::move(settlePromise_);
    settleFuture_.reset();
    settledList_.clear();
    // Dropped so that an unfinished deletion cannot apply its own list later.
    afterTransform_ = nullptr;
    fades_.clear();
    deleteQueue_.clear();
    deleting_ = false;
    translations_.clear();
    setItems(std::move(next));
    initState();
    if (promise) {
        promise->addResult(true);
        promise->finish();
    }
}

DeleteBadge* SuperGrid::badgeOf(QWidget* content) const {
    const auto it = badges_.find(content);
    return it == badges_.end() ? nullptr : it->second;
}

void SuperGrid::handleAdd(SuperGridItem item) {
    std::vector<SuperGridItem> next = items_;
    next.push_back(item);
    setItems(std::move(next));
}

// Starts the fade; the item leaves the list later, in handleDelete(). Clicks during a settle or
// drag, and repeated ones on a fading item, are ignored. A click while another deletion runs is
// accepted and waits in deleteQueue_.
void SuperGrid::badgeClicked(QWidget* content) {
    if (settling_ || dragIndex_ >= 0 || fades_.count(content) || indexOf(content) < 0) return;
    auto fade = std::make_unique<AnimationController>(std::chrono::milliseconds(300), nullptr,
                                                      &transformController_.clock());
    AnimationController* raw = fade.get();
    fades_[content] = std::move(fade);
    connect(raw, &AnimationController::statusChanged, this, [this, content](AnimationStatus status) {
        // Deferred to the event loop because handleDelete() erases this controller from fades_,
        // which must not destroy it inside its own signal. If finishMotion() has removed the item
        // by then, handleDelete() finds no index and returns.
        if (status == AnimationStatus::completed) QTimer::singleShot(0, this, [this, content] { requestDelete(content); });
    });
    connect(raw, &AnimationController::valueChanged, this, [this] { update(); });
    placeBadges();
    raw->forward();
}

void SuperGrid::requestDelete(QWidget* content) {
    deleteQueue_.push_back(content);
    if (deleting_) return;
    // handleDelete() leaves deleting_ false when the item is no longer in the list, so the loop
    // goes on to the next entry. Once a deletion has started, the rest wait for its end.
    while (!deleting_ && !deleteQueue_.empty()) {
        QWidget* next = deleteQueue_.front();
        deleteQueue_.pop_front();
        handleDelete(next);
    }
}

// Closes the gap first and removes the item from the list when that motion ends.
void SuperGrid::handleDelete(QWidget* content) {
    // By identity: the list may have changed since the badge was clicked.
    const int index = indexOf(content);
    fades_.erase(content);
    if (index < 0) return;
    deleting_ = true;
    // Takes over from the fade erased above, so the item does not flash back at full opacity while
    // the others move.
    gone_.insert(content);
    measure();
    // Just the order shrinks: deleting item 1 of 0, 1, 2 leaves 0, 2, and both still index the
    // full sizes_ and offsets_. Removing the last item leaves it empty, and the animation still
    // runs to its callback.
    order_.erase(std::find(order_.begin(), order_.end(), index));
    transform([this, content] {
        std::vector<SuperGridItem> next;
        for (const auto& item : items_)
            if (item.content != content) next.push_back(item);
        translations_.clear();
        // Here the content is released or deleted, and gone_ is emptied.
        setItems(std::move(next));
        initState();
        // Cleared before the next request, which would otherwise just join the queue again.
        deleting_ = false;
        if (!deleteQueue_.empty()) {
            QWidget* queued = deleteQueue_.front();
            deleteQueue_.pop_front();
            requestDelete(queued);
        }
    });
}

}  // namespace tessarin
