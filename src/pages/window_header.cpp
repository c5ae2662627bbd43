/*
 * Draws a title bar with pin, minimise, maximise and close buttons, and a container that keeps it
 * above a child. The window holds the real state: the flags here are copies that pick the icons,
 * read again whenever the bar is shown and after each toggle. A press on the bar starts a window
 * move and a double click toggles maximising. A theme change blends the band from the colour on
 * screen to the new one.
 */
#include "pages/window_header.h"

#include "common/animation_controller.h"
#include "manager/window_ext_manager.h"
#include "pages/app_window.h"
#include "widgets/buttons.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace tessarin {

namespace {

// Out of 255, so the band is about 15 percent opaque.
constexpr int kBandAlpha = 38;
constexpr std::chrono::milliseconds kBandBlend{200};

QColor themeBand() {
    QColor band = currentTheme().colors.secondary;
    band.setAlpha(kBandAlpha);
    return band;
}

// Straight interpolation of each channel, alpha included: t = 0 gives `a`, t = 1 gives `b`, and
// 0.25 between 0.2 and 0.6 gives 0.3.
QColor mix(const QColor& a, const QColor& b, double t) {
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(static_cast<float>(lerp(a.redF(), b.redF())), static_cast<float>(lerp(a.greenF(), b.greenF())),
                            static_cast<float>(lerp(a.blueF(), b.blueF())), static_cast<float>(lerp(a.alphaF(), b.alphaF())));
}

// The icons: one square while normal, two overlapping while maximised.
const QString kPinIcon = QStringLiteral("push_pin");
const QString kMinimizeIcon = QStringLiteral("remove");
const QString kMaximizeIcon = QStringLiteral("crop_square");
const QString kRestoreIcon = QStringLiteral("filter_none");
const QString kCloseIcon = QStringLiteral("close");

}  // namespace

WindowHeader::WindowHeader(AppWindow& window, std::function<void()> backOrExit, QWidget* parent)
    : QWidget(parent), window_(window), backOrExit_(std::move(backOrExit)) {
    setObjectName(QStringLiteral("windowHeader"));
    setFixedHeight(static_cast<int>(kHeaderHeight));
    pin_ = new CommonIconButton(IconButtonRole::standard, kPinIcon, this);
    minimize_ = new CommonIconButton(IconButtonRole::standard, kMinimizeIcon, this);
    maximize_ = new CommonIconButton(IconButtonRole::standard, kMaximizeIcon, this);
    close_ = new CommonIconButton(IconButtonRole::standard, kCloseIcon, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, SpacingTokens::xs, 0);
    row->setSpacing(0);
    // The stretch takes the free width, which pushes the buttons to the right and leaves bare bar
    // to drag the window by.
    row->addStretch(1);
    for (auto* button : {pin_, minimize_, maximize_, close_}) {
        // Caption buttons answer the mouse only, so a new window's keyboard
        // focus lands in its content.
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }

    connect(pin_, &QAbstractButton::clicked, this, &WindowHeader::togglePin);
    connect(minimize_, &QAbstractButton::clicked, this, [this] {
        // A minimised window gets no leave event, so the button would come
        // back hovered; the next pointer move over it sets it again.
        minimize_->setAttribute(Qt::WA_UnderMouse, false);
        minimize_->update();
        window_.minimize();
    });
    connect(maximize_, &QAbstractButton::clicked, this, &WindowHeader::toggleMaximized);
    // The button does not close the window itself; the callback decides, and without one a click
    // does nothing.
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (backOrExit_) backOrExit_();
    });
    bandFrom_ = bandTo_ = themeBand();
    blend_ = new AnimationController(kBandBlend, this);
    // Starts at the end of a blend, so bandColor() gives the theme's band at once and nothing
    // animates on first show.
    blend_->setValue(1.0);
    connect(blend_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&ThemeHost::instance(), &ThemeHost::changed, this, &WindowHeader::themeChanged);
    syncIcons();
}

