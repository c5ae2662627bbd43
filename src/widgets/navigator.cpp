/*
 * Keeps a stack of routes, each with a layer widget that holds its page and an animation that
 * drives it in and out. Each change of an animation's value leads to updateLayers(), which works
 * out every layer's motion from its own animation and those above it, and hides layers that a
 * finished opaque route covers. A layer at rest shows the live page; in motion it parks the page
 * far outside and paints a picture of it. A popped route answers at once but stays in the stack,
 * marked as popping, until its reverse animation ends and finishPop() removes it. Positions in the
 * stack therefore differ from the indexes of routes that callers see.
 */
#include "widgets/navigator.h"

#include "common/blur.h"
#include "widgets/pop_scope.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Where a page waits while its snapshot is drawn in its place.
constexpr QPoint kAway(-1'000'000, -1'000'000);

// What a page's shadow at this elevation can reach, past its own rectangle.
QRect shadowReach(const QRect& page, double elevation) {
    // Blur and offset both grow with elevation, so their sum bounds the shadow on every side; 2
    // more pixels cover rounding and soft edges. If the two factors added up to 3, an elevation of
    // 6 would give a margin of 20.
    const int m = static_cast<int>(std::ceil(
                      elevation * (ElevationTokens::shadowBlurPerDp + ElevationTokens::shadowOffsetPerDp))) +
                  2;
    return page.adjusted(-m, -m, m, m);
}

// The size in device pixels of a picture of `page`, as grab() makes it.
QSize blankPictureSize(const QWidget* page) {
    // A page of 100 by 50 at a ratio of 1.5 gives 150 by 75. takeSnapshot() compares with this
    // size to tell whether memory prepared earlier still fits.
    return (QSizeF(page->size()) * page->devicePixelRatio()).toSize();
}

// A transparent picture the size of `page`, for it to be drawn into later.
QPixmap blankPictureOf(const QWidget* page) {
    QPixmap picture(blankPictureSize(page));
    picture.setDevicePixelRatio(page->devicePixelRatio());
    picture.fill(Qt::transparent);
    return picture;
}

// The first field of a page that takes typed text, in focus order.
QWidget* firstTextInput(QWidget* page) {
    // The focus chain is a ring through the whole window, so widgets outside the page are skipped
    // and the walk ends on coming back to the page. Visibility is asked relative to the page, as
    // the layers around it may be hidden.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w)) continue;
        if (w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            w->testAttribute(Qt::WA_InputMethodEnabled))
            return w;
    }
    return nullptr;
}

}  // namespace

// --- Route ------------------------------------------------------------------------------

Route::Route(QWidget* page) : page_(page) {}

// A route that goes without an answer still completes, with none, so whoever waits for it is not
// left waiting. After an earlier answer this does nothing.
Route::~Route() {
    complete(std::nullopt);
}

void Route::paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                            const RouteMotion& motion) const {
    painter.setOpacity(std::clamp(motion.primary, 0.0, 1.0));
    painter.drawPixmap(area.topLeft(), page);
}

void Route::paintCovered(QPainter& painter, const QPixmap& page, const QRect& area, const RouteMotion&) const {
    painter.drawPixmap(area.topLeft(), page);
}

double Route::barrierProgress(const RouteMotion& motion) const {
    return std::clamp(motion.primary, 0.0, 1.0);
}

// Finds the scope that may refuse a pop. Walking backwards asks a nested scope before the one
// around it. Scopes that belong to a navigator inside the page are passed over, as they guard that
// one's routes. The page itself is tested last, since findChildren() does not include it.
std::optional<Route::Guard> Route::activePopGuard() const {
    if (!page_) return std::nullopt;
    const auto scopes = page_->findChildren<CommonPopScope*>();
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        auto* scope = *it;
        if (scope->isVisible() && Navigator::of(scope) == navigator_) return Guard{scope, scope->guard()};
    }
    if (auto* scope = qobject_cast<CommonPopScope*>(page_.data())) return Guard{scope, scope->guard()};
    return std::nullopt;
}

