/*
 * Runs a sheet with its own navigator: a surface as high as the page on top, or the full height
 * for a side sheet, and the ways of leaving it. Page changes, layout requests and resizes lead to
 * followTopPage, which sets the height pair that surfaceHeight interpolates and placeSurface turns
 * into geometry. Back requests go through handlePop and taps beside the surface through
 * handleClose; both can end in handleExit, which compares the record with its origin, may save,
 * and calls closeSheet. The scope must be set before start, since the first page is built there
 * and may already read it.
 */
#include "views/profiles/overwrite/nested_sheet.h"

#include "common/animation_controller.h"
#include "common/async_flow.h"
#include "common/curves.h"
#include "l10n/l10n.h"
#include "providers/global_state.h"
#include "widgets/buttons.h"
#include "widgets/page_routes.h"
#include "widgets/pop_scope.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tessarin {
namespace {

// Rises late: by a progress of about 0.78 it has reached only about 0.16.
constexpr Curve kEaseInExpo = Curve::cubic(0.95, 0.05, 0.795, 0.035);
// Rises early: at a progress of about 0.28 it has already reached about 0.88.
constexpr Curve kEaseOutExpo = Curve::cubic(0.19, 1.0, 0.22, 1.0);
constexpr Curve kEaseInOutCubic = Curve::cubic(0.645, 0.045, 0.355, 1.0);
// Asked of a bottom sheet so that it takes the whole height it may.
constexpr int kFullHeight = 100000;

// A question that ends without an answer holds no value and counts the same as a no.
bool answeredYes(const std::optional<bool>& answer) {
    return answer == std::optional<bool>(true);
}

// The sheet's surface: the page colour behind the navigator, with rounded
// top corners in a bottom sheet.
class NestedSheetSurface final : public QWidget {
public:
    NestedSheetSurface(SheetType type, QWidget* parent) : QWidget(parent), type_(type) {
        connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& colors = currentTheme().colors;
        if (type_ != SheetType::bottomSheet) {
            p.fillRect(rect(), colors.surface);
            return;
        }
        const double r = NestedSheetStyle::bottomRadius;
        QPainterPath path;
        // The rectangle reaches one radius below the widget, so the lower rounding is cut off and
        // the bottom edge stays square. With a height of 300 and a radius of 28 the path ends at
        // 328 and its lower corners start at 300.
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        p.fillPath(path, colors.surfaceContainerLow);
    }
    void resizeEvent(QResizeEvent*) override {
        // Pages stay inside the rounded corners.
        if (type_ != SheetType::bottomSheet) return;
        const double r = NestedSheetStyle::bottomRadius;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

private:
    SheetType type_;
};

}  // namespace

// --- FadeAndSlideTransition ------------------------------------------------------------

double FadeAndSlideTransition::enteringOpacity(double primary) {
    // The inner clamp keeps the progress within the curve's range, the outer one keeps the result
    // a valid opacity.
    return std::clamp(kEaseInExpo.transform(std::clamp(primary, 0.0, 1.0)), 0.0, 1.0);
}

double FadeAndSlideTransition::coveredOpacity(double secondary) {
    return std::clamp(1.0 - kEaseOutExpo.transform(std::clamp(secondary, 0.0, 1.0)), 0.0, 1.0);
}

// --- NestedSheetRoute ------------------------------------------------------------------

NestedSheetRoute::NestedSheetRoute(QWidget* page) : Route(page) {
    transitionDuration = reverseTransitionDuration = NestedSheetStyle::transition;
}

void NestedSheetRoute::paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                                       const RouteMotion& motion) const {
    // The two fades are multiplied, so a page that is still entering while another covers it is
    // dimmed by both.
    painter.setOpacity(FadeAndSlideTransition::enteringOpacity(motion.primary) *
                       FadeAndSlideTransition::coveredOpacity(motion.secondary));
    CommonPageTransition::paint(painter, page, area, motion);
}

void NestedSheetRoute::paintCovered(QPainter& painter, const QPixmap& page, const QRect& area,
                                    const RouteMotion& motion) const {
    painter.setOpacity(FadeAndSlideTransition::coveredOpacity(motion.secondary));
    RouteMotion covered = motion;
    // A covered page has already arrived; with the primary motion pinned at its end, only the
    // secondary motion moves it.
    covered.primary = 1.0;
    CommonPageTransition::paint(painter, page, area, covered);
}

// --- NestedSheet -----------------------------------------------------------------------

struct NestedSheetFlows {
    // A tap beside the surface would skip the inner pages, so it asks first when there are any.
    // Anything but a yes leaves the sheet as it is; a yes still goes through handleExit and its
    // question about changes. The sheet is used again after each wait, which is why each wait runs
    // through the guard bound to it.
    static QCoro::Task<void> close(NestedSheet* sheet) {
        const LifetimeGuard alive(sheet);
        if (sheet->navigator_ && sheet->navigator_->canPop()) {
            const auto& l = currentAppLocalizations();
            const std::optional<bool> answer =
                co_await alive(globalState().showMessage(l.confirmExitWindow().toStdString(), l.tip().toStdString()));
            if (!answeredYes(answer)) co_return;
        }
        co_await alive(sheet->handleExit());
    }

