/*
 * Grows a piece of closed content into a full page of the navigator and shrinks it back on
 * closing. OpenContainer keeps the closed content in a Hideable; opening builds a page inside a
 * frame, wraps it in an OpenContainerRoute and pushes that. The route works on the same Hideable:
 * it measures and snapshots it on push and again after a pop, and hides it while the page is fully
 * open. Painting draws from those measurements, so without them there is no rectangle to show. The
 * closing value travels through result_ to a queued onClosed_ call.
 */
#include "widgets/open_container.h"

#include "widgets/theme.h"

#include <QCoreApplication>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {
namespace {

double lerpDouble(const double& a, const double& b, double t) {
    return a + (b - a) * t;
}

// Blends the four channels separately and without premultiplying, so the colour channels do not
// depend on the alpha at either end.
QColor lerpColour(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QRectF lerpRect(const QRectF& a, const QRectF& b, double t) {
    return {lerpDouble(a.x(), b.x(), t), lerpDouble(a.y(), b.y(), t), lerpDouble(a.width(), b.width(), t),
            lerpDouble(a.height(), b.height(), t)};
}

// Draws nothing: the widget and its children keep their place but are not painted.
class NoPaint final : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter*) override {}
};

// The open page on an opaque surface of the canvas colour.
class OpenPageFrame final : public QWidget {
public:
    explicit OpenPageFrame(QColor canvas) : canvas_(canvas) {}
    void setPage(QWidget* page) {
        page_ = page;
        page->setParent(this);
        page->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The frame has no layout, so the page follows its size only through this call.
        if (page_) page_->setGeometry(rect());
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), canvas_); }

private:
    QColor canvas_;
    QPointer<QWidget> page_;
};

}  // namespace

// --- motion -----------------------------------------------------------------------------

FlippableTweenSequence<double> OpenContainerMotion::closedOpacity() {
    // The closed content never fades; it disappears because the open page is drawn over it with
    // rising opacity.
    return {{{1.0, 1.0, 1.0}}, &lerpDouble};
}

FlippableTweenSequence<double> OpenContainerMotion::openOpacity() {
    // The weights add up to 1, so the fade runs from 0.2 to 0.4: at 0.3 the middle segment is half
    // done and gives 0.5. Flipped, the weights read 0.6, 0.2, 0.2 and the fade lies between 0.6
    // and 0.8.
    return {{{0.0, 0.0, 0.2}, {0.0, 1.0, 0.2}, {1.0, 1.0, 0.6}}, &lerpDouble};
}

FlippableTweenSequence<QColor> OpenContainerMotion::colour(const QColor& closed, const QColor& open) {
    // Uses the same weights as openOpacity(), so the colour changes exactly while the open page
    // fades in.
    return {{{closed, closed, 0.2}, {closed, open, 0.2}, {open, open, 0.6}}, &lerpColour};
}

// --- Hideable ---------------------------------------------------------------------------

Hideable::Hideable(QWidget* parent) : QWidget(parent), effect_(new NoPaint(this)) {
    // A graphics effect starts out enabled, which would leave the content unpainted from the
    // start; apply() switches it on when needed.
    effect_->setEnabled(false);
    setGraphicsEffect(effect_);
}

// Meant to be called once, as the constructor of OpenContainer does, because a widget can hold
// only one layout. The child's size policy is copied at this moment and later changes to it are
// not followed.
void Hideable::setChild(QWidget* child) {
    child_ = child;
    if (child) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        setSizePolicy(child->sizePolicy());
    }
    updateGeometry();
}

void Hideable::setPlaceholderSize(std::optional<QSize> size) {
    if (size == placeholder_) return;
    placeholder_ = size;
    apply();
}

void Hideable::setContentVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    apply();
}

