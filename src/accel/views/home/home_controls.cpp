/*
 * Builds and paints the home page's controls with QPainter in the service palette. The power
 * button and the mode segments share one pattern: a setter stores the new state and drives an
 * AnimationController between 0 and 1, its valueChanged schedules a repaint, and paintEvent eases
 * that value into colours and opacities. With `animate` false the value jumps straight to its end.
 * Neither control changes its own state on a tap: the tap only goes out through clicked or onTap,
 * and the caller has to answer with setConnected or select.
 */
#include "accel/views/home/home_controls.h"

#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"
#include "common/animation_controller.h"
#include "common/curves.h"
#include "widgets/icons.h"
#include "widgets/text.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin {
namespace {
using HomeS = HomeViewStyle;
}  // namespace

QWidget* homeTitled(const QString& title, const QString& caption) {
    // Created without a parent, so the caller owns the box until a layout or parent adopts it; the
    // layout makes both labels children of the box.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainTextLabel(title, authFont(15, 700), AppColors::textPrimary()));
    column->addWidget(plainTextLabel(caption, authFont(12), AppColors::textSecondary()));
    return box;
}

QWidget* homeSummaryItem(const QString& icon, QLabel* text) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(serviceIcon(icon, [] { return AppColors::textSecondary(); }));
    // The layout reparents the label to the box, so the caller's pointer stays usable for changing
    // the text only as long as the box lives.
    row->addWidget(text);
    return box;
}

// ---- the icon button

HomeIconButton::HomeIconButton(QString icon, QWidget* parent) : QAbstractButton(parent), icon_(std::move(icon)) {
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
}

void HomeIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is inset by 2 on each side, and the state layer below repeats the same inset and
    // radius so that it covers the card exactly.
    paintServiceCard(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 12);
    if (isEnabled() && (underMouse() || isDown())) {
        QColor layer = AppColors::textPrimary();
        layer.setAlphaF(isDown() ? 0.10f : 0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
    }
    // A disabled button still draws its card but neither the state layer nor the glyph. The 20
    // pixel icon at offset 10 is centred in the fixed 40 pixel square.
    if (isEnabled()) MaterialIcons::paint(painter, QRectF(10, 10, 20, 20), icon_, AppColors::textPrimary());
}

// ---- the power button