void Route::handOver(Route& other) {
    other.page_ = page_;
    // Page and completer are both cleared here, so that the end of this route neither answers for
    // the other one nor touches its page.
    page_ = nullptr;
    other.completer_ = std::move(completer_);
    completer_ = nullptr;
}

void Route::complete(std::optional<QVariant> result) {
    if (!completer_) return;
    // The completer is taken out before it runs, so a second call, even from within the completer,
    // finds none and the answer is given once. It is cleared by hand because a moved-from object
    // need not be empty.
    auto completer = std::move(completer_);
    completer_ = nullptr;
    completer(std::move(result));
}

// --- RouteLayer -------------------------------------------------------------------------

RouteLayer::RouteLayer(Route* route, QWidget* parent) : QWidget(parent), route_(route) {
    // What the layer does not paint stays see-through, so the routes below show around the page.
    setAttribute(Qt::WA_NoSystemBackground);
    if (auto* page = route_->page()) {
        page->setParent(this);
        // setParent() hides a widget, so the page has to be shown again.
        page->show();
        page->installEventFilter(this);
    }
    setGeometry(parent ? parent->rect() : QRect());
    if (route_->modal && route_->barrierDismissible) setAccessibleName(QStringLiteral("Dismiss"));
    // A hidden widget gets its resize event only when shown, so the page is placed here without
    // waiting for it.
    placePage();
}

void RouteLayer::placePage() {
    if (!route_) return;
    auto* page = route_->page();
    if (!page) return;
    const QRect area = route_->pageGeometry(rect());
    if (live_) {
        page->setGeometry(area);
    } else {
        // While a picture stands in, only the size follows; setting the position too would bring
        // the parked page back into view.
        page->resize(area.size());
    }
    // Qt repaints only what the page itself covered and covers: the shadow
    // around it, old and new, is painted again in the same frame.
    if (area != placedArea_ && route_->elevation > 0) {
        if (placedArea_.isValid()) update(shadowReach(placedArea_, route_->elevation));
        update(shadowReach(area, route_->elevation));
    }
    placedArea_ = area;
}

void RouteLayer::resizeEvent(QResizeEvent*) {
    placePage();
    // The old picture has the wrong size now. paintEvent() takes a new one when it next finds
    // none.
    if (!live_) snapshot_ = QPixmap();
}

bool RouteLayer::event(QEvent* event) {
    // A page that calls updateGeometry(), as a dialog does on a theme change, has this request
    // posted to its parent, which is this layer. The filter below catches the requests a page gets
    // for its own layout.
    if (event->type() == QEvent::LayoutRequest && live_) placePage();
    return QWidget::event(event);
}

bool RouteLayer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && live_ && route_ && watched == route_->page()) placePage();
    return QWidget::eventFilter(watched, event);
}

void RouteLayer::setMotion(const RouteMotion& motion) {
    // Stored before setLive(), which reads it to tell a route coming in from one already on
    // screen.
    motion_ = motion;
    setLive(motion.atRest());
    update();
}

