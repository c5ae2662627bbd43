/*
 * Shows the dashboard's cards in a plain grid or, while editing, in one that can be rearranged and
 * added to, and stores the resulting order. An edit goes through handleSave and storeOrder into
 * the app settings; the watched dashboard state reaches rebuild, which sets shown_, and a posted
 * event then derives the addable list from shown_ and hands it to the open sheet. Card widgets are
 * built on demand and cached, so both grids only borrow them and must give them back before they
 * are deleted. A status button among the page's actions restarts the core after a confirmation.
 */
#include "views/dashboard/dashboard_view.h"

#include "common/async_flow.h"
#include "common/color/hct.h"
#include "common/format.h"
#include "l10n/l10n.h"
#include "models/config.h"
#include "pages/back_handling.h"
#include "pages/scaffold.h"
#include "pages/sheet.h"
#include "providers/actions/core_action.h"
#include "providers/container/state_container.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"
#include "views/dashboard/dashboard_tiles.h"
#include "views/dashboard/start_button.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/message_dialog.h"
#include "widgets/pop_scope.h"
#include "widgets/side_sheet.h"
#include "widgets/switchers.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
// Named, not anonymous: batched compilation puts several files in one unit.
namespace dashboard_view_impl {

// Posted to rebuild the addable list after the frame that showed the grid.
const QEvent::Type kAddableEvent = QEvent::Type(QEvent::registerEventType());

// A tile coming from the holder was hidden explicitly by reclaim, and Qt keeps such a widget
// hidden even when its new parent is shown, hence the show() here.
QWidget* wrapTile(QWidget* tile) {
    tile->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    tile->show();
    return tile;
}

// Green turned a little toward the primary colour's hue, so it sits with the theme.
QColor harmonizedGreen(const QColor& primary) {
    return QColor::fromRgba(color::harmonize(QColor(0x4C, 0xAF, 0x50).rgba(), primary.rgba()));
}

}  // namespace dashboard_view_impl
using namespace dashboard_view_impl;

// Four columns for each started 280 of width, and at least 8. A width of 600 gives ceil(2.14) = 3,
// so 12 columns; 200 gives 4, raised to 8.
int dashboardColumns(double contentWidth) {
    return std::max(4 * int(std::ceil(contentWidth / 280.0)), 8);
}

double dashboardSpacing() {
    return NumExt::mAp(14);
}

bool dashboardOffered(DashboardWidget widget) {
    const auto offered = availableDashboardWidgets();
    return std::find(offered.begin(), offered.end(), widget) != offered.end();
}

// The hidden holder is the parent of each tile no grid is using, so parked tiles stay alive
// without showing and are deleted together with it.
DashboardWidgetItems::DashboardWidgetItems(Build build) : build_(std::move(build)), holder_(std::make_unique<QWidget>()) {
    holder_->hide();
}

DashboardWidgetItems::~DashboardWidgetItems() = default;

// Builds the tile on first request and hands out the same widget afterwards, so a card survives
// the switch between grids. The QPointer goes null if the tile was deleted elsewhere, and the next
// request then builds a new one.
SuperGridItem DashboardWidgetItems::gridItem(DashboardWidget widget) {
    QPointer<QWidget>& tile = items_[widget];
    if (!tile) {
        tile = build_(widget);
        tile->setParent(holder_.get());
    }
    return SuperGridItem{tile.data(), dashboardWidgetInfo(widget).crossAxisCellCount};
}

// Goes back from a grid's item to its card kind by comparing widget pointers, which works only
// because tiles are cached. Content that did not come from gridItem gives nullopt.
std::optional<DashboardWidget> DashboardWidgetItems::getDashboardWidget(const SuperGridItem& item) const {
    for (const auto& [widget, tile] : items_)
        if (tile && tile.data() == item.content) return widget;
    return std::nullopt;
}

// Takes a tile back under the holder, which saves it from being deleted with its current parent.
// Content that is not one of the cached tiles is left alone.
void DashboardWidgetItems::reclaim(QWidget* content) {
    for (const auto& [widget, tile] : items_) {
        if (tile.data() != content) continue;
        content->hide();
        content->setParent(holder_.get());
        return;
    }
}

void DashboardWidgetItems::reclaimAll() {
    for (const auto& [widget, tile] : items_)
        if (tile) reclaim(tile.data());
}

