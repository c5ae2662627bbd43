/*
 * Builds the shell's page area and its navigation, and moves between pages when the port's current
 * label changes. A tap on the bar or rail only writes the label to the port; the port's signal
 * then comes back to slide the view and move the highlight, so the port stays the one source of
 * the selection. The view builds pages on demand, draws them around a fractional position and
 * drops or hides them once out of view. Crossing between narrow and wide layout moves pushed
 * routes between the root navigator and the pages' own navigators. Back and Escape are caught by
 * an application-wide event filter and handed to whichever navigator is on top.
 */
#include "pages/home_page.h"

#include "widgets/animated_color.h"

#include "pages/shell_hooks.h"

#include "common/curves.h"
#include "pages/back_handling.h"
#include "pages/navigation_bar.h"
#include "pages/navigation_items.h"
#include "pages/placeholder_page.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

// Gives -1 when no item has the label. The constructor turns that into page 0, while toPage takes
// it as a reason to stay where it is.
int firstIndexOf(const std::vector<NavigationItem>& items, PageLabel label) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].label == label) return static_cast<int>(i);
    }
    return -1;
}

// The navigation's selection: the last item with the label, the first when
// none has it (the page in view stays where it is then).
int selectedIndexOf(const std::vector<NavigationItem>& items, PageLabel label) {
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i)
        if (items[static_cast<std::size_t>(i)].label == label) return i;
    return 0;
}

// Keeps the order of the items, because the index a tap reports is used to look up the item again.
std::vector<NavigationBar::Destination> destinationsOf(const std::vector<NavigationItem>& items) {
    std::vector<NavigationBar::Destination> out;
    for (const auto& item : items) out.push_back({QString::fromStdString(item.icon), destinationLabel(item.label)});
    return out;
}

}  // namespace

// --- HomePageView -----------------------------------------------------------------------

HomePageView::HomePageView(HomeStatePort& port, std::vector<NavigationItem> items, bool mobile, QWidget* parent,
                           FrameClock* clock)
    : QWidget(parent),
      port_(port),
      clock_(clock ? clock : &FrameClock::current()),
      items_(std::move(items)),
      slots_(items_.size()),
      mobile_(mobile),
      slide_(new AnimationController(DurationTokens::pageSwitch, this, clock_)) {
    index_ = std::max(0, firstIndexOf(items_, port_.currentPageLabel()));
    position_ = from_ = index_;
    // position_ is measured in pages and may lie between two of them: going from 0 to 2, an eased
    // value of 0.25 gives 0.5, half of page 0 and half of page 1. from_ and index_ must be set
    // before the slide starts, since they are read here on each step.
    connect(slide_, &AnimationController::valueChanged, this, [this](double v) {
        position_ = from_ + (index_ - from_) * Curves::easeOut.transform(v);
        placeSlots();
    });
    // The page being left has to stay on screen during the slide, so it is released only on
    // completion, after position_ has landed exactly on index_.
    connect(slide_, &AnimationController::statusChanged, this, [this](AnimationStatus status) {
        if (status != AnimationStatus::completed) return;
        position_ = index_;
        placeSlots();
        releaseOutOfView();
    });
    if (!items_.empty()) ensureBuilt(index_);
    placeSlots();
}

HomePageView::~HomePageView() = default;

// The widget that is placed, shown and deleted for a slot: the navigator around the page on the
// wide layout, the page itself on the narrow one. Null for an index out of range or a page not
// built yet.
QWidget* HomePageView::holder(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    const auto& slot = slots_[static_cast<std::size_t>(index)];
    if (slot.navigator) return slot.navigator;
    return slot.page;
}

QWidget* HomePageView::pageAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return slots_[static_cast<std::size_t>(index)].page;
}

// Null on the narrow layout too, where pages have no navigator of their own; the back handling
// relies on this to fall back to an outer navigator.
Navigator* HomePageView::navigatorAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return slots_[static_cast<std::size_t>(index)].navigator;
}

bool HomePageView::isMoving() const {
    return slide_->isAnimating();
}

