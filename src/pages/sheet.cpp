/*
 * Opens content as a bottom sheet, a side sheet or a full page, and builds the frame that content
 * wears inside it. showSheet and showExtend choose the presentation from the current layout and
 * attach it to the content through SheetProvider. AdaptiveSheetScaffold reads it back on its first
 * show, when its surroundings are known, and rebuild() then makes the bar, dismiss button and
 * header to suit. In a bottom sheet with a floating header, the body's scroll bars drive
 * scrolled_, which decides whether the header is painted solid or translucent over a blur.
 */
#include "pages/sheet.h"

#include "common/blur.h"
#include "pages/back_handling.h"
#include "pages/home_state_port.h"
#include "pages/scaffold.h"
#include "widgets/app_bar.h"
#include "widgets/bottom_sheet.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/pop_scope.h"
#include "widgets/side_sheet.h"
#include "widgets/theme.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tessarin {
namespace {

// Without a home state port this answers false, so callers fall back to the wide layout's side
// sheet.
bool mobileNow() {
    auto* port = homeStatePort();
    return port && port->isMobileView();
}

// Hands back the pointer it was given so that calls can be nested; null content passes through
// with no scope attached.
QWidget* provide(QWidget* content, SheetType type) {
    if (content) SheetProvider::place(content, SheetScopeValue{type, {}});
    return content;
}

// The content was already built and no route will take it over, so it is deleted here. The future
// is already finished and holds no value, so a waiting caller goes on at once.
QFuture<std::optional<QVariant>> noNavigator(QWidget* content) {
    delete content;
    return QtFuture::makeReadyFuture(std::optional<QVariant>());
}

// The bar's title row: title centred between the leading and trailing parts.
class SheetBar final : public QWidget {
public:
    SheetBar(const QString& title, bool bottomSheet, QWidget* leading, const QList<QWidget*>& trailing,
             QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(bottomSheet ? AdaptiveSheetScaffold::bottomSheetBarHeight
                                   : AdaptiveSheetScaffold::barHeight);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(bottomSheet ? 4 : 4, 0, bottomSheet ? 4 : 4, 0);
        row->setSpacing(0);
        auto* left = new QWidget(this);
        auto* leftRow = new QHBoxLayout(left);
        leftRow->setContentsMargins(0, 0, 0, 0);
        if (leading) leftRow->addWidget(leading);
        auto* right = new QWidget(this);
        auto* rightRow = new QHBoxLayout(right);
        rightRow->setContentsMargins(0, 0, 0, 0);
        rightRow->setSpacing(0);
        for (auto* w : genActions(trailing)) rightRow->addWidget(w);
        title_ = new QLabel(title, this);
        title_->setAlignment(Qt::AlignCenter);
        const auto& theme = currentTheme();
        TextStyle style = bottomSheet ? theme.text.titleLarge : theme.text.titleLarge;
        // style is a copy, so the smaller size stays with this bar and leaves the theme's
        // titleLarge alone.
        if (bottomSheet) style.size -= 4;
        title_->setFont(style.font());
        QPalette palette = title_->palette();
        palette.setColor(QPalette::WindowText, theme.colors.onSurface);
        title_->setPalette(palette);
        // Equal sides keep the title centred.
        const int side = std::max(left->sizeHint().width(), right->sizeHint().width());
        // The hints are read after both rows are filled. With 40 pixels of leading button and 88
        // of trailing ones, both sides become 88 wide; with no buttons on one side, that side
        // still reserves the other's width.
        left->setFixedWidth(side);
        right->setFixedWidth(side);
        row->addWidget(left);
        row->addWidget(title_, 1);
        row->addWidget(right);
    }

private:
    QLabel* title_ = nullptr;
};

// The bottom sheet's handle.
class SheetHandle final : public QWidget {
public:
    explicit SheetHandle(QWidget* parent) : QWidget(parent) {
        // The fixed height is the gap above the bar plus the bar itself: 6 + 4 = 10 pixels.
        setFixedHeight(AdaptiveSheetScaffold::handleTop + AdaptiveSheetScaffold::handleSize.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QSize s = AdaptiveSheetScaffold::handleSize;
        // Centred from the current width: a sheet 360 wide puts the 28-pixel bar at x = (360 - 28)
        // / 2 = 166.
        const QRectF r((width() - s.width()) / 2.0, AdaptiveSheetScaffold::handleTop, s.width(), s.height());
        p.setPen(Qt::NoPen);
        p.setBrush(currentTheme().colors.onSurfaceVariant);
        p.drawRoundedRect(r, 2, 2);
    }
};

// The floating header's background: solid, or translucent over a blur of
// the content under it once that has scrolled.
class FloatingHeader final : public QWidget {
public:
    FloatingHeader(AdaptiveSheetScaffold* scaffold, QWidget* body) : QWidget(scaffold), scaffold_(scaffold), body_(body) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = BottomSheetMotion::topRadius;
        QPainterPath clip;
        // The rectangle reaches r below the widget, which pushes its lower rounded corners out of
        // view, so only the top two corners show as round.
        clip.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        p.setClipPath(clip);
        if (scaffold_->isScrolled() && body_) {
            // The header is a direct child of the scaffold, so pos() is in scaffold coordinates;
            // mapFrom turns it into the part of the body that lies beneath the header.
            const QRect under(body_->mapFrom(scaffold_, pos()), size());
            // grab() renders the body alone. The header is not among its children, so it does not
            // appear in its own backdrop.
            const QImage behind = body_->grab(under).toImage();
            p.drawImage(rect(), gaussianBlur(behind, AdaptiveSheetScaffold::headerBlurSigma));
        }
        // Once scrolled, this colour is translucent and tints the blur drawn before it; otherwise
        // it is opaque and is the whole background.
        p.fillRect(rect(), scaffold_->headerColor());
    }

private:
    AdaptiveSheetScaffold* scaffold_;
    QWidget* body_;
};

}  // namespace