// The status is fixed for the button's life; DashboardView makes a new button for a new status.
// That is why the spin animation is set up here, for connecting alone, and never stopped.
CoreStatusButton::CoreStatusButton(CoreStatus status, QWidget* parent, FrameClock* clock)
    : QAbstractButton(parent), status_(status) {
    setToolTip(currentAppLocalizations().coreStatus());
    setCursor(Qt::PointingHandCursor);
    if (status_ == CoreStatus::connecting) {
        spin_ = new AnimationController(std::chrono::milliseconds(1333), this, clock);
        connect(spin_, &AnimationController::valueChanged, this, [this] { update(); });
        spin_->repeat();
    }
}

// Connected is a bare 32 by 32 circle; the others add a label: 12 padding, icon, 8 gap, text, 12
// padding. With an icon of 20 and a text of 70.2 that is 122.2, rounded up to 123 so the label
// isn't cut. paintEvent uses the same offsets, so change both together.
QSize CoreStatusButton::sizeHint() const {
    if (status_ == CoreStatus::connected) return {32, 32};
    const AppLocalizations& l = currentAppLocalizations();
    const QString text = status_ == CoreStatus::connecting ? l.connecting() : l.disconnected();
    const QFontMetricsF m(currentTheme().text.labelLarge.font());
    const double icon = currentTheme().text.bodyMedium.lineHeight;
    return {int(std::ceil(12 + icon + 8 + m.horizontalAdvance(text) + 12)), 32};
}

void CoreStatusButton::paintEvent(QPaintEvent*) {
    const Theme& theme = currentTheme();
    const ColorScheme& s = theme.colors;
    QColor back = s.primary, front = s.onPrimary;
    // The comma makes both assignments depend on the if; split into two statements, they would
    // need braces.
    if (status_ == CoreStatus::connected) back = harmonizedGreen(s.primary), front = QColor(Qt::white);
    if (status_ == CoreStatus::disconnected) back = s.error, front = s.onError;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A radius of half the height gives a pill, which at 32 by 32 is a full circle.
    shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(shape, back);
    // The hover or press layer is the foreground colour at low opacity, drawn over the background
    // but under the icon and text.
    const auto state = interactionOf(*this);
    if (state.layerOpacity() > 0) {
        QColor layer = front;
        layer.setAlphaF(float(state.layerOpacity()));
        p.fillPath(shape, layer);
    }
    if (status_ == CoreStatus::connected) {
        MaterialIcons::paint(p, QRectF(6, 6, 20, 20), IconNames::check, front);
        return;
    }
    const double icon = theme.text.bodyMedium.lineHeight;
    const QRectF iconBox(12, (height() - icon) / 2, icon, icon);
    if (status_ == CoreStatus::connecting) {
        QPen pen(front, 3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const double start = spin_ ? spin_->value() * 360 : 0;
        // drawArc counts in sixteenths of a degree and counter-clockwise, so the negated start
        // turns the arc clockwise. At a value of 0.25 the start is 90 degrees, passed as -1440;
        // the 270 degree sweep leaves a quarter open. The 3.5 inset keeps the 3 wide pen, which
        // reaches 1.5 past its path, inside the icon box.
        p.drawArc(iconBox.adjusted(3.5, 3.5, -3.5, -3.5), int(-start * 16), int(270 * 16));
    } else {
        MaterialIcons::paint(p, iconBox, QStringLiteral("restart_alt"), front);
    }
    const AppLocalizations& l = currentAppLocalizations();
    p.setPen(front);
    p.setFont(theme.text.labelLarge.font());
    p.drawText(QRectF(iconBox.right() + 8, 0, width() - iconBox.right() - 8, height()),
               Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               status_ == CoreStatus::connecting ? l.connecting() : l.disconnected());
}

AddDashboardWidgetModal::AddDashboardWidgetModal(StateContainer& container, std::function<void(DashboardWidget)> onAdd,
                                                 QWidget* parent)
    : QWidget(parent), container_(container), onAdd_(std::move(onAdd)) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(inner);
    // Room around each card for its badge, which overhangs the corner by 8.
    column->setContentsMargins(16, 16, 16, 16);
    grid_ = new Grid;
    grid_->setCrossAxisCount(8);
    grid_->setCrossAxisSpacing(16);
    grid_->setMainAxisSpacing(16);
    column->addWidget(grid_);
    column->addStretch();
    scroll->setWidget(inner);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

// Replaces all cards unless the list is unchanged and its cards are already there, which spares a
// rebuild when the view sends the same list again. Order counts in that comparison.
void AddDashboardWidgetModal::setItems(const std::vector<DashboardWidget>& items) {
    if (items == items_ && !badges_.empty() == !items.empty()) return;
    items_ = items;
    for (QWidget* old : grid_->items()) {
        grid_->removeItem(old);
        // Deleted from the event loop rather than at once, so a holder isn't destroyed while a
        // signal from its own badge is still being handled.
        old->deleteLater();
    }
    badges_.clear();
    for (const DashboardWidget widget : items_) {
        auto* holder = new QWidget;
        // A fresh card, not one from the view's cache: a widget has a single parent, so showing
        // the cached tile here would take it from the place where it is kept.
        auto* tile = buildDashboardTile(widget, container_);
        tile->setParent(holder);
        // Shown, not usable, here.
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The badge overhangs the card's corner by 8 both ways, inside the holder's margin.
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 8, 8, 0);
        column->addWidget(tile);
        auto* badge = new CommonIconButton(IconButtonRole::filled, QStringLiteral("add"), holder);
        badge->setFixedSize(24, 24);
        badge->raise();
        // The holder's width is known only after a layout, so the badge is placed again after each
        // one. In a holder 200 wide the badge covers 176 to 200 while the card ends at 192, which
        // gives the overhang of 8. With the badge as context, the connection ends when the badge
        // is destroyed.
        QObject::connect(grid_, &Grid::laidOut, badge, [holder, badge] { badge->move(holder->width() - 24, 0); });
        // The click only reports the kind. The card stays in the sheet until setItems is called
        // with a list that lacks it.
        connect(badge, &QAbstractButton::clicked, this, [this, widget] {
            if (onAdd_) onAdd_(widget);
        });
        badges_[widget] = badge;
        grid_->addItem(holder, dashboardWidgetInfo(widget).crossAxisCellCount);
        holder->show();
    }
    grid_->relayout();
}

