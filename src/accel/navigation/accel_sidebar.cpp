/*
 * Draws the desktop navigation column and keeps it beside a page area that it sizes. Navigation
 * state decides the structure: a change of view mode creates or removes the column, a changed list
 * of labels rebuilds its entries, and a changed index only moves the selected look. Clicks go the
 * other way, to the controller; an entry does not select itself but waits for the state listener
 * to do it. The width left to the page area is measured after a frame and written back as the side
 * width. Colours are read while painting, so a brightness change needs only a repaint.
 */
#include "accel/navigation/accel_sidebar.h"

#include "accel/module/accel_controller.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "common/animation_controller.h"
#include "common/curves.h"
#include "pages/navigation_items.h"
#include "platform/frame_tasks.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"
#include "providers/derived/navigation_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "widgets/icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tessarin {
namespace {

using SideS = SidebarStyle;

QColor sidebarMix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The header: the logo, the name and the edition.
class SidebarHeader final : public QWidget {
public:
    SidebarHeader() {
        setFixedHeight(SideS::logoSize);
        // Loaded once here, not on each paint. A missing or unreadable file leaves a null image,
        // which paintEvent tests for.
        logo_ = QImage(sidebarLogoPath());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF logo(0, 0, SideS::logoSize, SideS::logoSize);
        if (!logo_.isNull()) {
            painter.drawImage(logo, logo_);
        } else {
            // No file beside the program: the tile without the picture.
            painter.setPen(Qt::NoPen);
            painter.setBrush(AppColors::textPrimary());
            painter.drawRoundedRect(logo, 12, 12);
            MaterialIcons::paint(painter, logo.adjusted(9, 9, -9, -9), QStringLiteral("rocket_launch"),
                                 AppColors::onPrimaryAction());
        }
        // Text starts at 40 + 12 = 52. The two text rows, 22 and 18 high, add up to the 40 of the
        // logo and the fixed height, so a change to one needs the others checked.
        const int left = SideS::logoSize + SideS::headerGap;
        const int textWidth = width() - left;
        const QFont name = authFont(18, 700);
        const QFont edition = authFont(12, 400);
        painter.setFont(name);
        painter.setPen(AppColors::textPrimary());
        const QFontMetrics nameMetrics(name);
        painter.drawText(QRect(left, 0, textWidth, 22), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(QStringLiteral("Tessarin"), Qt::ElideRight, textWidth));
        painter.setFont(edition);
        painter.setPen(AppColors::textSecondary());
        painter.drawText(QRect(left, 22, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(edition).elidedText(QStringLiteral("Enterprise Client"), Qt::ElideRight,
                                                          textWidth));
    }

private:
    QImage logo_;
};

// The user card at the bottom: a tap anywhere opens the account page.
class SidebarUserCard final : public QAbstractButton {
public:
    SidebarUserCard() {
        setFixedHeight(SideS::cardHeight);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("用户中心"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::surfaceLow());
        painter.drawRoundedRect(box, SideS::cardRadius, SideS::cardRadius);
        // Pressed wins over hovered: the layer is 0.10 when down, 0.05 when the pointer is only
        // over the card.
        if (underMouse() || isDown()) {
            QColor layer = AppColors::textPrimary();
            layer.setAlphaF(isDown() ? 0.10f : 0.05f);
            painter.setBrush(layer);
            painter.drawRoundedRect(box, SideS::cardRadius, SideS::cardRadius);
        }
        // Centred vertically: (64 - 36) / 2 puts the badge at y 14. Its right edge is 12 + 36 =
        // 48, so the text below starts at x 60.
        const QRectF badge(12, (height() - SideS::badgeSize) / 2.0, SideS::badgeSize, SideS::badgeSize);
        painter.setBrush(AppColors::textPrimary());
        painter.drawEllipse(badge);
        MaterialIcons::paint(painter, badge.adjusted(8, 8, -8, -8), QStringLiteral("person"),
                             AppColors::onPrimaryAction());
        const int left = int(badge.right()) + 12;
        const int textWidth = width() - left - 12;
        const QFont title = authFont(14, 700);
        const QFont caption = authFont(12, 400);
        painter.setFont(title);
        painter.setPen(AppColors::textPrimary());
        // The two lines meet at half the height: in a card 64 high the title fills 12 to 32 and
        // the caption 32 to 50.
        painter.drawText(QRect(left, height() / 2 - 20, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("用户中心"));
        painter.setFont(caption);
        painter.setPen(AppColors::textSecondary());
        painter.drawText(QRect(left, height() / 2, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("管理您的账户"));
    }
    // The hover layer depends on underMouse() at paint time, so entering and leaving must ask for
    // a repaint themselves.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

}  // namespace

QString sidebarLabel(PageLabel label) { return destinationLabel(label); }

QString sidebarLogoPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/images/icon.png"));
}

// ---- item

SidebarItem::SidebarItem(QString icon, PageLabel label, QWidget* parent, FrameClock* clock)
    : QAbstractButton(parent), icon_(std::move(icon)), label_(label),
      motion_(new AnimationController(SideS::selectMotion, this, clock)) {
    setFixedSize(SideS::itemWidth, SideS::itemHeight);
    setCursor(Qt::PointingHandCursor);
    // The text is kept in the button, where paintEvent and the accessible name both take it from.
    setText(sidebarLabel(label));
    setAccessibleName(text());
    // Each animation step only requests a repaint; paintEvent then works out the whole look from
    // selection().
    connect(motion_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize SidebarItem::sizeHint() const { return {SideS::itemWidth, SideS::itemHeight}; }

double SidebarItem::selection() const { return Curves::easeInOut.transform(motion_->value()); }

// Changes the target of the selected look. The flag changes at once while the look follows through
// motion_, so isSelected() can be true while selection() is still near 0.
void SidebarItem::setSelected(bool selected, bool animate) {
    // Nothing to do when the flag is unchanged and the motion is either on its way or already at
    // its end value. A repeated sync therefore leaves a running fade alone, even when called with
    // animate false.
    if (selected == selected_ && (motion_->isAnimating() || motion_->value() == (selected ? 1.0 : 0.0))) return;
    selected_ = selected;
    if (!animate) {
        motion_->setValue(selected ? 1.0 : 0.0);
        update();
    } else if (selected) {
        motion_->forward();
    } else {
        motion_->reverse();
    }
}

void SidebarItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = selection();
    const QRectF box = QRectF(rect());
    QColor fill = AppColors::primaryAction();
    // The fill's own alpha is scaled by t, so an unselected item has no visible background and a
    // half-selected one has half the fill.
    fill.setAlphaF(float(fill.alphaF() * t));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, SideS::itemRadius, SideS::itemRadius);
    // The hover or press layer fades out as the fill fades in: pressed at t 0.5 it is 0.10 * 0.5 =
    // 0.05, and a fully selected item shows none.
    if (t < 1.0 && (hovered_ || isDown())) {
        QColor layer = AppColors::textPrimary();
        layer.setAlphaF(float((isDown() ? 0.10 : 0.05) * (1.0 - t)));
        painter.setBrush(layer);
        painter.drawRoundedRect(box, SideS::itemRadius, SideS::itemRadius);
    }
    const QColor content = sidebarMix(AppColors::textSecondary(), AppColors::onPrimaryAction(), t);
    MaterialIcons::paint(painter, QRectF(16, (height() - SideS::itemIcon) / 2.0, SideS::itemIcon, SideS::itemIcon), icon_,
                         content);
    // The font cannot be blended like the colours, so it switches once, past the midpoint. The
    // elision below measures with this same font, so the text still fits after the switch.
    const QFont font = authFont(14, t > 0.5 ? 600 : 500);
    painter.setFont(font);
    painter.setPen(content);
    // 16 + 20 + 12 = 48, which leaves 207 - 48 - 12 = 147 for the label before it is elided.
    const int left = 16 + SideS::itemIcon + 12;
    painter.drawText(QRect(left, 0, width() - left - 12, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, width() - left - 12));
}

void SidebarItem::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void SidebarItem::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// ---- progress strip

VerticalProgressStrip::VerticalProgressStrip(QWidget* parent, FrameClock* clock)
    : QWidget(parent), sweep_(new AnimationController(std::chrono::milliseconds(1800), this, clock)) {
    // The strip lies over the sidebar's right edge; without this it would take the clicks and
    // hover meant for what is beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(sweep_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

// The sweep runs only while the strip is shown, so showing and hiding the widget is all a caller
// needs to do to start and stop it.
void VerticalProgressStrip::showEvent(QShowEvent*) { sweep_->repeat(); }
void VerticalProgressStrip::hideEvent(QHideEvent*) { sweep_->stop(); }

void VerticalProgressStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor track = AppColors::textPrimary();
    track.setAlphaF(0.12f);
    painter.fillRect(rect(), track);
    const double t = sweep_->value();
    const double h = height();
    // Two bars running down the track, as the horizontal line does across.
    const auto bar = [&](double headBegin, double headEnd, double tailBegin, double tailEnd) {
        // Each bar spans from its tail down to its head, and each end has its own part of the
        // cycle. At t 0.35 the first bar's head is 0.7 through its interval, 0 to 0.5, while its
        // tail is 0.3 through 0.2 to 0.7.
        const double head = Curves::easeInOut.interval(t, headBegin, headEnd);
        const double tail = Curves::easeInOut.interval(t, tailBegin, tailEnd);
        const double top = std::clamp(tail, 0.0, 1.0) * h;
        const double bottom = std::clamp(head, 0.0, 1.0) * h;
        // Before a bar starts and after it ends, head and tail coincide and nothing is drawn.
        if (bottom > top) painter.fillRect(QRectF(0, top, width(), bottom - top), AppColors::textPrimary());
    };
    bar(0.0, 0.5, 0.2, 0.7);
    // Head and tail both finish at 1.0, so this bar has closed up at the bottom when the cycle
    // restarts and the repeat shows no jump. From 0.5 to 0.7 it shares the track with the first
    // bar.
    bar(0.5, 1.0, 0.65, 1.0);
}

// ---- sidebar

AccelSidebar::AccelSidebar(StateContainer& container, AccelController& controller, QWidget* parent, FrameClock* clock)
    : QWidget(parent), container_(container), controller_(controller), clock_(clock) {
    setFixedWidth(SideS::width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(SideS::paddingX, SideS::paddingY, SideS::paddingX, SideS::paddingY);
    column->setSpacing(0);
    column->addWidget(new SidebarHeader);
    column->addSpacing(SideS::headerBottom);
    itemsColumn_ = new QVBoxLayout;
    itemsColumn_->setSpacing(SideS::itemGap);
    itemsColumn_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(itemsColumn_);
    // The stretch takes the spare height, which holds the user card at the bottom however many
    // items there are.
    column->addStretch(1);
    userCard_ = new SidebarUserCard;
    connect(userCard_, &QAbstractButton::clicked, this, [this] { controller_.toPage(PageLabel::profile); });
    column->addWidget(userCard_);
    // A direct child outside the layout, so it can overlap the other widgets; resizeEvent gives it
    // its place.
    strip_ = new VerticalProgressStrip(this, clock);
    strip_->hide();
    // The first sync runs without animation, so the sidebar appears with its current item already
    // selected.
    syncItems(false);
    syncLoading();
    container_.listen(this, navigationStateProvider,
                      [this](const std::optional<NavigationState>& previous, const NavigationState& next) {
                          // Only the counts are compared here. When the labels differ at equal
                          // count, syncItems finds that out itself and drops the animation.
                          const bool sameItems = previous && previous->navigationItems.size() == next.navigationItems.size();
                          syncItems(sameItems);
                      });
    container_.listen(this, loadingProvider(LoadingTag::proxies),
                      [this](const std::optional<bool>&, const bool&) { syncLoading(); });
    container_.listen(this, currentBrightnessProvider,
                      [this](const std::optional<Brightness>&, const Brightness&) { update(); });
}

// Brings the items in line with the navigation state. Existing widgets are kept while the labels
// match in number and order, since their fades would be lost in a rebuild; only labels are
// compared, so an icon change alone does not rebuild them.
void AccelSidebar::syncItems(bool animate) {
    const NavigationState state = container_.read(navigationStateProvider);
    bool same = items_.size() == state.navigationItems.size();
    for (std::size_t i = 0; same && i < items_.size(); ++i) same = items_[i]->label() == state.navigationItems[i].label;
    if (!same) {
        // Deletion is deferred because this can run inside an item's own clicked signal, when the
        // click changes the navigation state; deleting the sender there would crash.
        for (SidebarItem* item : items_) item->deleteLater();
        items_.clear();
        for (const NavigationItem& navigationItem : state.navigationItems) {
            auto* item = new SidebarItem(QString::fromStdString(navigationItem.icon), navigationItem.label, this, clock_);
            const PageLabel label = navigationItem.label;
            // Also when already selected: the same label is set again.
            connect(item, &QAbstractButton::clicked, this, [this, label] { controller_.toPage(label); });
            itemsColumn_->addWidget(item, 0, Qt::AlignLeft);
            items_.push_back(item);
        }
        // New items start unselected, so an animated sync would fade in a selection that has not
        // changed for the user.
        animate = false;
    }
    // Exactly the item at currentIndex is selected; an index outside the list, such as -1, leaves
    // none selected.
    for (std::size_t i = 0; i < items_.size(); ++i)
        items_[i]->setSelected(std::int64_t(i) == state.currentIndex, animate);
}

void AccelSidebar::syncLoading() {
    const bool loading = container_.read(loadingProvider(LoadingTag::proxies)) && !container_.read(isMobileViewProvider);
    strip_->setVisible(loading);
    // Items created by a later rebuild are stacked above older siblings, so the strip is lifted
    // each time it shows.
    if (loading) strip_->raise();
}

void AccelSidebar::resizeEvent(QResizeEvent*) {
    strip_->setGeometry(width() - SideS::stripWidth, 0, SideS::stripWidth, height());
}

void AccelSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::surface());
    painter.fillRect(QRect(width() - 1, 0, 1, height()), AppColors::border());
}

// ---- container

AccelSidebarContainer::AccelSidebarContainer(StateContainer& container, AccelController& controller, QWidget* content,
                                             QWidget* parent, FrameClock* clock)
    : QWidget(parent), container_(container), controller_(controller), clock_(clock), content_(content),
      area_(new QWidget(this)) {
    // The filter keeps the content filling the area and notices width changes, without a subclass
    // for a plain widget.
    area_->installEventFilter(this);
    content_->setParent(area_);
    // Needs area_ and content_ already joined, as it ends by placing both.
    rebuild();
    container_.listen(this, navigationStateProvider,
                      [this](const std::optional<NavigationState>&, const NavigationState& next) {
                          if ((next.viewMode == ViewMode::mobile) != mobile_) rebuild();
                      });
    // The side width is the view's width less the content's: a report made
    // before the new view size was written is made again with it.
    container_.listen(this, viewSizeProvider, [this](const std::optional<Size>&, const Size&) {
        if (!mobile_) scheduleWidthReport();
    });
}

AccelSidebar* AccelSidebarContainer::sidebar() const { return sidebar_; }

// Creates or removes the sidebar to match the view mode, then lays out again. It does nothing to
// an existing sidebar when the mode still fits, and the content widget is kept through every
// switch.
void AccelSidebarContainer::rebuild() {
    mobile_ = container_.read(navigationStateProvider).viewMode == ViewMode::mobile;
    if (mobile_ && sidebar_) {
        sidebar_->hide();
        sidebar_->deleteLater();
        // Cleared now, although the deletion comes later, so that place() below already gives the
        // whole width to the content.
        sidebar_ = nullptr;
    } else if (!mobile_ && !sidebar_) {
        sidebar_ = new AccelSidebar(container_, controller_, this, clock_);
        // A child created after its parent is visible stays hidden until it is shown.
        sidebar_->show();
    }
    place();
}

void AccelSidebarContainer::place() {
    const int side = sidebar_ ? SideS::width : 0;
    if (sidebar_) sidebar_->setGeometry(0, 0, side, height());
    // At a width of 1000 the area gets 1000 - 256 = 744; below 256 it is held at 0 instead of
    // going negative.
    area_->setGeometry(side, 0, std::max(0, width() - side), height());
    content_->setGeometry(area_->rect());
}

void AccelSidebarContainer::resizeEvent(QResizeEvent*) { place(); }

bool AccelSidebarContainer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_ && event->type() == QEvent::Resize) {
        content_->setGeometry(area_->rect());
        if (!mobile_) scheduleWidthReport();
    }
    return QWidget::eventFilter(watched, event);
}

