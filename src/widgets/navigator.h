#pragma once

#include "common/animation_controller.h"
#include "common/curves.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessarin {

class Navigator;
class RouteLayer;

// Where a route's motion stands: its own value (0 out, 1 in) and that of
// the page route above it (0 nothing above, 1 fully covered), each with the
// direction it is moving in.
struct RouteMotion {
    double primary = 1.0;
    bool primaryReverse = false;
    double secondary = 0.0;
    bool secondaryReverse = false;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    // The page route above that moves this one, if any.
    const class Route* above = nullptr;

    [[nodiscard]] bool atRest() const { return primary >= 1.0 && secondary <= 0.0; }
};

// One entry of a navigator: a page or a modal (dialog, sheet, popup). The
// route owns its page widget. A pop guard decides back requests; a direct
// pop ignores it. The result reaches whoever pushed the route.
class Route : public QObject {
    Q_OBJECT
public:
    using PopGuard = std::function<QFuture<bool>()>;

    explicit Route(QWidget* page);
    ~Route() override;

    [[nodiscard]] QWidget* page() const { return page_; }
    [[nodiscard]] Navigator* navigator() const { return navigator_; }

    // Opaque routes hide what they fully cover.
    bool opaque = true;
    // Modal routes lie over a barrier that takes every click outside the page.
    bool modal = false;
    QColor barrierColor = Qt::transparent;
    bool barrierDismissible = false;
    // Blurs what lies under the barrier.
    bool blurBehind = false;
    // The caret starts in the page's first text field (dialogs).
    bool focusesFirstField = false;
    // The shadow the page casts at rest: a rounded rectangle of its
    // geometry at this elevation (0: none).
    double elevation = 0;
    double shadowRadius = 0;
    std::chrono::milliseconds transitionDuration{300};
    std::chrono::milliseconds reverseTransitionDuration{300};

    // Where the page sits inside the navigator's area.
    [[nodiscard]] virtual QRect pageGeometry(const QRect& area) const { return area; }
    // Draws the page's snapshot while it moves; `area` is the page's geometry.
    virtual void paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                                 const RouteMotion& motion) const;
    // Draws the route this one covers while this one moves over it.
    virtual void paintCovered(QPainter& painter, const QPixmap& page, const QRect& area,
                              const RouteMotion& motion) const;
    // How far the barrier (and the blurred backdrop) is shown, 0..1.
    [[nodiscard]] virtual double barrierProgress(const RouteMotion& motion) const;
    // Whether this route moves the route it covers (page routes do, modals not).
    [[nodiscard]] virtual bool movesRouteBelow() const { return !modal; }

    // Hooks of the navigator: the route was pushed (before its motion
    // starts), its motion changed status, a pop began (before the motion
    // turns back).
    virtual void didPush() {}
    virtual void didChangeStatus(AnimationStatus) {}
    virtual void didPop() {}

    // The pop scope inside the page that decides a back request: the last
    // shown one that belongs to this route's navigator.
    struct Guard {
        QPointer<QWidget> owner;
        PopGuard guard;
    };
    [[nodiscard]] std::optional<Guard> activePopGuard() const;
    // The page and the pending result move to `other`, which takes this
    // route's place (another kind of route for the same page).
    void handOver(Route& other);

    // Called once with the result (none when dismissed or discarded).
    void setCompleter(std::function<void(std::optional<QVariant>)> completer) { completer_ = std::move(completer); }
    void complete(std::optional<QVariant> result);

private:
    friend class Navigator;
    QPointer<QWidget> page_;
    Navigator* navigator_ = nullptr;
    std::function<void(std::optional<QVariant>)> completer_;
};