void RouteLayer::setLive(bool live) {
    // The same state again changes nothing, so the frames of one transition share one picture.
    if (live == live_ || !route_) return;
    live_ = live;
    auto* page = route_->page();
    if (!page) return;
    // Timers started for an earlier switch check this flag and then do nothing.
    snapshotPending_ = false;
    if (live) {
        snapshot_ = QPixmap();
        // With live_ set already, this also moves the page back from where it was parked.
        placePage();
    } else if (motion_.primary <= 0.0 && !motion_.primaryReverse) {
        // A route coming in shows nothing of its page at its first frame:
        // its picture is taken on later turns of the event loop (timers',
        // after what else is due), so that a page built with its first fonts
        // and layouts is not also drawn in the same turn. The picture's
        // memory comes in a turn of its own before the page is drawn into
        // it: a first picture is memory fresh from the system, and where
        // page faults are dear (a virtual machine's, some 10 us each) a
        // window's worth takes 10 ms or more.
        placePage();
        snapshot_ = QPixmap();
        page->move(kAway);
        snapshotPending_ = true;
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this] {
            if (!snapshotPending_) return;
            if (!route_ || !route_->page()) {
                snapshotPending_ = false;
                return;
            }
            QPixmap memory = blankPictureOf(route_->page());
            QTimer::singleShot(1, Qt::PreciseTimer, this, [this, memory = std::move(memory)]() mutable {
                // The page may have gone live, or the route may have left, between the two turns;
                // the prepared memory is then dropped.
                if (!snapshotPending_) return;
                snapshotPending_ = false;
                if (!route_ || !route_->page()) return;
                takeSnapshot(std::move(memory));
                update();
            });
        });
    } else {
        // This page is on screen already, on its way out or about to be covered, so its picture is
        // taken at once; a delay would leave a gap in the first frame.
        takeSnapshot();
        page->move(kAway);
    }
}

void RouteLayer::takeSnapshot(QPixmap memory) {
    auto* page = route_->page();
    placePage();
    // Layout changes still waiting for the event loop are applied now, or the picture would show
    // children at their old places.
    if (page->layout()) page->layout()->activate();
    // Memory of another size (the page was resized since) is not used.
    if (memory.isNull() || memory.size() != blankPictureSize(page)) {
        snapshot_ = page->grab();
        return;
    }
    // What grab() draws: the page's background and children, masks ignored.
    page->render(&memory, QPoint(), QRegion(page->rect()),
                 QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    snapshot_ = std::move(memory);
}

void RouteLayer::paintEvent(QPaintEvent*) {
    if (!route_) return;
    QPainter painter(this);
    // Painted from back to front: blurred backdrop, barrier colour, shadow, then the picture. A
    // live page is a child widget and paints itself over all of these.
    if (route_->modal) {
        const double shown = std::clamp(route_->barrierProgress(motion_), 0.0, 1.0);
        if (!backdrop_.isNull()) {
            painter.setOpacity(shown);
            painter.drawImage(rect(), backdrop_);
            painter.setOpacity(1.0);
        }
        QColor barrier = route_->barrierColor;
        // The barrier's own alpha is scaled, not replaced: 0.4 at half progress gives 0.2.
        barrier.setAlphaF(barrier.alphaF() * shown);
        painter.fillRect(rect(), barrier);
    }
    // The shadow belongs to a page fully in place; during its own transition none is drawn here.
    if (route_->elevation > 0 && motion_.primary >= 1.0 && !motion_.primaryReverse && route_->page()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(route_->pageGeometry(rect())), route_->shadowRadius, route_->shadowRadius);
        paintElevationShadow(painter, shape, route_->elevation);
    }
    if (!live_ && route_->page()) {
        if (snapshotPending_) return;
        if (snapshot_.isNull()) takeSnapshot();
        const QRect area = route_->pageGeometry(rect());
        // Once this page is fully in, the route above decides how it moves while being covered.
        // Until then its own transition goes on, even if another route has already been pushed
        // over it.
        if (motion_.above && motion_.secondary > 0.0 && motion_.primary >= 1.0)
            motion_.above->paintCovered(painter, snapshot_, area, motion_);
        else
            route_->paintTransition(painter, snapshot_, area, motion_);
    }
}

void RouteLayer::mousePressEvent(QMouseEvent* event) {
    // The barrier takes every click; a dismissible one closes its route.
    event->accept();
    if (!route_ || !route_->modal || !route_->barrierDismissible || motion_.primaryReverse) return;
    // Clicks that the page ignored arrive here as well; those inside its rectangle must not
    // dismiss it.
    if (route_->pageGeometry(rect()).contains(event->position().toPoint())) return;
    // maybePop() lets a pop scope in the page refuse, just as for other requests to go back.
    if (auto* navigator = route_->navigator()) navigator->maybePop();
}