void AccelSidebarContainer::scheduleWidthReport() {
    // Several resizes before the next frame share one report, which measures the widths when it
    // runs.
    if (reportPending_) return;
    reportPending_ = true;
    // The task may run after this widget is gone, so it holds a guarded pointer and not a bare
    // this.
    QPointer<AccelSidebarContainer> self(this);
    const auto task = [self] {
        if (!self) return;
        // Cleared before reporting, so a resize caused by the write can schedule a fresh report.
        self->reportPending_ = false;
        self->reportWidth();
    };
    const auto services = container_.read(servicesProvider);
    if (services && services->frames) services->frames->afterNextFrame(task);
    else EventLoopFrameTasks().afterNextFrame(task);
}

void AccelSidebarContainer::reportWidth() {
    if (mobile_) return;
    // With a view 1000 wide and an area of 744 this is 256. It is measured, not taken from the
    // style constant, so it also covers any width the view has outside this container.
    const double side = container_.read(viewSizeProvider).width - area_->width();
    // Only a change is written, so the layout it causes cannot loop.
    if (container_.read(sideWidthProvider) == side) return;
    container_.holder(sideWidthProvider).setState(side);
}

QWidget* wrapSidebar(StateContainer& container, AccelController& controller, QWidget* pageArea) {
    // Returned without a parent, so the caller has to give it one or delete it; pageArea becomes
    // its descendant and is deleted with it.
    return new AccelSidebarContainer(container, controller, pageArea);
}

}  // namespace tessarin