// Brings painting, mouse input, focus and layout in line with visible_ and placeholder_. Both
// setters end here, and either a hidden state or a placeholder is enough to make the content
// inert.
void Hideable::apply() {
    effect_->setEnabled(!paintsContent());
    const bool inert = !paintsContent();
    setAttribute(Qt::WA_TransparentForMouseEvents, inert);
    // Changing a focus policy does not take the focus away from a widget that already has it, so
    // focus held below the child is cleared first.
    if (inert && child_ && child_->isAncestorOf(QWidget::focusWidget())) QWidget::focusWidget()->clearFocus();
    // The list doubles as the mark that policies are already saved. A second change while inert,
    // such as a placeholder set on hidden content, therefore keeps the policies noted the first
    // time.
    if (inert && savedFocus_.empty()) {
        // Nothing unseen takes the focus; each part gets its own policy back.
        for (QWidget* w : findChildren<QWidget*>()) {
            if (w->focusPolicy() == Qt::NoFocus) continue;
            savedFocus_.emplace_back(w, w->focusPolicy());
            w->setFocusPolicy(Qt::NoFocus);
        }
    } else if (!inert) {
        for (auto& [w, policy] : savedFocus_) {
            // A widget deleted while the content was inert has left a null pointer here.
            if (w) w->setFocusPolicy(policy);
        }
        savedFocus_.clear();
    }
    updateGeometry();
    update();
}

// While a placeholder is set, both size hints return it, so the surrounding layout has no reason
// to move its neighbours during the transition.
QSize Hideable::sizeHint() const {
    if (placeholder_) return *placeholder_;
    return QWidget::sizeHint();
}

QSize Hideable::minimumSizeHint() const {
    if (placeholder_) return *placeholder_;
    return QWidget::minimumSizeHint();
}

// With a placeholder the height must not depend on the width, or the layout could ask the child's
// layout again and change the reserved size.
bool Hideable::hasHeightForWidth() const {
    return !placeholder_ && QWidget::hasHeightForWidth();
}

int Hideable::heightForWidth(int width) const {
    if (placeholder_) return placeholder_->height();
    return QWidget::heightForWidth(width);
}

// --- OpenContainer ----------------------------------------------------------------------

OpenContainer::OpenContainer(const ClosedBuilder& closedBuilder, OpenBuilder openBuilder, OnClosed onClosed,
                             QWidget* parent)
    : QWidget(parent), hideable_(new Hideable(this)), openBuilder_(std::move(openBuilder)),
      onClosed_(std::move(onClosed)) {
    // The closed content may keep the open callback and call it after this container is gone; the
    // guarded pointer turns that into a no-op.
    QPointer<OpenContainer> self(this);
    hideable_->setChild(closedBuilder([self] {
        if (self) self->openContainer();
    }));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(hideable_);
    // Has to follow setChild(), which gives the wrapper the child's policy; this passes it one
    // level further up.
    setSizePolicy(hideable_->sizePolicy());
}

OpenContainerRoute* OpenContainer::route() const {
    return route_.data();
}

void OpenContainer::mousePressEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that accepted the press, so accepting here is what makes
    // mouseReleaseEvent() arrive. With tapping switched off the press is ignored and goes on to
    // the parent.
    event->setAccepted(opensOnTap_);
}

void OpenContainer::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the widget before letting go cancels the tap.
    if (opensOnTap_ && rect().contains(event->position().toPoint())) openContainer();
}

void OpenContainer::openContainer() {
    auto* navigator = Navigator::of(this);
    // route_ turns null by itself when the route is destroyed, so the container can open again
    // only after that, not as soon as closing begins.
    if (!navigator || route_) return;
    auto* frame = new OpenPageFrame(currentTheme().colors.surface);
    // The route is made around a still empty frame because the page's close action needs a route
    // to point to. The page is built afterwards and put into the frame.
    auto route = std::make_unique<OpenContainerRoute>(hideable_, frame, onClosed_);
    QPointer<OpenContainerRoute> guard(route.get());
    frame->setPage(openBuilder_([guard](std::optional<QVariant> value) {
        if (guard) guard->closeContainer(std::move(value));
    }));
    // Noted before the push, while the unique pointer still holds the route, so an openContainer()
    // call arriving during the push is already refused.
    route_ = route.get();
    navigator->pushRoute(std::move(route));
}