QSize AddDashboardWidgetModal::sizeHint() const {
    return {SideSheetMotion::defaultMaxWidth, QWidget::sizeHint().height()};
}

// Null when the kind isn't among the cards now listed.
QAbstractButton* AddDashboardWidgetModal::badgeOf(DashboardWidget widget) const {
    const auto found = badges_.find(widget);
    return found == badges_.end() ? nullptr : found->second;
}

DashboardView::DashboardView(StateContainer& container, Options options, QWidget* parent)
    : QWidget(parent), container_(container), options_(std::move(options)) {
    items_ = std::make_unique<DashboardWidgetItems>(
        [this](DashboardWidget widget) { return buildDashboardTile(widget, container_); });
    const AppLocalizations& l = currentAppLocalizations();

    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(16, 16, 16, 88);
    column->setSpacing(0);
    // placeGrid inserts the grid at index 0, above this stretch, which takes the spare height and
    // keeps the grid at the top.
    column->addStretch();
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);

    start_ = new StartButton(container_, nullptr, options_.clock, options_.debouncer);
    status_ = new FadeScaleBox(Qt::AlignVCenter | Qt::AlignRight, nullptr, options_.clock);
    add_ = new CommonIconButton(IconButtonRole::standard, QStringLiteral("add_circle"));
    connect(add_, &QAbstractButton::clicked, this, &DashboardView::showAddWidgetsModal);
    editBox_ = new FadeRotationScaleBox(Qt::AlignCenter, nullptr, options_.clock);
    updateEditButton();

    // While editing, a back gesture saves and leaves edit mode instead of leaving the page.
    auto* guarded = new CommonPopScope(scroll_, [self = QPointer<DashboardView>(this)](QWidget*) {
        if (self && self->isEdit_) {
            self->handleUpdateIsEdit();
            return QtFuture::makeReadyFuture(false);
        }
        return QtFuture::makeReadyFuture(true);
    });

    ScaffoldOptions scaffold;
    scaffold.title = l.dashboard();
    scaffold.floatingButton = start_;
    scaffold.actions = {status_, add_, editBox_};
    scaffold_ = new CommonScaffold(guarded, std::move(scaffold), this, options_.clock);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold_);

    container_.watch(status_, coreStatusProvider, [this](const CoreStatus& status) {
        auto* button = new CoreStatusButton(status, nullptr, options_.clock);
        connect(button, &QAbstractButton::clicked, this, &DashboardView::handleConnection);
        // The status name is the switcher's key, so each status is a different child to it. The
        // length is passed along because the name is not assumed to end in a null character.
        status_->setChild(button, QString::fromLatin1(enumName(status).data(), qsizetype(enumName(status).size())));
    });
    container_.watch(this, dashboardStateProvider,
                     [this](const DashboardState& state) { rebuild(state.dashboardWidgets, state.contentWidth); });
    updateActions();
}

// This body runs before the members and child widgets are destroyed. The tiles go back to the
// holder while the grid still exists, so they are deleted once, with items_.
DashboardView::~DashboardView() {
    releaseTiles();
}

