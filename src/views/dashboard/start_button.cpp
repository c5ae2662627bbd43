/*
 * Draws and runs a button whose width, icon and label all follow one animation value. The started
 * state, the suspended flag and the run time are watched in the constructor and copied into
 * fields, which sizeHint and paintEvent read later. A press flips the local state and animates at
 * once, then passes the new state to the setup action through the debouncer. When the state layer
 * reports that same value back, nothing moves again; a differing value sends the animation the
 * other way.
 */
#include "views/dashboard/start_button.h"

#include "common/curves.h"
#include "common/format.h"
#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "pages/theme_manager.h"
#include "providers/actions/setup_action.h"
#include "providers/container/state_container.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "widgets/buttons.h"
#include "widgets/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tessarin {
// Named, not anonymous: batched compilation puts several files in one unit.
namespace start_button_impl {

struct StartButtonMetrics {
    static constexpr int height = 56;
    static constexpr int minWidth = 56;
    static constexpr int maxWidth = 200;
    static constexpr int inset = 16;
    static constexpr int iconSize = 24;
    static constexpr std::chrono::milliseconds duration{200};
};

TextStyle timeStyle() {
    return TextStyleExtension::toSoftBold(currentTheme().text.titleMedium);
}

// Uses the theme manager's measurer when there is one and plain font metrics otherwise, so a width
// is available in both cases.
double measured(const QString& text, const TextStyle& style) {
    if (auto measure = ThemeManager::measure()) return measure->computeTextSize(TextSpec{text, style, 1}).width();
    return QFontMetricsF(style.font(TextScale::current())).horizontalAdvance(text);
}

// Play at 0, pause at 1: each half of the triangle folds into one bar.
void paintPlayPause(QPainter& p, const QRectF& box, double t, const QColor& color) {
    // The eased progress runs past 1 on its way; without the clamp the bars would overshoot the
    // pause shape.
    t = std::clamp(t, 0.0, 1.0);
    const auto lerp = [t](QPointF a, QPointF b) { return a + (b - a) * t; };
    const double s = box.width();
    const auto at = [&](double x, double y) { return box.topLeft() + QPointF(x * s, y * s); };
    // Play: (0.3,0.2) (0.3,0.8) (0.8,0.5). Pause bars: x 0.25..0.42 and 0.58..0.75, y 0.2..0.8.
    const QPointF left[4][2] = {{at(0.3, 0.2), at(0.25, 0.2)},
                                {at(0.55, 0.35), at(0.42, 0.2)},
                                {at(0.55, 0.65), at(0.42, 0.8)},
                                {at(0.3, 0.8), at(0.25, 0.8)}};
    // The triangle is cut at x 0.55, where its slanted edges lie at y 0.35 and 0.65. The tip (0.8,
    // 0.5) is listed twice so that this half also has four corners to pair with a bar's four. At t
    // 0.5 the upper copy of the tip stands at (0.775, 0.35).
    const QPointF right[4][2] = {{at(0.55, 0.35), at(0.58, 0.2)},
                                 {at(0.8, 0.5), at(0.75, 0.2)},
                                 {at(0.8, 0.5), at(0.75, 0.8)},
                                 {at(0.55, 0.65), at(0.58, 0.8)}};
    for (const auto* half : {left, right}) {
        QPainterPath path;
        path.moveTo(lerp(half[0][0], half[0][1]));
        for (int i = 1; i < 4; ++i) path.lineTo(lerp(half[i][0], half[i][1]));
        path.closeSubpath();
        p.fillPath(path, color);
    }
}

}  // namespace start_button_impl
using namespace start_button_impl;