PowerButton::PowerButton(QWidget* parent)
    : QAbstractButton(parent), motion_(new AnimationController(HomeS::powerMotion, this)) {
    setCursor(Qt::PointingHandCursor);
    // The height is 148 + 24 + 64 = 236. The circle spans 12 to 160, the status text 176 to 204
    // and the caption 206 to 226, so a change to the offsets in paintEvent has to fit in here too.
    setFixedHeight(HomeS::powerSize + 24 + 64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(motion_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

void PowerButton::setConnected(bool connected, bool animate) {
    connected_ = connected;
    // status() reads connected_, so the name can only be set after the assignment above.
    setAccessibleName(status());
    if (!animate) motion_->setValue(connected ? 1.0 : 0.0);
    else if (connected) motion_->forward();
    else motion_->reverse();
    // The status text and caption follow connected_ directly and not the animation, so they need a
    // repaint even when the motion value does not change.
    update();
}

QString PowerButton::status() const { return connected_ ? QStringLiteral("已连接") : QStringLiteral("未连接"); }

QString PowerButton::caption() const {
    return connected_ ? QStringLiteral("安全隧道已启动") : QStringLiteral("点击按钮开启安全连接");
}

// Compares squared distances from the circle's centre, so the texts and the corners around it take
// no taps. The top offset of 12 has to match the circle in paintEvent: at width 300 the centre is
// (150, 86) and the radius 74, so (150, 160) still hits and (150, 161) does not.
bool PowerButton::hitButton(const QPoint& pos) const {
    const QPointF centre(width() / 2.0, 12 + HomeS::powerSize / 2.0);
    const QPointF d = QPointF(pos) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (HomeS::powerSize / 2.0) * (HomeS::powerSize / 2.0);
}

void PowerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = Curves::easeInOut.transform(motion_->value());
    const QColor green = QColor::fromRgba(HomeS::connectedGreen);
    // Blends each channel linearly, giving `a` at t = 0 and `b` at t = 1. Alpha is not carried
    // over, so the result is opaque.
    const auto mix = [t](const QColor& a, const QColor& b) {
        return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                                float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                float(a.blueF() + (b.blueF() - a.blueF()) * t));
    };
    const QRectF circle((width() - HomeS::powerSize) / 2.0, 12, HomeS::powerSize, HomeS::powerSize);
    if (t > 0) {
        QColor glow = green;
        glow.setAlphaF(float(0.35 * t));
        paintShadows(painter, circle, HomeS::powerSize / 2.0, {AppShadow{glow, QPointF(0, 0), 24, 0}});
    }
    // A pen of 4 is drawn half on each side of its path; the inset of 2 below keeps the ring's
    // outer edge on the circle that hitButton tests.
    painter.setPen(QPen(mix(AppColors::border(), green), 4));
    painter.setBrush(AppColors::surface());
    painter.drawEllipse(circle.adjusted(2, 2, -2, -2));
    if (underMouse() || isDown()) {
        QColor layer = AppColors::textPrimary();
        layer.setAlphaF(isDown() ? 0.08f : 0.04f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        // The inset of 4 equals the ring's width, so the hover and press layer tints only the
        // inside and leaves the ring's colour alone.
        painter.drawEllipse(circle.adjusted(4, 4, -4, -4));
    }
    const double icon = HomeS::powerSize * 0.38;
    MaterialIcons::paint(painter, QRectF(circle.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)),
                         QStringLiteral("power_settings_new"), mix(AppColors::textTertiary(), green));
    const int textTop = int(circle.bottom()) + 16;
    painter.setFont(authFont(20, 700));
    // The text colour switches at once with the state, while the ring, glow and icon fade with t.
    painter.setPen(connected_ ? green : AppColors::textPrimary());
    painter.drawText(QRect(0, textTop, width(), 28), Qt::AlignHCenter | Qt::AlignVCenter, status());
    painter.setFont(authFont(13));
    painter.setPen(AppColors::textSecondary());
    painter.drawText(QRect(0, textTop + 30, width(), 20), Qt::AlignHCenter | Qt::AlignVCenter, caption());
}

// ---- the mode segments

ModeSegments::Segment::Segment(const QString& text, QWidget* parent)
    : QAbstractButton(parent), motion_(new AnimationController(HomeS::segmentMotion, this)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(motion_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

void ModeSegments::Segment::setSelected(bool selected, bool animate) {
    // selected_ changes at once, so isSelected() already gives the new state while the fade is
    // still running; the repaints come from the controller's valueChanged.
    selected_ = selected;
    if (!animate) motion_->setValue(selected ? 1.0 : 0.0);
    else if (selected) motion_->forward();
    else motion_->reverse();
}

void ModeSegments::Segment::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = Curves::easeInOut.transform(motion_->value());
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (t > 0) {
        // This is a copy, so scaling its alpha by t leaves the palette's own shadows as they are;
        // shadow and fill then fade in together.
        std::vector<AppShadow> shadows = AppColors::cardShadow();
        for (auto& s : shadows) s.color.setAlphaF(float(s.color.alphaF() * t));
        paintShadows(painter, box, 10, shadows);
        QColor fill = AppColors::onPrimaryAction();
        fill.setAlphaF(float(t));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 10, 10);
    }
    // The weight and text colour are not blended but switch at the halfway point of the eased
    // motion, in both directions.
    painter.setFont(authFont(13, t > 0.5 ? 700 : 500));
    painter.setPen(t > 0.5 ? AppColors::textPrimary() : AppColors::textSecondary());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ModeSegments::ModeSegments(std::function<void(Mode)> onTap, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(0);
    const std::pair<Mode, QString> modes[] = {{Mode::rule, QStringLiteral("规则")},
                                              {Mode::global, QStringLiteral("全局")},
                                              {Mode::direct, QStringLiteral("直连")}};
    for (const auto& [mode, text] : modes) {
        auto* segment = new Segment(text, this);
        // A structured binding cannot be captured by a lambda before C++20, hence the plain copy.
        const Mode m = mode;
        // Also when already selected.
        connect(segment, &QAbstractButton::clicked, this, [onTap, m] { onTap(m); });
        row->addWidget(segment);
        segments_.push_back({mode, segment});
    }
}

void ModeSegments::select(Mode mode, bool animate) {
    // Each segment gets the call, so the previous one is cleared in the same pass and fades out
    // while the new one fades in.
    for (auto& [m, segment] : segments_) segment->setSelected(m == mode, animate);
}

ModeSegments::Segment* ModeSegments::segment(Mode mode) const {
    for (const auto& [m, segment] : segments_)
        if (m == mode) return segment;
    // Reached only for a mode without a segment, so callers have to allow for null.
    return nullptr;
}

void ModeSegments::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::surfaceLow());
    painter.drawRoundedRect(QRectF(rect()), 13, 13);
}

// ---- the node card

HomeNodeCard::HomeNodeCard() {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(88);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void HomeNodeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    paintServiceCard(painter, box);
    if (underMouse() || isDown()) {
        QColor layer = AppColors::textPrimary();
        layer.setAlphaF(isDown() ? 0.08f : 0.04f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(box, ServiceCardStyle::radius, ServiceCardStyle::radius);
    }
    const QFont action = authFont(13, 600);
    // The width of the text, a gap of 4 and the chevron's 20.
    const int actionWidth = QFontMetrics(action).horizontalAdvance(QStringLiteral("切换")) + 4 + 20;
    const int left = int(box.left()) + 20;
    // Keeps the name clear of the action on the right. With a box 400 wide and an action of 50
    // this gives 400 - 40 - 50 - 12 = 298: the name runs from 24 to 322 and the action starts at
    // 338.
    const int textWidth = int(box.width()) - 40 - actionWidth - 12;
    painter.setFont(authFont(12));
    painter.setPen(AppColors::textSecondary());
    painter.drawText(QRect(left, int(box.top()) + 16, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("当前加速节点"));
    const QFont name = authFont(16, 700);
    painter.setFont(name);
    painter.setPen(AppColors::textPrimary());
    // Through the kept pictures: shaping a colour flag decodes its picture,
    // which each hover and press repainted twice.
    drawLimitedText(painter, QRectF(left, int(box.top()) + 38, textWidth, 24), text(), name, 24, 1, true);
    const int right = int(box.right()) - 16;
    painter.setFont(action);
    painter.setPen(AppColors::textSecondary());
    // The rectangle stops 20 short of `right`, exactly where the chevron begins, and spans the
    // full height so that both share one centre line.
    painter.drawText(QRect(right - actionWidth, 0, actionWidth - 20, height()), Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("切换"));
    MaterialIcons::paint(painter, QRectF(right - 20, height() / 2.0 - 10, 20, 20), QStringLiteral("chevron_right"),
                         AppColors::textSecondary());
}

}  // namespace tessarin
