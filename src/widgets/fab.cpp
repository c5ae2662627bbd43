/*
 * Builds a floating button that folds down to its icon when the enclosing scope says so. The
 * builder watches its target's events and the scope's signal and passes the current answer to a
 * callback; for the button that callback is setExtended, which plays or jumps a single controller.
 * The controller's value feeds both sizeHint, which sets the width, and paintEvent, which fades
 * the label.
 */
#include "widgets/fab.h"

#include "common/curves.h"
#include "widgets/buttons.h"
#include "widgets/icons.h"
#include "widgets/scopes.h"
#include "widgets/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tessarin {
namespace {

struct FabMetrics {
    static constexpr int height = 56;
    static constexpr int padding = 16;
    static constexpr int iconSize = 24;
    static constexpr int labelGap = 8;
    static constexpr double radius = ShapeTokens::large;
    static constexpr double collapsedOpacity = 0.4;
};

}  // namespace

FloatingActionButtonExtendedBuilder::FloatingActionButtonExtendedBuilder(QWidget* target,
                                                                         std::function<void(bool)> builder)
    : QObject(target), target_(target), builder_(std::move(builder)) {
    target_->installEventFilter(this);
    // Construction only connects; the callback first runs on a scope change, a show or a move to a
    // new parent.
    attach();
}

bool FloatingActionButtonExtendedBuilder::extended() const {
    return isFabExtended(target_);
}

void FloatingActionButtonExtendedBuilder::attach() {
    // The old link goes first. Otherwise a repeated attach would run the callback twice per
    // change, and a scope the target has left would still steer it.
    disconnect(connection_);
    if (auto* scope = CommonScaffoldFabExtendedProvider::find(target_))
        connection_ = connect(scope, &ScopeBase::changed, this, [this] { builder_(extended()); });
}

bool FloatingActionButtonExtendedBuilder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        attach();
        builder_(extended());
    }
    // The filter only listens: returning true would keep the target from handling its own events.
    return false;
}

CommonFloatingActionButton::CommonFloatingActionButton(const QString& iconName, const QString& label,
                                                       QWidget* parent, FrameClock* clock)
    : QAbstractButton(parent), iconName_(iconName),
      extend_(new AnimationController(DurationTokens::labelChange, this, clock)) {
    setText(label);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);  // never takes focus on its own
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    extend_->setValue(1.0);
    connect(extend_, &AnimationController::valueChanged, this, [this] {
        updateGeometry();
        update();
    });
    // Created last because its callback uses extend_. The builder is a child of this button and is
    // deleted with it, so no pointer is kept.
    new FloatingActionButtonExtendedBuilder(this, [this](bool extended) { setExtended(extended); });
}

void CommonFloatingActionButton::setColors(FabColors colors) {
    colors_ = colors;
    update();
}

void CommonFloatingActionButton::setExtended(bool extended, bool animate) {
    // A repeated request is dropped with one exception: animate = false during a run must still
    // cut that run short and jump to its end.
    if (extended == extended_ && (animate || !extend_->isAnimating())) return;
    extended_ = extended;
    // A hidden button has no motion to show, so it goes straight to its end value.
    if (!animate || !isVisible()) {
        extend_->setValue(extended ? 1.0 : 0.0);
        updateGeometry();
        update();
        return;
    }
    extended ? extend_->forward() : extend_->reverse();
}

double CommonFloatingActionButton::labelWidth() const {
    const QFontMetricsF fm(currentTheme().text.labelLarge.font());
    return FabMetrics::labelGap + fm.horizontalAdvance(text());
}

QSize CommonFloatingActionButton::sizeHint() const {
    // The label's width follows the size curve, which overshoots a little.
    const double t = std::max(0.0, Curves::easeOutBack.transform(extend_->value()));
    // Icon and padding take 56, the same as the height, so the collapsed button is square. A text
    // 80 wide adds 88 with its gap, which makes 144 when extended.
    const double width = 2 * FabMetrics::padding + FabMetrics::iconSize + t * labelWidth();
    return {static_cast<int>(std::ceil(width)), FabMetrics::height};
}

void CommonFloatingActionButton::paintEvent(QPaintEvent*) {
    const auto& theme = currentTheme();
    // Resolved on each paint, so a button without colours of its own uses the theme in force at
    // that moment.
    const FabColors colors = colors_.value_or(FabColors{theme.colors.primaryContainer, theme.colors.onPrimaryContainer});
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), FabMetrics::radius, FabMetrics::radius);
    painter.fillPath(path, colors.container);
    const auto state = interactionOf(*this);
    if (state.layerOpacity() > 0) {
        QColor layer = colors.content;
        layer.setAlphaF(static_cast<float>(state.layerOpacity()));
        painter.fillPath(path, layer);
    }
    const double iconTop = (height() - FabMetrics::iconSize) / 2.0;
    MaterialIcons::paint(painter, QRectF(FabMetrics::padding, iconTop, FabMetrics::iconSize, FabMetrics::iconSize),
                         iconName_, colors.content);
    const double v = extend_->value();
    if (v <= 0) return;
    // The label is laid out at its full width and cut by the button's shape, so a narrowing button
    // covers it instead of squeezing it.
    painter.setClipPath(path);
    // Set after the container and icon are drawn, so only the label fades: at v = 0.5 its opacity
    // is 0.7.
    painter.setOpacity(FabMetrics::collapsedOpacity + (1.0 - FabMetrics::collapsedOpacity) * v);
    painter.setFont(theme.text.labelLarge.font());
    painter.setPen(colors.content);
    const double x = FabMetrics::padding + FabMetrics::iconSize + FabMetrics::labelGap;
    painter.drawText(QRectF(x, 0, labelWidth(), height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     text());
}

}  // namespace tessarin