// The stack of routes of one area of the window. The bottom route is the
// area's own page; each later one is pushed over it and animated on the
// frame clock, painted from snapshots while it moves.
class Navigator final : public QWidget {
    Q_OBJECT
public:
    // The initial page becomes the bottom route, shown at once.
    explicit Navigator(QWidget* initialPage, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    ~Navigator() override;

    // The navigator nearest to `widget` (itself included) and the outermost one.
    [[nodiscard]] static Navigator* of(const QWidget* widget);
    [[nodiscard]] static Navigator* rootOf(const QWidget* widget);

    // Pushes and animates the route in; the future holds the value it pops with.
    template <typename T>
    QFuture<std::optional<T>> push(std::unique_ptr<Route> route) {
        auto promise = std::make_shared<QPromise<std::optional<T>>>();
        promise->start();
        route->setCompleter([promise](std::optional<QVariant> value) {
            std::optional<T> typed;
            // A variant result is handed on as it is (a variant never "converts" to QVariant).
            if constexpr (std::is_same_v<T, QVariant>) typed = std::move(value);
            else if (value && value->template canConvert<T>()) typed = value->template value<T>();
            promise->addResult(typed);
            promise->finish();
        });
        pushRoute(std::move(route));
        return promise->future();
    }
    void pushRoute(std::unique_ptr<Route> route);

    [[nodiscard]] bool canPop() const { return routeCount() > 1; }
    // Closes the top route with the result, whatever its guards say.
    void pop(std::optional<QVariant> result = std::nullopt);
    // Closes exactly `route` with the result, wherever it lies in the stack
    // (a progress route under a dialog that opened later); the routes above
    // stay. False when the route is not (or no longer) here, or is the
    // bottom one.
    bool popRoute(const Route* route, std::optional<QVariant> result = std::nullopt);
    // A back request: the top route's guard decides; without one the route
    // pops when it can. False when nothing took the request. Ignored (true)
    // while a guard is still being awaited.
    bool maybePop();
    [[nodiscard]] bool isPopPending() const { return popPending_; }

    [[nodiscard]] int routeCount() const;
    [[nodiscard]] Route* topRoute() const;
    [[nodiscard]] Route* routeAt(int index) const;

    // Moves every route above `index` out, intact and without motion, to be
    // adopted by another navigator.
    std::vector<std::unique_ptr<Route>> takeRoutesAbove(int index);
    void adoptRoutes(std::vector<std::unique_ptr<Route>> routes);

    // The bottom route's page handed back; the navigator is empty after.
    QWidget* takeInitialPage();

    [[nodiscard]] bool isAnimating() const;
    // The clock the routes move on.
    [[nodiscard]] FrameClock& clock() const { return *clock_; }

signals:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        std::unique_ptr<Route> route;
        RouteLayer* layer = nullptr;
        AnimationController* animation = nullptr;
        bool popping = false;
    };
    void insertEntry(std::unique_ptr<Route> route, bool animate);
    void updateLayers();
    void finishPop(RouteLayer* layer);
    [[nodiscard]] int liveIndexOf(const Route* route) const;
    [[nodiscard]] QImage backdropFor(int index) const;

    FrameClock* clock_;
    std::vector<Entry> entries_;
    bool popPending_ = false;
};

// The layer a route is shown in: the live page at rest, a snapshot while it
// moves, over the barrier of a modal route.
class RouteLayer final : public QWidget {
    Q_OBJECT
public:
    RouteLayer(Route* route, QWidget* parent);

    void setMotion(const RouteMotion& motion);
    [[nodiscard]] const RouteMotion& motion() const { return motion_; }
    [[nodiscard]] bool isLive() const { return live_; }
    [[nodiscard]] Route* route() const { return route_; }
    void setBackdrop(QImage backdrop) { backdrop_ = std::move(backdrop); }
    void placePage();
    // The route is gone (or moved on) while the layer waits for its deferred
    // deletion: what its page still asks of it, a late picture re-placing
    // the dialog say, does nothing.
    void release() { route_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // A page whose size hint changed (a dialog whose content grew) is placed anew.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Focus moves around inside the route, never out of it.
    bool focusNextPrevChild(bool next) override;

private:
    void setLive(bool live);
    // Draws the page into `memory` when it is a blank picture of the page's
    // size, into a picture of its own otherwise.
    void takeSnapshot(QPixmap memory = {});

    // Ends before the layer, which goes later.
    QPointer<Route> route_;
    RouteMotion motion_;
    QPixmap snapshot_;
    QImage backdrop_;
    // Where the page was last placed.
    QRect placedArea_;
    bool live_ = true;
    bool snapshotPending_ = false;
};

}  // namespace tessarin