SheetType showSheetType() {
    return mobileNow() ? SheetType::bottomSheet : SheetType::sideSheet;
}

// The builder runs before the navigator is checked, so content can exist with nowhere to go;
// noNavigator disposes of it. The scope is attached before the route is made, so the content can
// find its presentation when it is shown.
QFuture<std::optional<QVariant>> showSheet(QWidget* context, const SheetBuilder& builder, SheetProps props) {
    auto* navigator = Navigator::of(context);
    QWidget* content = builder ? builder(context) : nullptr;
    if (!navigator) return noNavigator(content);
    if (showSheetType() == SheetType::bottomSheet) {
        provide(content, SheetType::bottomSheet);
        return navigator->push<QVariant>(std::make_unique<ModalBottomSheetRoute>(
            content, ModalBottomSheetRoute::Options{props.isScrollControlled, props.backgroundColor}));
    }
    provide(content, SheetType::sideSheet);
    return showModalSideSheet(context, content,
                              {props.maxWidth.value_or(SideSheetMotion::defaultMaxWidth), props.backgroundColor,
                               props.isScrollControlled, true});
}

// Here the navigator is checked first, so without one the builder does not run and there is
// nothing to delete.
QFuture<std::optional<QVariant>> showExtend(QWidget* context, const SheetBuilder& builder, ExtendProps props) {
    auto* navigator = Navigator::of(context);
    if (!navigator) return QtFuture::makeReadyFuture(std::optional<QVariant>());
    if (mobileNow() || props.forceFull) {
        // With no builder, an empty widget stands as the page. The page scope makes a scaffold
        // inside leave out its dismiss button.
        QWidget* content = provide(builder ? builder(context) : new QWidget(), SheetType::page);
        return BaseNavigator::push<QVariant>(context, content);
    }
    // The route is made without content because the builder needs the route's own sheet as its
    // context. The content is then set before the route is moved into push.
    auto route = std::make_unique<ModalSideSheetRoute>(
        nullptr, ModalSideSheetRoute::Options{props.maxWidth.value_or(SideSheetMotion::defaultMaxWidth),
                                              currentTheme().colors.surface, false, props.blur});
    auto* sheet = route->sheet();
    sheet->setContent(provide(builder ? builder(sheet) : nullptr, SheetType::sideSheet));
    return navigator->push<QVariant>(std::move(route));
}