// At most one of the two grids exists at a time; before the first placeGrid there is none, and
// only the parking of tiles remains.
void DashboardView::releaseTiles() {
    // The tiles leave the grid before it goes, so they outlive it.
    if (Grid* old = grid_ ? grid_ : superGrid_ ? superGrid_->grid() : nullptr)
        for (QWidget* tile : old->items()) old->removeItem(tile);
    items_->reclaimAll();
}

// Null while editing, when the status box is hidden, and also before the box has its first button.
CoreStatusButton* DashboardView::statusButton() const {
    return isEdit_ ? nullptr : qobject_cast<CoreStatusButton*>(status_->currentChild());
}

// Turns the stored list into shown_, dropping kinds not offered here and keeping the first of any
// duplicates: A, B, A becomes A, B. shown_ is updated in edit mode too, because the addable list
// is computed from it.
void DashboardView::rebuild(const std::vector<DashboardWidget>& stored, double contentWidth) {
    columns_ = dashboardColumns(contentWidth);
    shown_.clear();
    for (const DashboardWidget widget : stored)
        if (dashboardOffered(widget) && std::find(shown_.begin(), shown_.end(), widget) == shown_.end())
            shown_.push_back(widget);
    if (isEdit_ && superGrid_) {
        // The editable grid keeps its own order; only the columns follow.
        superGrid_->setCrossAxisCount(columns_);
    } else {
        placeGrid();
    }
    QCoreApplication::postEvent(this, new QEvent(kAddableEvent));
}

// Rebuilds the grid for the current mode from shown_. The tiles must be released first: deleting
// gridHost_ deletes its child widgets, and the cached tiles would go with it. The grid pointers
// are cleared because they point into that deleted tree.
void DashboardView::placeGrid() {
    releaseTiles();
    delete gridHost_;
    gridHost_ = nullptr;
    grid_ = nullptr;
    superGrid_ = nullptr;
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    GridMetrics metrics{columns_, dashboardSpacing(), dashboardSpacing()};
    if (!isEdit_) {
        grid_ = new Grid;
        grid_->setCrossAxisCount(metrics.crossAxisCount);
        grid_->setCrossAxisSpacing(metrics.crossAxisSpacing);
        grid_->setMainAxisSpacing(metrics.mainAxisSpacing);
        for (const DashboardWidget widget : shown_) {
            const SuperGridItem item = items_->gridItem(widget);
            grid_->addItem(wrapTile(item.content), item.span);
        }
        // gridHost_ is whatever was put into the column: the plain grid itself, or the back block
        // around the editable one. Deleting it removes either.
        gridHost_ = grid_;
        column->insertWidget(0, grid_);
        return;
    }
    std::vector<SuperGridItem> children;
    for (const DashboardWidget widget : shown_) children.push_back(items_->gridItem(widget));
    SuperGrid::Options options;
    options.metrics = metrics;
    options.onUpdate = [self = QPointer<DashboardView>(this)] {
        if (self) self->handleSave();
    };
    options.random = options_.random ? options_.random : [] { return QRandomGenerator::global()->generateDouble(); };
    options.debouncer = options_.debouncer;
    options.clock = options_.clock;
    // A tile the grid lets go returns to the holder, so the same widget can be added again later.
    options.release = [self = QPointer<DashboardView>(this)](QWidget* content) {
        if (self) self->items_->reclaim(content);
    };
    superGrid_ = new SuperGrid(std::move(children), std::move(options));
    gridHost_ = new SystemBackBlock(superGrid_, nullptr, nullptr, options_.clock);
    column->insertWidget(0, gridHost_);
}

// The status button and the add button take turns by mode. The add button also needs something to
// add, so this runs after a change of mode and after a change of the addable list.
void DashboardView::updateActions() {
    status_->setVisible(!isEdit_);
    add_->setVisible(isEdit_ && !addable_.empty());
}

void DashboardView::updateEditButton() {
    // A new button per mode: the switcher turns the old one out as the new one comes in.
    edit_ = new CommonIconButton(IconButtonRole::standard, isEdit_ ? QStringLiteral("save") : IconNames::edit);
    connect(edit_, &QAbstractButton::clicked, this, &DashboardView::handleUpdateIsEdit);
    editBox_->setChild(edit_, isEdit_ ? QStringLiteral("edit") : QStringLiteral("view"));
}

void DashboardView::setAddable(std::vector<DashboardWidget> addable) {
    addable_ = std::move(addable);
    updateActions();
    if (sheet_) sheet_->setItems(addable_);
}