// The index must be valid; it is not checked here. A page already built is left alone, so a kept
// page comes back with its state.
void HomePageView::ensureBuilt(int index) {
    auto& slot = slots_[static_cast<std::size_t>(index)];
    if (slot.page) return;
    const auto& item = items_[static_cast<std::size_t>(index)];
    // An entry's own builder, else the page the root installed for its
    // label, else the label's placeholder.
    QWidget* page = item.builder ? item.builder() : nullptr;
    if (!page && shellHooks().buildPage) page = shellHooks().buildPage(item.label);
    if (!page) page = new PlaceholderPage(item.label);
    slot.page = page;
    if (mobile_) {
        page->setParent(this);
    } else {
        slot.navigator = new Navigator(page, this, clock_);
    }
    // Qt does not show a child added to a visible parent by itself, and setParent hides a widget,
    // so the explicit show is needed.
    holder(index)->setGeometry(rect());
    holder(index)->show();
}

void HomePageView::releaseOutOfView() {
    for (int i = 0; i < count(); ++i) {
        if (i == index_) continue;
        auto& slot = slots_[static_cast<std::size_t>(i)];
        if (!slot.page) continue;
        if (items_[static_cast<std::size_t>(i)].keep) {
            holder(i)->hide();
            continue;
        }
        // Not kept: its state goes with it and it is built afresh on return.
        delete holder(i);
        // The cleared slot is what makes ensureBuilt create the page again on the next visit.
        slot = {};
    }
}

// Lays the built pages side by side, shifted by position_. With width 400 and position_ 0.25, page
// 0 sits at -100 and page 1 at 300, while page 2 is 1.75 pages away and hidden. At rest the
// neighbours are exactly 1.0 away, which the strict comparison also hides.
void HomePageView::placeSlots() {
    const int w = width();
    for (int i = 0; i < count(); ++i) {
        QWidget* h = holder(i);
        if (!h) continue;
        const double offset = (i - position_) * w;
        const bool inView = std::abs(i - position_) < 1.0;
        h->setGeometry(QRect(static_cast<int>(std::lround(offset)), 0, w, height()));
        h->setVisible(inView);
    }
}

void HomePageView::resizeEvent(QResizeEvent*) {
    placeSlots();
}

void HomePageView::toPage(PageLabel label, bool withoutAnimation) {
    const int target = firstIndexOf(items_, label);
    if (target < 0) return;
    // Sliding needs the setting, the narrow layout and a real change of page. Otherwise the page
    // is switched at once, which also ends a slide still running.
    const bool animate = port_.isAnimateToPage() && mobile_ && !withoutAnimation && target != index_;
    // Starts from where the pages are now, not from the old index: a slide interrupted at 0.6 goes
    // on from 0.6 without a jump.
    from_ = position_;
    const bool changed = target != index_;
    index_ = target;
    ensureBuilt(index_);
    if (animate) {
        slide_->setValue(0.0);
        slide_->forward();
    } else {
        slide_->stop();
        position_ = index_;
        placeSlots();
        releaseOutOfView();
    }
    // Sent when the slide starts, not when it ends.
    if (changed) emit currentIndexChanged(index_);
}

void HomePageView::setItems(std::vector<NavigationItem> items, bool mobile) {
    // Done while items_ and slots_ still belong together, before the new list replaces the old
    // one.
    if (mobile != mobile_) switchLayout(mobile);
    const bool lengthChanged = items.size() != items_.size();
    // With the same length, pages already built stay in their slots, and a new item's builder is
    // used when its slot is next built.
    if (!lengthChanged) {
        items_ = std::move(items);
        return;
    }
    // A list of another length: the pages are built again for it.
    for (int i = 0; i < count(); ++i) delete holder(i);
    // A slide still running would overwrite the position set below.
    slide_->stop();
    items_ = std::move(items);
    slots_.assign(items_.size(), {});
    const int previous = index_;
    // Keeps the index inside the new list: index 4 with three items becomes 2, and an empty list
    // gives 0.
    index_ = std::max(0, std::min(index_, count() - 1));
    position_ = from_ = index_;
    // When no new item has the current label, toPage returns early and this is the page that
    // shows.
    if (!items_.empty()) ensureBuilt(index_);
    toPage(port_.currentPageLabel(), true);
    placeSlots();
    if (index_ != previous) emit currentIndexChanged(index_);
}