// --- AdaptiveSheetScaffold --------------------------------------------------------------

AdaptiveSheetScaffold::AdaptiveSheetScaffold(QWidget* body, Options options, QWidget* parent)
    : QWidget(parent), body_(body), options_(std::move(options)) {
    // Only an empty layout is made here. The body is adopted but not placed, because the
    // presentation depends on the ancestors the scaffold has when it is shown.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (body_) body_->setParent(this);
}

// Before the first show the action is just stored, and the coming rebuild picks it up.
void AdaptiveSheetScaffold::setBackAction(std::function<void()> backAction) {
    options_.backAction = std::move(backAction);
    if (built_) rebuild();
}

QColor AdaptiveSheetScaffold::sheetColor() const {
    const auto& colors = currentTheme().colors;
    return type_ == SheetType::bottomSheet ? colors.surfaceContainerLow : colors.surface;
}

// The alpha of 153 out of 255 lets 40% of the blurred content show through; unscrolled, the sheet
// colour is used as it is.
QColor AdaptiveSheetScaffold::headerColor() const {
    QColor c = sheetColor();
    if (scrolled_) c.setAlpha(translucentAlpha);
    return c;
}

// Hiding and showing again keeps the built parts. A scaffold moved to another presentation needs
// an explicit rebuild().
void AdaptiveSheetScaffold::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!built_) rebuild();
}

// Reads the scope afresh and replaces the parts around the body. The body is moved back to the
// scaffold before the old frame is deleted, because a QWidget deletes its children with it. With
// no scope found, the presentation is a page.
void AdaptiveSheetScaffold::rebuild() {
    built_ = true;
    const auto scope = SheetProvider::of(this);
    type_ = scope ? scope->type : SheetType::page;
    const bool hasPop = scope && static_cast<bool>(scope->nestedPop);
    const bool bottom = type_ == SheetType::bottomSheet;

    // Everything but the body is made anew.
    if (body_) body_->setParent(this);
    delete frame_;
    frame_ = nullptr;
    delete header_;
    header_ = nullptr;
    bar_ = nullptr;
    dismiss_ = nullptr;

    const IconButtonRole role = bottom ? IconButtonRole::filledTonal : IconButtonRole::standard;
    QList<QWidget*> actions;
    for (const auto& a : options_.actions) {
        auto* button = new CommonIconButton(role, QString::fromStdString(a.icon));
        // The callback is copied into the connection, so the button does not depend on the entry
        // in options_.actions that the loop refers to.
        auto pressed = a.onPressed;
        connect(button, &QAbstractButton::clicked, this, [pressed] {
            if (pressed) pressed();
        });
        actions.push_back(button);
    }
    if (type_ != SheetType::page) {
        auto* navigator = Navigator::of(this);
        // True when there is nothing to go back to: no navigator, a single route, or this scaffold
        // sitting in the page of route 0 even though others lie above it.
        const bool first = !navigator || navigator->routeCount() <= 1 ||
                           (navigator->routeAt(0) && navigator->routeAt(0)->page() &&
                            navigator->routeAt(0)->page()->isAncestorOf(this));
        // The back arrow needs both a nestedPop in the scope and a route below this one. For
        // example, the second page of a nested navigator gets the arrow, while its first page gets
        // the close mark.
        const bool close = !hasPop || first;
        dismiss_ = new CommonIconButton(role, close ? IconNames::close : QStringLiteral("arrow_back"));
        dismiss_->setAccessibleName(close ? QStringLiteral("Close") : QStringLiteral("Back"));
        if (close) {
            connect(dismiss_, &QAbstractButton::clicked, this, [this] { safeNestedPop(this); });
        } else {
            // backAction is looked up at the click and takes the place of the pop; without one,
            // the nearest navigator pops its top route.
            connect(dismiss_, &QAbstractButton::clicked, this, [this] {
                if (options_.backAction) options_.backAction();
                else if (auto* n = Navigator::of(this)) n->pop();
            });
        }
        // A close mark with no actions sits alone at the trailing end. Given one action, it moves
        // to the leading side and the action takes the trailing end; a back arrow leads in both
        // cases.
        dismissLeads_ = !(close && actions.isEmpty());
    }
    QWidget* leading = dismiss_ && dismissLeads_ ? dismiss_ : nullptr;
    QList<QWidget*> trailing = actions;
    if (dismiss_ && !dismissLeads_) trailing.push_back(dismiss_);

    // The cast holds because the constructor installs a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (!bottom) {
        // Pages and side sheets share this branch. header_ stays null, which makes placeHeader()
        // do nothing for them.
        bar_ = new SheetBar(options_.title, false, leading, trailing, nullptr);
        ScaffoldOptions scaffoldOptions;
        scaffoldOptions.customBar = bar_;
        frame_ = new CommonScaffold(body_, scaffoldOptions, this);
        layout->addWidget(frame_);
        return;
    }
    header_ = options_.floatingHeader ? static_cast<QWidget*>(new FloatingHeader(this, body_)) : new QWidget(this);
    auto* column = new QVBoxLayout(header_);
    // The 6 pixels below the bar bring the header to 10 + 48 + 6 = 64 pixels, the height
    // placeHeader() reads from the size hint.
    column->setContentsMargins(0, 0, 0, 6);
    column->setSpacing(0);
    column->addWidget(new SheetHandle(header_));
    bar_ = new SheetBar(options_.title, true, leading, trailing, header_);
    column->addWidget(bar_);
    if (!options_.floatingHeader) {
        frame_ = new QWidget(this);
        auto* stack = new QVBoxLayout(frame_);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        header_->setParent(frame_);
        stack->addWidget(header_);
        if (body_) stack->addWidget(body_, 1);
        layout->addWidget(frame_);
        return;
    }
    // The body gets the full height and starts at the top edge, beneath the header, so content can
    // pass behind it.
    frame_ = new QWidget(this);
    auto* stack = new QVBoxLayout(frame_);
    stack->setContentsMargins(0, 0, 0, 0);
    if (body_) stack->addWidget(body_);
    layout->addWidget(frame_);
    // This header belongs to no layout. A child made while its parent is visible starts hidden, so
    // it must be shown by hand, and placed by hand below since no resize need follow.
    header_->raise();
    header_->show();
    watchScrolling();
    placeHeader();
}