// The addable cards are the offered ones not in shown_, in the offered order. They are computed on
// delivery, so several queued events simply arrive at the same latest list.
bool DashboardView::event(QEvent* event) {
    if (event->type() == kAddableEvent) {
        std::vector<DashboardWidget> addable;
        for (const DashboardWidget widget : availableDashboardWidgets())
            if (std::find(shown_.begin(), shown_.end(), widget) == shown_.end())
                addable.push_back(widget);
        setAddable(std::move(addable));
        return true;
    }
    return QWidget::event(event);
}

void DashboardView::handleUpdateIsEdit() {
    if (isEdit_) {
        // The grid goes below, so a move still gliding or a card still fading
        // out is landed now and stored, not lost with the grid's animation.
        if (superGrid_) superGrid_->finishMotion();
        // Saved before the flip and before placeGrid, since handleSave reads the order from the
        // editable grid that placeGrid deletes.
        handleSave();
    }
    // Flipped before the three calls below, which all choose by isEdit_.
    isEdit_ = !isEdit_;
    placeGrid();
    updateEditButton();
    updateActions();
}

// Writes the kinds in grid order, leaving the other settings as they are. Items that match no
// cached tile are skipped, and if none remains the stored list is kept rather than emptied.
void DashboardView::storeOrder(const std::vector<SuperGridItem>& children) {
    std::vector<DashboardWidget> order;
    for (const SuperGridItem& item : children)
        if (auto widget = items_->getDashboardWidget(item)) order.push_back(*widget);
    if (order.empty()) return;
    container_.holder(appSettingProvider).update([&order](const AppSettingProps& props) {
        AppSettingProps next = props;
        next.dashboardWidgets = order;
        return next;
    });
}

// Stores at once when the grid is at rest, otherwise waits for its motion to end. Without an
// editable grid, or with an empty one, nothing is stored.
void DashboardView::handleSave() {
    if (!superGrid_ || superGrid_->currentChildren().empty()) return;
    if (!superGrid_->isSettling()) {
        storeOrder(superGrid_->currentChildren());
        return;
    }
    // The order is read when the motion ends, so a move in flight is stored as it lands.
    detach(saveWhenSettled(superGrid_, superGrid_->currentChildren()), "DashboardView.save");
}

// The parameters are taken by value because the coroutine goes on after handleSave has returned,
// when references to its arguments would dangle.
QCoro::Task<void> DashboardView::saveWhenSettled(QPointer<SuperGrid> grid, std::vector<SuperGridItem> now) {
    const LifetimeGuard alive(this);
    co_await alive(grid->isTransformCompleter());
    // If the grid was deleted during the wait, the order noted at the start is stored instead. Its
    // items can still be matched, as the tiles belong to items_ and outlive the grid.
    storeOrder(grid ? grid->currentChildren() : now);
}

// The callbacks hold the view weakly, as the sheet may outlast it. An added card goes into the
// editable grid, not straight into the settings; if that grid is gone, the click does nothing.
// Keeping the modal in sheet_ lets setAddable refresh it while it is open.
void DashboardView::showAddWidgetsModal() {
    QPointer<DashboardView> self(this);
    (void)showSheet(this, [self](QWidget*) -> QWidget* {
        if (!self) return new QWidget;
        auto* modal = new AddDashboardWidgetModal(self->container_, [self](DashboardWidget widget) {
            if (self && self->superGrid_) self->superGrid_->handleAdd(self->items_->gridItem(widget));
        });
        modal->setItems(self->addable_);
        self->sheet_ = modal;
        return new AdaptiveSheetScaffold(modal, {currentAppLocalizations().add(), false, {}, {}});
    });
}

// Reads the status at the moment of the click instead of trusting the button, and ignores the
// click while connecting. A connected core gets the forced-restart text, a disconnected one the
// plain text.
void DashboardView::handleConnection() {
    const CoreStatus status = container_.read(coreStatusProvider);
    if (status == CoreStatus::connecting) return;
    const AppLocalizations& l = currentAppLocalizations();
    const QString text = status == CoreStatus::connected ? l.forceRestartCoreTip() : l.restartCoreTip();
    detach(restartWhenConfirmed(text), "DashboardView.connection");
}

QCoro::Task<void> DashboardView::restartWhenConfirmed(QString text) {
    const LifetimeGuard alive(this);
    const std::optional<bool> confirmed = co_await alive(showMessage(this, text));
    // Both an explicit no and a missing answer stop here, because an empty optional also compares
    // unequal to true.
    if (confirmed != true) co_return;
    (void)container_.holder(coreActionProvider).restartCore();
}

}  // namespace tessarin