void HomePageView::switchLayout(bool mobile) {
    Navigator* root = Navigator::rootOf(this);
    mobile_ = mobile;
    if (mobile) {
        // The pages leave their navigators; what was pushed inside them goes
        // to the root, under any dialog already there.
        std::vector<std::unique_ptr<Route>> moved;
        for (int i = 0; i < count(); ++i) {
            auto& slot = slots_[static_cast<std::size_t>(i)];
            if (!slot.navigator) continue;
            for (auto& r : slot.navigator->takeRoutesAbove(0)) moved.push_back(BaseNavigator::reshape(std::move(r), true));
            // The page is taken out before its navigator is deleted, because it lives on directly
            // under this view.
            QWidget* page = slot.navigator->takeInitialPage();
            delete slot.navigator.data();
            if (page) page->setParent(this);
            slot.page = page;
        }
        if (root && !moved.empty()) {
            // Lifting the root's routes off first and putting them back last keeps them on top: a
            // root with shell and dialog D, and a page with P pushed, become shell, P, D.
            auto above = root->takeRoutesAbove(0);
            root->adoptRoutes(std::move(moved));
            root->adoptRoutes(std::move(above));
        }
    } else {
        std::vector<std::unique_ptr<Route>> pages;
        std::vector<std::unique_ptr<Route>> modals;
        if (root) {
            // Dialogs stay with the root and other routes go to a page, with the order kept inside
            // each group: P, D, Q above the shell gives the page P and Q, and the root D.
            for (auto& r : root->takeRoutesAbove(0)) {
                if (r->modal) modals.push_back(std::move(r));
                else pages.push_back(BaseNavigator::reshape(std::move(r), false));
            }
        }
        for (int i = 0; i < count(); ++i) {
            auto& slot = slots_[static_cast<std::size_t>(i)];
            if (!slot.page) continue;
            slot.navigator = new Navigator(slot.page, this, clock_);
        }
        // Pages pushed on the narrow layout belong to the page in view.
        if (auto* nav = navigatorAt(index_)) nav->adoptRoutes(std::move(pages));
        if (root) root->adoptRoutes(std::move(modals));
    }
    // Pages and navigators that were just given a new parent have neither the right geometry nor
    // visibility until this runs.
    placeSlots();
}

// --- HomePage ---------------------------------------------------------------------------

HomePage::HomePage(HomeStatePort& port, QWidget* parent, FrameClock* clock)
    : QWidget(parent),
      port_(port),
      mobile_(port.isMobileView()),
      label_(port.currentPageLabel()),
      view_(new HomePageView(port, currentNavigationItems(port.navigationItems(), port.viewWidth()), mobile_, nullptr,
                             clock)),
      bar_(new NavigationBar(Qt::Horizontal)),
      rail_(new NavigationBar(Qt::Vertical)),
      surface_(new AnimatedColor([] { return currentTheme().colors.surface; }, this, clock)) {
    connect(surface_, &AnimatedColor::changed, this, qOverload<>(&QWidget::update));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(rail_);
    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The service sidebar takes the rail's place around the page area.
    QWidget* area = shellHooks().wrapPageArea ? shellHooks().wrapPageArea(view_) : nullptr;
    // Remembered because a wrapped page area keeps the rail hidden on the wide layout as well.
    wrapped_ = area != nullptr;
    column->addWidget(wrapped_ ? area : view_, 1);
    column->addWidget(bar_);
    row->addLayout(column, 1);

    auto tap = [this](int i) {
        // The list is computed afresh on each tap, since it depends on the view width and may have
        // changed since construction; an index beyond it is ignored.
        const auto items = currentNavigationItems(port_.navigationItems(), port_.viewWidth());
        if (i >= 0 && i < static_cast<int>(items.size())) port_.setCurrentPageLabel(items[static_cast<std::size_t>(i)].label);
    };
    bar_->setOnTap(tap);
    rail_->setOnTap(tap);
    connect(&port_, &HomeStatePort::currentPageLabelChanged, this, &HomePage::onLabelChanged);
    connect(&port_, &HomeStatePort::navigationItemsChanged, this, &HomePage::refresh);
    connect(&port_, &HomeStatePort::viewWidthChanged, this, &HomePage::refresh);
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, qOverload<>(&QWidget::update));
    qApp->installEventFilter(this);
    // Fills the bar and rail, which have no destinations until now, and picks which of them shows.
    refresh();
}