// --- OpenContainerRoute -----------------------------------------------------------------

OpenContainerRoute::OpenContainerRoute(Hideable* source, QWidget* openPage, OpenContainer::OnClosed onClosed)
    : Route(openPage), source_(source), onClosed_(std::move(onClosed)) {
    opaque = true;
    modal = false;
    transitionDuration = OpenContainerMotion::duration;
    reverseTransitionDuration = OpenContainerMotion::duration;
    // Keeps the completion value until deliver() hands it to onClosed_.
    setCompleter([this](std::optional<QVariant> value) { result_ = std::move(value); });
}

OpenContainerRoute::~OpenContainerRoute() {
    // Runs first, while result_ still exists for the completer to write to and before deliver()
    // reads it.
    complete(std::nullopt);
    if (pendingMeasure_ && navigator()) navigator()->clock().removeTicker(pendingMeasure_);
    // Removed without its closing motion: the source shows again after this frame.
    if (source_ && !source_->isContentVisible()) {
        QPointer<Hideable> source = source_;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [source] {
                if (!source) return;
                source->setPlaceholderSize(std::nullopt);
                source->setContentVisible(true);
            },
            Qt::QueuedConnection);
    }
    deliver();
}

// Reached both from the dismissed status and from the destructor; the flag lets the first one
// through. The callback and the value are copied into the queued call, which may run when the
// route no longer exists.
void OpenContainerRoute::deliver() {
    if (delivered_) return;
    delivered_ = true;
    if (!onClosed_) return;
    // After the navigator has finished with the route, never inside its bookkeeping.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [callback = onClosed_, value = result_] { callback(value); },
        Qt::QueuedConnection);
}

void OpenContainerRoute::closeContainer(std::optional<QVariant> returnValue) {
    auto* nav = navigator();
    // pop() acts on the top route, so with another page above this one the call would close the
    // wrong page.
    if (!nav || nav->topRoute() != this) return;
    nav->pop(std::move(returnValue));
}

void OpenContainerRoute::didPush() {
    takeMeasurements(false);
}

void OpenContainerRoute::didPop() {
    takeMeasurements(true);
}

// Remembers the last two statuses, which wasInterrupted() compares. A dismissed status counts as
// the end of a closing run only if another status came before it; the first notice of all must
// neither show the source nor deliver.
void OpenContainerRoute::didChangeStatus(AnimationStatus status) {
    previous_ = status_;
    status_ = status;
    if (status == AnimationStatus::completed) toggleHideable(true);
    if (status == AnimationStatus::dismissed && previous_) {
        toggleHideable(false);
        deliver();
    }
}

// True when one moving status directly follows another: forward then reverse is an interruption,
// completed then reverse is an ordinary closing.
bool OpenContainerRoute::wasInterrupted() const {
    const auto moving = [](const std::optional<AnimationStatus>& s) {
        return s == AnimationStatus::forward || s == AnimationStatus::reverse;
    };
    return moving(previous_) && moving(status_);
}

void OpenContainerRoute::takeMeasurements(bool delayForSource) {
    auto* nav = navigator();
    if (!nav) return;
    // Taken anew on push and on pop, so a navigator resized while the page was open shrinks from
    // its present size.
    end_ = QRectF(QPointF(0, 0), QSizeF(nav->size()));
    if (!delayForSource) {
        measureSource();
        return;
    }
    // The page beneath may have moved or scrolled meanwhile: measure after the next frame.
    if (pendingMeasure_) nav->clock().removeTicker(pendingMeasure_);
    QPointer<OpenContainerRoute> self(this);
    // Runs for one tick: it removes itself by its id before the id is reset to 0, which stands for
    // no pending measurement. The update() then repaints with the new rectangle.
    pendingMeasure_ = nav->clock().addTicker([self](qint64) {
        if (!self) return;
        if (auto* n = self->navigator()) n->clock().removeTicker(self->pendingMeasure_);
        self->pendingMeasure_ = 0;
        self->measureSource();
        if (auto* n = self->navigator()) n->update();
    });
}