bool RouteLayer::focusNextPrevChild(bool next) {
    QList<QWidget*> chain;
    for (auto* w : findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(w);
    }
    // Reporting the key as handled, even with nothing to focus, keeps Tab from moving on to the
    // routes underneath.
    if (chain.isEmpty()) return true;
    // Tab order inside the route, wrapping at its edges.
    QList<QWidget*> ordered;
    // findChildren() gives the order of the object tree, so the window's focus ring is walked once
    // to put the candidates in tab order.
    QWidget* start = chain.front();
    QWidget* w = start;
    do {
        if (chain.contains(w)) ordered.push_back(w);
        w = w->nextInFocusChain();
    } while (w && w != start && ordered.size() < chain.size());
    if (ordered.isEmpty()) ordered = chain;
    const qsizetype at = ordered.indexOf(window()->focusWidget());
    const qsizetype n = ordered.size();
    // Adding n before the second remainder keeps the index from going negative: with 3 widgets,
    // going back from 0 gives 2, and going on from 2 gives 0. When the focus is outside the route,
    // it enters at the first widget or, going back, at the last.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : ((at + (next ? 1 : -1)) % n + n) % n;
    ordered[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// --- Navigator --------------------------------------------------------------------------

Navigator::Navigator(QWidget* initialPage, QWidget* parent, FrameClock* clock)
    : QWidget(parent), clock_(clock ? clock : &FrameClock::current()) {
    if (initialPage) insertEntry(std::make_unique<Route>(initialPage), false);
}

Navigator::~Navigator() {
    // Routes end (and complete with none) before their layers go.
    for (auto& e : entries_) e.route.reset();
}

Navigator* Navigator::of(const QWidget* widget) {
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* n = qobject_cast<Navigator*>(w)) return n;
    }
    return nullptr;
}

Navigator* Navigator::rootOf(const QWidget* widget) {
    Navigator* found = nullptr;
    // Each step starts at the parent of the navigator just found, as of() would otherwise return
    // the same one again.
    for (auto* n = of(widget); n; n = n->parentWidget() ? of(n->parentWidget()) : nullptr) found = n;
    return found;
}

int Navigator::routeCount() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.popping; }));
}

Route* Navigator::topRoute() const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (!it->popping) return it->route.get();
    }
    return nullptr;
}

// Counts only routes that are not leaving. With A, B leaving, and C, index 1 is C, whereas
// liveIndexOf() gives C its place in the whole stack, 2; the two are not interchangeable.
Route* Navigator::routeAt(int index) const {
    int i = 0;
    for (const auto& e : entries_) {
        if (e.popping) continue;
        if (i++ == index) return e.route.get();
    }
    return nullptr;
}

bool Navigator::isAnimating() const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [](const Entry& e) { return e.animation && e.animation->isAnimating(); });
}

int Navigator::liveIndexOf(const Route* route) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].route.get() == route) return static_cast<int>(i);
    }
    return -1;
}

// Must run before the new layer exists, so that only what lies beneath it is drawn. Hidden layers
// are left out, as an opaque route covers them.
QImage Navigator::backdropFor(int index) const {
    // What lies under the new route, blurred once when it comes in.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (int i = 0; i < index; ++i) {
        auto* layer = entries_[static_cast<std::size_t>(i)].layer;
        if (layer->isVisible()) layer->render(&painter, layer->pos());
    }
    painter.end();
    return commonFilter(image);
}

void Navigator::pushRoute(std::unique_ptr<Route> route) {
    insertEntry(std::move(route), true);
}

