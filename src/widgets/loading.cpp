/*
 * Paints a star that spins while its number of points rises and falls. Two repeating controllers,
 * started in the constructor, hold the changing state: each new value asks for a repaint, and
 * paintEvent builds the star afresh from their current values.
 */
#include "widgets/loading.h"

#include "common/curves.h"
#include "widgets/theme.h"

#include <QPainter>

#include <algorithm>

namespace tessarin {

CommonCircleLoading::CommonCircleLoading(QWidget* parent, FrameClock* clock)
    : QWidget(parent), rotate_(new AnimationController(kStyle.turn, this, clock)),
      morph_(new AnimationController(kStyle.morph, this, clock)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    connect(rotate_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    connect(morph_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
    rotate_->repeat();
    morph_->repeat(true);
}

double CommonCircleLoading::resolveDimension(std::optional<double> maxWidth, std::optional<double> maxHeight) {
    if (maxWidth && maxHeight) return std::min(*maxWidth, *maxHeight);
    if (maxWidth) return *maxWidth;
    if (maxHeight) return *maxHeight;
    return kStyle.unboundedSize;
}

double CommonCircleLoading::points() const {
    // Slides between the two bounds: an eased value of 0.5 gives 3 + 6 × 0.5 = 6. The result may
    // be a fraction.
    return kStyle.fewestPoints + (kStyle.mostPoints - kStyle.fewestPoints) * Curves::easeInOut.transform(morph_->value());
}

QSize CommonCircleLoading::sizeHint() const {
    return {kStyle.unboundedSize, kStyle.unboundedSize};
}

QPainterPath CommonCircleLoading::starPath() const {
    // A 100 × 40 widget gets a centred square of side 40 at x 30, y 0.
    const double side = resolveDimension(width(), height());
    const QRectF square(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side));
    StarShape shape;
    shape.points = points();
    shape.innerRadiusRatio = kStyle.innerRadiusRatio;
    shape.pointRounding = kStyle.pointRounding;
    shape.valleyRounding = kStyle.valleyRounding;
    shape.squash = kStyle.squash;
    QPainterPath star = roundedStarPath(square, shape);
    QTransform turn;
    // The last call acts first on the points: the centre moves to the origin, the star rotates,
    // then it moves back. Without the two moves it would swing around the widget's corner.
    turn.translate(square.center().x(), square.center().y());
    turn.rotate(turns() * 360.0);
    turn.translate(-square.center().x(), -square.center().y());
    return turn.map(star);
}

void CommonCircleLoading::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Read at each paint, so a new theme shows with the next frame.
    painter.setBrush(currentTheme().colors.primary);
    painter.drawPath(starPath());
}

}  // namespace tessarin