void WindowHeader::readFlags() {
    maximized_ = window_.isMaximized();
    alwaysOnTop_ = window_.isAlwaysOnTop();
    syncIcons();
}

void WindowHeader::syncIcons() {
    const auto& colors = currentTheme().colors;
    // Pinned: the pin in the primary colour; unpinned: in the muted one.
    pin_->setIconColor(alwaysOnTop_ ? colors.primary : colors.onSurfaceVariant);
    maximize_->setIconName(maximized_ ? kRestoreIcon : kMaximizeIcon);
}

void WindowHeader::themeChanged() {
    const QColor next = themeBand();
    if (next != bandTo_) {
        // The colour on screen must be read before `bandTo_` and the blend value are overwritten.
        // A theme change in the middle of a blend then goes on from the mix shown, without a jump.
        bandFrom_ = bandColor();
        bandTo_ = next;
        blend_->setValue(0.0);
        blend_->forward();
    }
    syncIcons();
    update();
}

QColor WindowHeader::bandColor() const {
    return mix(bandFrom_, bandTo_, blend_->value());
}

// Decides by the window's present state, not by the cached flag, which is stale if the window was
// maximised by other means. The flag is read back afterwards, so the icon shows what the window
// reports and not what was asked for.
void WindowHeader::toggleMaximized() {
    if (window_.isMaximized()) {
        window_.setMaximized(false);
        windowExtManager().setWindowCornerPreference(true);
    } else {
        window_.setMaximized(true);
        windowExtManager().setWindowCornerPreference(false);
    }
    maximized_ = window_.isMaximized();
    syncIcons();
}

void WindowHeader::togglePin() {
    window_.setAlwaysOnTop(!window_.isAlwaysOnTop());
    alwaysOnTop_ = window_.isAlwaysOnTop();
    syncIcons();
}

QSize WindowHeader::sizeHint() const {
    return {QWidget::sizeHint().width(), static_cast<int>(kHeaderHeight)};
}

void WindowHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), bandColor());
}

// The flags may have changed while the bar was hidden, so the icons are brought up to date here.
void WindowHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    readFlags();
}

// The offset is stored only if there is no native window yet or the system move is refused;
// without it, mouseMoveEvent() leaves the window alone. Example: a press at (500, 20) on a window
// at (300, 10) stores (200, 10), and moving the pointer to (520, 50) puts the window at (320, 40).
void WindowHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QWidget* top = window();
    QWindow* handle = top->windowHandle();
    // The desktop moves the window itself where it can; else we follow the pointer.
    if (handle && handle->startSystemMove()) return;
    dragOffset_ = event->globalPosition().toPoint() - top->pos();
}

void WindowHeader::mouseMoveEvent(QMouseEvent* event) {
    // The button is checked as well, so an offset left by a release that never arrived does not
    // drag the window.
    if (!dragOffset_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    window()->move(event->globalPosition().toPoint() - *dragOffset_);
}

void WindowHeader::mouseReleaseEvent(QMouseEvent* event) {
    dragOffset_.reset();
    QWidget::mouseReleaseEvent(event);
}

void WindowHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) toggleMaximized();
}

// Both widgets become children of the container. The header is used without a null check and must
// live as long as the container does.
WindowHeaderContainer::WindowHeaderContainer(QWidget* child, WindowHeader* header, QWidget* parent)
    : QWidget(parent), child_(child), header_(header) {
    child->setParent(this);
    header->setParent(this);
    header->raise();
}

QSize WindowHeaderContainer::sizeHint() const {
    const QSize inner = child_ ? child_->sizeHint() : QSize();
    return {inner.width(), inner.height() + static_cast<int>(kHeaderHeight)};
}

// In a container lower than the bar the child gets height 0 instead of a negative one.
void WindowHeaderContainer::resizeEvent(QResizeEvent*) {
    const int band = static_cast<int>(kHeaderHeight);
    header_->setGeometry(0, 0, width(), band);
    if (child_) child_->setGeometry(0, band, width(), std::max(0, height() - band));
}

}  // namespace tessarin