void AdaptiveSheetScaffold::watchScrolling() {
    if (!body_) return;
    // findChildren leaves out the body itself, so a body that is a scroll area is added
    // separately. Areas created after this call are not watched.
    auto areas = body_->findChildren<QAbstractScrollArea*>();
    if (auto* self = qobject_cast<QAbstractScrollArea*>(body_)) areas.push_back(self);
    for (auto* area : areas) {
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            // A value of 6 still counts as unscrolled and 7 as scrolled. With several areas, the
            // one that moved last decides.
            setScrolled(value > scrolledThreshold);
            // setScrolled() repaints only when the flag flips, but the blurred picture changes
            // with every scroll step, so the header is repainted here regardless.
            if (header_) header_->update();
        });
    }
}

void AdaptiveSheetScaffold::setScrolled(bool scrolled) {
    if (scrolled == scrolled_) return;
    scrolled_ = scrolled;
    if (header_) header_->update();
}

// Stands in for a layout: the header follows the scaffold's width, keeps its hinted height and is
// raised above the frame.
void AdaptiveSheetScaffold::placeHeader() {
    if (!header_ || !options_.floatingHeader) return;
    header_->setGeometry(0, 0, width(), header_->sizeHint().height());
    header_->raise();
}

void AdaptiveSheetScaffold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHeader();
    // Content scrolled under the header stays inside the top corners.
    if (type_ == SheetType::bottomSheet) {
        const double r = BottomSheetMotion::topRadius;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
        // A mask cuts child widgets too, which painting a rounded background cannot do. It works
        // in whole pixels, hence the conversion to an integer polygon.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

// Only a bottom sheet paints its own rounded background, in the opaque sheet colour; the other
// presentations leave painting to the frame.
void AdaptiveSheetScaffold::paintEvent(QPaintEvent*) {
    if (type_ != SheetType::bottomSheet) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = BottomSheetMotion::topRadius;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
    p.fillPath(path, sheetColor());
}

}  // namespace tessarin