// Runs for a change of items or of width. The view gets the items first, and may switch layout
// there, before the bar and rail follow.
void HomePage::refresh() {
    mobile_ = port_.isMobileView();
    const auto items = currentNavigationItems(port_.navigationItems(), port_.viewWidth());
    view_->setItems(items, mobile_);
    const auto destinations = destinationsOf(items);
    bar_->setDestinations(destinations);
    rail_->setDestinations(destinations);
    highlight();
    bar_->setVisible(mobile_);
    rail_->setVisible(!mobile_ && !wrapped_);
}

void HomePage::onLabelChanged() {
    const PageLabel next = port_.currentPageLabel();
    if (next == label_) return;
    label_ = next;
    view_->toPage(next);
    highlight();
}

void HomePage::highlight() {
    // The label is the one source: a label no item has selects the first.
    const int selected =
        selectedIndexOf(currentNavigationItems(port_.navigationItems(), port_.viewWidth()), port_.currentPageLabel());
    // Both are set although at most one is visible, so the other is already right when the layout
    // switches.
    bar_->setSelectedIndex(selected);
    rail_->setSelectedIndex(selected);
}

QColor HomePage::surfaceColor() const {
    return surface_->value();
}

void HomePage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), surface_->value());
}

void HomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window's width decides the layout, not this widget's own.
    port_.setViewWidth(window()->width());
}

// Pops the page's navigator on the wide layout, or the enclosing one on the narrow layout, and
// asks the port to go back or exit when nothing is left to pop. The values it gives are all false,
// since the popping or leaving is done here and not by the caller.
QFuture<bool> HomePage::handleBack() {
    Navigator* target = view_->navigatorAt(view_->currentIndex());
    if (!target) target = Navigator::of(this);
    if (target && target->canPop()) {
        target->pop();
        return QtFuture::makeReadyFuture(false);
    }
    // A second Back while the port is still working on the first is swallowed.
    if (exitPending_) return QtFuture::makeReadyFuture(false);
    exitPending_ = true;
    // The page may be destroyed before the port's future finishes.
    QPointer<HomePage> self(this);
    return port_.handleBackOrExit().then([self](QFuture<void>) {
        if (self) self->exitPending_ = false;
        return false;
    });
}

bool HomePage::requestBack() {
    Navigator* root = Navigator::rootOf(this);
    // Routes pushed over the whole shell cover the pages, so they are asked before the navigator
    // of the page in view.
    if (root && root->canPop()) return root->maybePop();
    if (auto* page = view_->navigatorAt(view_->currentIndex())) return page->maybePop();
    // Narrow: the page's own scopes lie on the shell's route, which never pops.
    return root ? root->maybePop() : false;
}

// Closes only a modal route on top of the root; for anything else it gives false and the key
// travels on to the focused widget.
bool HomePage::requestEscape() {
    Navigator* root = Navigator::rootOf(this);
    if (!root || !root->topRoute() || !root->topRoute()->modal) return false;
    return root->maybePop();
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // The window's width, also while a page pushed over the shell hides it.
    if (type == QEvent::Resize && watched == window() && watched != this) {
        // The event is only observed; false lets the window handle its own resize.
        port_.setViewWidth(window()->width());
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::MouseButtonPress) return false;
    // The filter sits on the application and so sees objects of other windows, and ones that are
    // not widgets; the type is checked before the cast.
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window()) return false;
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) return requestEscape();
        if (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier) {
            // Alt+Left is consumed whether or not something closed, unlike Escape, which is
            // consumed only when requestEscape gives true.
            requestBack();
            return true;
        }
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::BackButton) return false;
    requestBack();
    return true;
}

}  // namespace tessarin