void OpenContainerRoute::measureSource() {
    auto* nav = navigator();
    // mapTo() needs the navigator to be an ancestor of the source. If the source is gone or has
    // moved elsewhere, the earlier rectangle and snapshot stay in use.
    if (!nav || !source_ || !nav->isAncestorOf(source_)) return;
    const QPoint origin = source_->mapTo(nav, QPoint(0, 0));
    begin_ = QRectF(origin, QSizeF(source_->size()));
    // The same closed content, as it looks now, drawn inside the rectangle.
    if (QWidget* child = source_->child()) closedSnapshot_ = child->grab();
    // Freezes the size and stops the source from painting itself. The snapshot above works even
    // when the source is already hidden, because the effect that blocks painting sits on the
    // wrapper and not on the child.
    source_->setPlaceholderSize(source_->size());
}

// Both setters only schedule a repaint, so the state between the two calls never reaches the
// screen.
void OpenContainerRoute::toggleHideable(bool hide) {
    if (!source_) return;
    source_->setPlaceholderSize(std::nullopt);
    source_->setContentVisible(!hide);
}

OpenContainerRoute::Frame OpenContainerRoute::frameAt(double value) const {
    const bool reverse = status_ == AnimationStatus::reverse;
    const bool interrupted = wasInterrupted();
    const double curved = reverse && !interrupted ? OpenContainerMotion::curve.flipped(value)
                                                  : OpenContainerMotion::curve.transform(value);
    const QColor surface = currentTheme().colors.surface;
    const auto colour = OpenContainerMotion::colour(surface, surface);
    const auto closed = OpenContainerMotion::closedOpacity();
    const auto open = OpenContainerMotion::openOpacity();
    const bool flip = reverse && !interrupted;
    Frame f;
    f.rect = lerpRect(begin_, end_, curved);
    f.colour = flip ? colour.flipped().at(value) : colour.at(value);
    f.closedOpacity = flip ? closed.flipped().at(value) : closed.at(value);
    f.openOpacity = flip ? open.flipped().at(value) : open.at(value);
    return f;
}

// Draws in the navigator's coordinates, in which begin_ and end_ were measured; the area passed in
// is not used.
void OpenContainerRoute::paintTransition(QPainter& painter, const QPixmap& page, const QRect&,
                                         const RouteMotion& motion) const {
    const Frame f = frameAt(std::clamp(motion.primary, 0.0, 1.0));
    if (f.rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRect(f.rect);
    painter.setClipPath(clip);
    // The surface goes down first, to fill what the scaled snapshot leaves uncovered.
    painter.fillRect(f.rect, f.colour);
    // The source in the list stands for itself while it is in the tree.
    const bool sourceStandsIn = source_ && !source_->placeholderSize();
    if (!sourceStandsIn && !closedSnapshot_.isNull() && begin_.width() > 0) {
        // Scales by width alone: a 200 by 80 snapshot in a rectangle 500 wide becomes 500 by 200,
        // and the clip cuts whatever is taller than the rectangle. The width check above also
        // keeps this division from meeting zero.
        const double scale = f.rect.width() / begin_.width();
        const QSizeF size = QSizeF(closedSnapshot_.deviceIndependentSize()) * scale;
        painter.setOpacity(f.closedOpacity);
        painter.drawPixmap(QRectF(f.rect.topLeft(), size), closedSnapshot_, QRectF(closedSnapshot_.rect()));
    }
    if (f.openOpacity > 0) {
        painter.setOpacity(f.openOpacity);
        // Drawn at its final size from the rectangle's corner, so the growing rectangle uncovers
        // the page instead of stretching it.
        painter.drawPixmap(QRectF(f.rect.topLeft(), end_.size()), page, QRectF(page.rect()));
    }
    painter.restore();
}

}  // namespace tessarin