void Navigator::insertEntry(std::unique_ptr<Route> route, bool animate) {
    route->navigator_ = this;
    QImage backdrop;
    if (route->modal && route->blurBehind && !entries_.empty()) backdrop = backdropFor(static_cast<int>(entries_.size()));
    auto* layer = new RouteLayer(route.get(), this);
    layer->setBackdrop(std::move(backdrop));
    // The controller is a child of the layer and goes with it.
    auto* animation = new AnimationController(route->transitionDuration, layer, clock_);
    connect(animation, &AnimationController::valueChanged, this, [this] { updateLayers(); });
    connect(animation, &AnimationController::statusChanged, this, [this, layer](AnimationStatus status) {
        // The route hears of its status first, because finishPop() may destroy it on the next
        // line.
        if (Route* r = layer->route(); r && liveIndexOf(r) >= 0) r->didChangeStatus(status);
        if (status == AnimationStatus::dismissed) finishPop(layer);
        updateLayers();
    });
    entries_.push_back({std::move(route), layer, animation, false});
    layer->show();
    layer->raise();
    if (animate) {
        // At 0 and not reversing, updateLayers() puts the layer in the state of a route coming in,
        // so its picture is prepared before forward() starts the motion.
        animation->setValue(0.0);
        entries_.back().route->didPush();
        updateLayers();
        animation->forward();
    } else {
        animation->setValue(1.0);
    }
    updateLayers();
    // Focus goes into the new route: the caret into its first field, if any.
    if (auto* page = entries_.back().route->page()) {
        QWidget* field = entries_.back().route->focusesFirstField ? firstTextInput(page) : nullptr;
        if (field) field->setFocus(Qt::OtherFocusReason);
        else if (page->focusPolicy() != Qt::NoFocus) page->setFocus();
        else if (auto* first = page->nextInFocusChain(); first && page->isAncestorOf(first)) first->setFocus();
    }
    emit routesChanged();
}

// The caller gets the answer as the route starts to leave, not when it is gone. The entry counts
// as popped from the moment it is marked, so topRoute() gives the route below while this one still
// animates.
void Navigator::pop(std::optional<QVariant> result) {
    if (!canPop()) return;
    auto it = std::find_if(entries_.rbegin(), entries_.rend(), [](const Entry& e) { return !e.popping; });
    it->popping = true;
    it->route->complete(std::move(result));
    it->route->didPop();
    it->animation->setDuration(it->route->reverseTransitionDuration);
    updateLayers();
    it->animation->reverse();
    emit routesChanged();
}

bool Navigator::popRoute(const Route* route, std::optional<QVariant> result) {
    const int index = liveIndexOf(route);
    // Refuses an unknown route (-1) and the initial one (0). A route further down leaves in its
    // place, with those above it staying.
    if (index <= 0) return false;
    Entry& entry = entries_[static_cast<std::size_t>(index)];
    if (entry.popping) return false;
    if (entry.route.get() == topRoute()) {
        pop(std::move(result));
        return true;
    }
    entry.popping = true;
    Route* own = entry.route.get();
    AnimationController* animation = entry.animation;
    // No reference into the list is kept: a completer may push a route.
    own->complete(std::move(result));
    own->didPop();
    animation->setDuration(own->reverseTransitionDuration);
    updateLayers();
    animation->reverse();
    emit routesChanged();
    return true;
}

void Navigator::finishPop(RouteLayer* layer) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [layer](const Entry& e) { return e.layer == layer; });
    // A dismissed status also counts for nothing when the entry is not being popped.
    if (it == entries_.end() || !it->popping) return;
    layer->release();
    it->route.reset();
    layer->hide();
    // This runs inside a signal of the animation, which is the layer's child, so the layer is
    // hidden now and deleted only after the signal has returned.
    layer->deleteLater();
    entries_.erase(it);
    updateLayers();
}