StartButton::StartButton(StateContainer& container, QWidget* parent, FrameClock* clock, Debouncer* debouncer)
    : QAbstractButton(parent),
      container_(container),
      debouncer_(debouncer ? *debouncer : tessarin::debouncer()) {
    // Read before the listener below is added, whose immediate first call then finds no
    // difference: a button built while started shows pause without playing the animation.
    isStart_ = container_.read(isStartProvider);
    controller_ = new AnimationController(StartButtonMetrics::duration, this, clock);
    controller_->setValue(isStart_ ? 1 : 0);
    connect(controller_, &AnimationController::valueChanged, this, [this] {
        updateGeometry();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &StartButton::handleSwitchStart);
    container_.listen(
        this, isStartProvider,
        [this](const std::optional<bool>&, bool started) {
            // After a press isStart_ already has the new value, so the state layer's echo ends
            // here; a change made elsewhere goes on to animate.
            if (started == isStart_) return;
            isStart_ = started;
            updateController();
        },
        Fire::immediately);
    // The suspended label has its own text, style and padding, so the size has to be worked out
    // again as well.
    container_.watch(this, suspendProvider, [this](const bool& suspended) {
        suspended_ = suspended;
        updateGeometry();
        update();
    });
    // A repaint is enough: the width is reserved for the fixed sample 00:00:00, so a ticking time
    // does not move the layout.
    container_.watch(this, runTimeProvider, [this](const std::optional<std::int64_t>& ms) {
        runTime_ = QString::fromStdString(utils::getTimeText(ms));
        update();
    });
    // Absent until there is a profile to run.
    container_.watch(this, select(profilesProvider, [](const std::vector<Profile>& list) { return !list.empty(); }),
                     [this](const bool& any) { setVisible(any); });
    setCursor(Qt::PointingHandCursor);
}

StartButton::~StartButton() = default;

double StartButton::progress() const {
    return Curves::easeOutBack.transform(controller_->value());
}

QString StartButton::label() const {
    return suspended_ ? currentAppLocalizations().suspended() : runTime_;
}

// Measures a fixed sample instead of the running time, adds padding and scales by the progress: a
// sample 80 wide gives (80 + 16) · 0.5 = 48 at progress 0.5.
double StartButton::labelWidth() const {
    const double v = progress();
    if (suspended_) return (measured(currentAppLocalizations().suspended(), currentTheme().text.titleMedium) + 24) * v;
    return (measured(QStringLiteral("00:00:00"), timeStyle()) + 16) * v;
}

void StartButton::updateController() {
    if (isStart_) controller_->forward();
    else controller_->reverse();
}

// Flips the state first, so the icon reacts before the state layer knows. The delayed call reads
// isStart_ when it fires: two presses within 300 ms bring it back to the old value, and that value
// is sent. The captured one serves only when the button is gone by then.
void StartButton::handleSwitchStart() {
    isStart_ = !isStart_;
    updateController();
    QPointer<StateContainer> container(&container_);
    QPointer<StartButton> self(this);
    // A press stands even when the page is left before it lands.
    debouncer_.call(
        FunctionTag::updateStatus,
        [self, container, pressed = isStart_] {
            // The container may go away during the delay; the press is then dropped.
            if (!container) return;
            // Read when the call fires, not at the press: true as long as initProvider still reads
            // false.
            const bool isInit = !container->read(initProvider);
            (void)container->holder(setupActionProvider).updateStatus(self ? self->isStart_ : pressed, isInit);
        },
        std::chrono::milliseconds(300));
}

QSize StartButton::sizeHint() const {
    const double v = progress();
    // At progress 0 this is 16 + 24 + 16 = 56, a square with the icon centred. At 1 the gap after
    // the icon has shrunk to 8, and a label width of 96 gives 16 + 24 + 8 + 96 = 144.
    const double width = StartButtonMetrics::inset + StartButtonMetrics::iconSize + (StartButtonMetrics::inset - 8 * v) +
                         std::max(0.0, labelWidth());
    return {std::clamp(int(std::ceil(width)), StartButtonMetrics::minWidth, StartButtonMetrics::maxWidth),
            StartButtonMetrics::height};
}

void StartButton::paintEvent(QPaintEvent*) {
    const Theme& theme = currentTheme();
    const QColor container = theme.colors.primaryContainer;
    const QColor content = theme.colors.onPrimaryContainer;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), ShapeTokens::large, ShapeTokens::large);
    p.fillPath(shape, container);
    const auto state = interactionOf(*this);
    if (state.layerOpacity() > 0) {
        QColor layer = content;
        layer.setAlphaF(float(state.layerOpacity()));
        p.fillPath(shape, layer);
    }
    // Set after the fills, so it confines the icon and the label to the rounded shape.
    p.setClipPath(shape);
    const double iconTop = (height() - StartButtonMetrics::iconSize) / 2.0;
    paintPlayPause(p, QRectF(StartButtonMetrics::inset, iconTop, StartButtonMetrics::iconSize, StartButtonMetrics::iconSize),
                   progress(), content);
    const double v = progress();
    // At 0 sizeHint keeps no room for a label, so none is drawn.
    if (v <= 0) return;
    // The same offset as in sizeHint; the two must change together, or the label leaves the room
    // kept for it.
    const double x = StartButtonMetrics::inset + StartButtonMetrics::iconSize + (StartButtonMetrics::inset - 8 * v);
    const TextStyle style = suspended_ ? theme.text.titleMedium : timeStyle();
    p.setFont(style.font(TextScale::current()));
    p.setPen(content);
    // Overflow stays visible: the text is drawn whole, clipped only by the button.
    p.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, label());
}

}  // namespace tessarin