    // Only a yes runs the save hook, and only a failed save stops the closing. Any other answer
    // falls through to closeSheet and the edits go with the sheet. Without a changed hook nothing
    // is asked.
    static QCoro::Task<void> exit(NestedSheet* sheet) {
        const LifetimeGuard alive(sheet);
        if (sheet->hooks_.changed && sheet->hooks_.changed()) {
            const auto& l = currentAppLocalizations();
            const std::optional<bool> answer =
                co_await alive(globalState().showMessage(l.dataChangedSave().toStdString(), l.tip().toStdString()));
            if (answeredYes(answer) && sheet->hooks_.save) {
                // The save hook gets the page on top as its context, or the sheet itself when
                // there is no such page.
                QWidget* context = sheet->navigator_ && sheet->navigator_->topRoute()
                                       ? sheet->navigator_->topRoute()->page()
                                       : static_cast<QWidget*>(sheet);
                const bool saved = co_await alive(sheet->hooks_.save(*sheet, context));
                if (!saved) co_return;
            }
        }
        sheet->closeSheet();
    }
};

NestedSheet::NestedSheet(SheetType type, QWidget* parent) : QWidget(parent), type_(type) {
    setAttribute(Qt::WA_TranslucentBackground);
    area_ = new QWidget();
    // The scope is answered false at once, because handlePop does the leaving itself and may first
    // have to wait for an answer.
    popScope_ = new CommonPopScope(area_, [this](QWidget*) {
        (void)handlePop();
        return QtFuture::makeReadyFuture(false);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(popScope_);
    // Clicks on the free area reach the sheet itself.
    area_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    area_->installEventFilter(this);
    surface_ = new NestedSheetSurface(type_, area_);
    SheetProvider::place(surface_, SheetScopeValue{type_, [this](std::optional<QVariant> result) {
                                                       closeSheet(std::move(result));
                                                   }});
}

NestedSheet::~NestedSheet() = default;

void NestedSheet::start(const PageBuilder& firstPage, Hooks hooks) {
    // The surface and its scope values exist since the constructor; the navigator does not exist
    // until the first page is built, so a page builder cannot push.
    hooks_ = std::move(hooks);
    // Pages find the sheet (and so its scope) while they are built.
    QWidget* page = firstPage ? firstPage(*this) : new QWidget();
    navigator_ = new Navigator(page, surface_);
    // The resize runs on the navigator's clock, the same one that times its page transitions.
    resize_ = new AnimationController(NestedSheetStyle::resize, this, &navigator_->clock());
    connect(resize_, &AnimationController::valueChanged, this, [this] { placeSurface(); });
    connect(navigator_, &Navigator::routesChanged, this, [this] { followTopPage(); });
    // Comes after resize_ is made, because a first height above zero sets its value.
    followTopPage();
}

// The search starts at the widget itself, so a sheet finds itself; null gives null.
NestedSheet* NestedSheet::of(const QWidget* widget) {
    for (auto* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<NestedSheet*>(w)) return sheet;
    }
    return nullptr;
}

QSize NestedSheet::sizeHint() const {
    if (type_ == SheetType::bottomSheet) return {NestedSheetStyle::sideWidth, kFullHeight};
    return {NestedSheetStyle::sideWidth, QWidget::sizeHint().height()};
}

int NestedSheet::surfaceHeight() const {
    if (type_ != SheetType::bottomSheet) return area_->height();
    // Without a controller the target height counts as reached. Halfway through, the curve gives
    // about 0.52, so a move from 300 to 500 stands at about 403.
    const double t = resize_ ? kEaseInOutCubic.transform(resize_->value()) : 1.0;
    const double h = fromHeight_ + (toHeight_ - fromHeight_) * t;
    return std::clamp(static_cast<int>(std::lround(h)), 0, area_->height());
}

void NestedSheet::followTopPage() {
    // A bottom sheet is as high as the page on top; that page's own layout
    // changes move it as well.
    QWidget* top = navigator_ && navigator_->topRoute() ? navigator_->topRoute()->page() : nullptr;
    // The filter moves along with the top page, so covered pages no longer drive the height. The
    // pointer clears itself when a page is deleted, so no filter is removed from a dead page.
    if (watchedPage_ != top) {
        if (watchedPage_) watchedPage_->removeEventFilter(this);
        watchedPage_ = top;
        if (top) top->installEventFilter(this);
    }
    const int wanted = top ? std::max(top->sizeHint().height(), top->minimumSizeHint().height()) : 0;
    // The cap applies once the area has a height: a page asking for 900 in an area of 600 gets
    // 600. Before the first layout the page's wish stands uncapped.
    const double target = std::min(wanted, area_->height() > 0 ? area_->height() : wanted);
    // The surface is still placed, as the width may have changed. Before start() the target is 0
    // and equals the initial toHeight_, so this return also keeps the missing controller from
    // being used.
    if (target == toHeight_) {
        placeSurface();
        return;
    }
    // Read before toHeight_ changes, so a resize interrupted midway continues from the height on
    // screen instead of jumping.
    fromHeight_ = surfaceHeight();
    toHeight_ = target;
    // A hidden sheet, or one without a height so far, takes the target at once instead of growing
    // from nothing.
    if (!isVisible() || fromHeight_ <= 0) {
        fromHeight_ = toHeight_;
        resize_->setValue(1.0);
        placeSurface();
        return;
    }
    resize_->setValue(0.0);
    resize_->forward();
}

void NestedSheet::placeSurface() {
    if (!navigator_) return;
    const QRect area = area_->rect();
    QRect r = area;
    if (type_ == SheetType::bottomSheet) {
        const int h = surfaceHeight();
        // QRect's bottom is the last row inside, hence the added 1. In an area of height 800 a
        // surface of 300 starts at 799 + 1 - 300 = 500 and ends on the last row.
        r = QRect(area.left(), area.bottom() + 1 - h, area.width(), h);
    }
    surface_->setGeometry(r);
    navigator_->setGeometry(surface_->rect());
}

void NestedSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Gives area_ its new size now; the height cap and the placing below both read it.
    if (layout()) layout()->activate();
    followTopPage();
    placeSurface();
}

void NestedSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A sheet can be shown again after being hidden. Marking the origin a second time would make
    // earlier edits count as unchanged.
    if (originMarked_) return;
    originMarked_ = true;
    // The origin is the record as the first frame showed it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (hooks_.markOrigin) hooks_.markOrigin();
        },
        Qt::QueuedConnection);
}

bool NestedSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_) {
        if (event->type() == QEvent::Resize) {
            followTopPage();
            placeSurface();
        } else if (event->type() == QEvent::MouseButtonPress) {
            // Only the free space around the surface is the tap target.
            auto* press = static_cast<QMouseEvent*>(event);
            // Both the press and the surface's geometry are in the area's coordinates. Presses
            // that the pages leave unhandled also arrive here, fall inside the surface and are
            // swallowed.
            if (!surface_->geometry().contains(press->position().toPoint())) (void)handleClose();
            return true;
        }
    } else if (watched == watchedPage_ && event->type() == QEvent::LayoutRequest) {
        // The filter sees the request before the page does, so the size hints are read later, once
        // the page has handled it.
        QMetaObject::invokeMethod(this, [this] { followTopPage(); }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void NestedSheet::mousePressEvent(QMouseEvent* event) {
    // Keeps the press from travelling on to the widgets behind the sheet.
    event->accept();
}

QFuture<void> NestedSheet::handlePop() {
    // Inner pages leave one at a time without questions; only the first page leads to handleExit.
    if (navigator_ && navigator_->canPop()) {
        navigator_->pop();
        return QtFuture::makeReadyFuture();
    }
    return handleExit();
}

QFuture<void> NestedSheet::handleClose() {
    return asFuture(NestedSheetFlows::close(this));
}

QFuture<void> NestedSheet::handleExit() {
    return asFuture(NestedSheetFlows::exit(this));
}

void NestedSheet::closeSheet(std::optional<QVariant> result) {
    // The search starts above the sheet, so it finds the navigator that shows the sheet and not
    // the sheet's own. Without one nothing closes.
    auto* navigator = Navigator::of(parentWidget());
    if (!navigator) return;
    // Goes from the top route down and stops before route 0, so the bottom page is never popped.
    // The route's page may be the sheet or a widget wrapped around it.
    for (int i = navigator->routeCount() - 1; i > 0; --i) {
        Route* route = navigator->routeAt(i);
        if (route && route->page() && (route->page() == this || route->page()->isAncestorOf(this))) {
            navigator->popRoute(route, std::move(result));
            // Must leave the loop here: the result has been moved away and the route is popped.
            return;
        }
    }
}

// --- InfoMessageButton -----------------------------------------------------------------

InfoMessageButton::InfoMessageButton(QString message, QWidget* parent) : QWidget(parent), message_(std::move(message)) {
    auto* icon = new CommonIconButton(IconButtonRole::standard, QStringLiteral("info"));
    icon->setAccessibleName(message_);
    button_ = icon;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CommonMinIconButtonTheme(icon));
    // The colour is set on the icon explicitly, so it has to be set again whenever the theme
    // changes. The icon is the connection's context, which ends the connection with it.
    const auto recolor = [icon] { icon->setIconColor(currentTheme().colors.error); };
    recolor();
    connect(&ThemeHost::instance(), &ThemeHost::changed, icon, recolor);
    connect(icon, &QAbstractButton::clicked, this, [this] {
        // Qt does not support exceptions leaving a slot, so they are caught here.
        try {
            (void)globalState().showMessage(message_.toStdString(), currentAppLocalizations().tip().toStdString());
        } catch (const std::exception&) {
            // No window to show it in: nothing to do.
        }
    });
}

}  // namespace tessarin