// True means the request was dealt with, not that a route was popped: the guard may still be
// deciding, or may refuse. Further requests made meanwhile are swallowed.
bool Navigator::maybePop() {
    if (popPending_) return true;
    Route* top = topRoute();
    if (!top) return false;
    auto guard = top->activePopGuard();
    if (!guard) {
        if (!canPop()) return false;
        pop();
        return true;
    }
    popPending_ = true;
    QPointer<Route> route(top);
    QPointer<QWidget> owner = guard->owner;
    auto* watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, route, owner] {
        popPending_ = false;
        const auto future = watcher->future();
        // A cancelled future, or one that ends without a result, counts as a refusal. The route
        // must also still be on top, so a route pushed while the guard was deciding is not popped
        // in its place.
        const bool allow = !future.isCanceled() && future.resultCount() > 0 && future.result();
        watcher->deleteLater();
        // A scope that went while its handler ran pops nothing.
        if (allow && owner && route && topRoute() == route && canPop()) pop();
    });
    // Set after connecting, so that a future already finished is reported too.
    watcher->setFuture(guard->guard());
    return true;
}

std::vector<std::unique_ptr<Route>> Navigator::takeRoutesAbove(int index) {
    std::vector<std::unique_ptr<Route>> taken;
    // Routes on their way out finish at once.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->popping) {
            it->animation->stop();
            it->layer->release();
            it->route.reset();
            it->layer->hide();
            it->layer->deleteLater();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    // With leaving entries gone, stack positions and route indexes agree. Taken from the top and
    // put in at the front, the routes come out bottom first: from A, B, C with index 0 the result
    // is B, C, the order adoptRoutes() needs.
    while (static_cast<int>(entries_.size()) > index + 1) {
        auto entry = std::move(entries_.back());
        entries_.pop_back();
        auto* page = entry.route->page();
        // The page leaves the layer first, or it would be deleted together with it.
        if (page) page->setParent(nullptr);
        entry.route->navigator_ = nullptr;
        entry.layer->release();
        entry.layer->hide();
        entry.layer->deleteLater();
        taken.insert(taken.begin(), std::move(entry.route));
    }
    updateLayers();
    emit routesChanged();
    return taken;
}

void Navigator::adoptRoutes(std::vector<std::unique_ptr<Route>> routes) {
    for (auto& r : routes) insertEntry(std::move(r), false);
}

// Empties the navigator and returns its first page without a parent, so the caller must take it
// over. Routes above it end on the way, answering none if they had not answered yet.
QWidget* Navigator::takeInitialPage() {
    takeRoutesAbove(0);
    if (entries_.empty()) return nullptr;
    auto entry = std::move(entries_.front());
    entries_.clear();
    QPointer<QWidget> page = entry.route->page();
    if (page) page->setParent(nullptr);
    entry.layer->release();
    entry.route.reset();
    entry.layer->hide();
    entry.layer->deleteLater();
    return page;
}

void Navigator::resizeEvent(QResizeEvent*) {
    // No layout manages the layers, so they are sized here; each then places its page in its own
    // resizeEvent().
    for (auto& e : entries_) e.layer->setGeometry(rect());
}

void Navigator::updateLayers() {
    const Qt::LayoutDirection direction = layoutDirection();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto& e = entries_[i];
        RouteMotion motion;
        motion.direction = direction;
        motion.primary = e.animation->value();
        motion.primaryReverse = e.animation->status() == AnimationStatus::reverse;
        bool covered = false;
        bool moved = false;
        for (std::size_t j = i + 1; j < entries_.size(); ++j) {
            const auto& above = entries_[j];
            // Only the nearest route above that moves what is below counts, even if more are
            // stacked on it. With one such route at 0.4 over a settled page, that page gets
            // primary 1 and secondary 0.4.
            if (above.route->movesRouteBelow() && !moved) {
                moved = true;
                motion.secondary = above.animation->value();
                motion.secondaryReverse = above.animation->status() == AnimationStatus::reverse;
                motion.above = above.route.get();
            }
            // Hiding waits until the opaque route is fully in and still. As soon as it runs in
            // reverse, the layers below show again.
            if (above.route->opaque && above.animation->value() >= 1.0 && !above.animation->isAnimating())
                covered = true;
        }
        e.layer->setVisible(!covered);
        e.layer->setMotion(motion);
    }
}

}  // namespace tessarin
