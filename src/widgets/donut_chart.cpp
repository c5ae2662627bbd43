/*
 * Turns a list of values into a ring of arcs and animates the ring from one list to the next.
 * shownData blends the old and new lists at the controller's progress, donutGeometry turns the
 * blend and the widget's size into angles in radians, and paintEvent strokes them in Qt's degrees.
 * The arcs are not cached: a value change only asks for a repaint, which computes them anew.
 */
#include "widgets/donut_chart.h"

#include "common/text_scale.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>
#include <sstream>

namespace tessarin {
namespace {

// Gives log10(x) + 1, which reaches 0 at x = 0.1 and stays 0 below, so zero never meets the
// logarithm. 1 gives 1 and 100 gives 3.
double logTransform(double x) {
    static const double logBaseInv = 1.0 / std::log(10.0);
    return x >= 0.1 ? std::log(x) * logBaseInv + 1 : 0.0;
}

}  // namespace

std::size_t DonutChartData::hash() const {
    return std::hash<double>{}(value_) ^ std::hash<unsigned>{}(color_.rgba());
}

std::string toString(const DonutChartData& data) {
    std::ostringstream out;
    out << "DonutChartData{_value: " << data.value() << "}";
    return out.str();
}

std::vector<DonutChartData> interpolateDonut(const std::vector<DonutChartData>& from,
                                             const std::vector<DonutChartData>& to, double t) {
    // At either end the data itself, not a logarithm's round trip of it.
    if (to.empty() || to.size() != from.size() || t >= 1.0) return to;
    if (t <= 0.0) return from;
    std::vector<DonutChartData> result;
    result.reserve(to.size());
    for (std::size_t i = 0; i < to.size(); ++i) {
        const double a = logTransform(from[i].value()), b = logTransform(to[i].value());
        const double s = a + (b - a) * t;
        // Undoes logTransform. Between stored values 1 and 100 at t = 0.5, a = 1 and b = 3 give s
        // = 2 and v = 10, not the linear 50.5.
        const double v = s > 0 ? std::pow(10.0, s - 1) : 0.0;
        // The interpolation of two stored values is itself a stored value,
        // so the run ends on exactly the arcs of the new data.
        result.push_back(DonutChartData::fromStored(v, to[i].color()));
    }
    return result;
}

DonutGeometry donutGeometry(const QSizeF& box, const std::vector<DonutChartData>& data, double textScale) {
    static constexpr DonutChartStyle kStyle{};
    DonutGeometry geometry;
    // Only half of the text scaling reaches the stroke: a scale of 2 gives 10 * 1.5 = 15.
    geometry.stroke = kStyle.stroke * (1 + (textScale - 1) / 2);
    if (data.empty()) return geometry;
    double sum = 0;
    for (const auto& entry : data) sum += entry.value();
    if (!(sum > 0)) return geometry;
    const double radius = std::min(box.width(), box.height()) / 2;
    const double d = 2 * (radius - geometry.stroke / 2);
    // A ring too small for its stroke has no arcs (and no defined gap).
    if (!(d > geometry.stroke)) return geometry;
    // Round caps reach half a stroke past each end, so two arcs one chord angle apart would touch;
    // the factor above 1 keeps an opening. In a box of 110 with a stroke of 10, d is 100 and the
    // gap about 0.24 radians.
    geometry.gap = 2 * std::asin(geometry.stroke / d) * kStyle.gapFactor;
    const QPointF centre(box.width() / 2, box.height() / 2);
    geometry.ring = QRectF(centre.x() - d / 2, centre.y() - d / 2, d, d);
    const double n = static_cast<double>(data.size());
    // Half a gap past twelve o'clock, so the gap before the first arc is centred on the top.
    double start = geometry.gap / 2 - std::numbers::pi / 2;
    for (const auto& entry : data) {
        // The sweeps share what the gaps leave of the circle. When the gaps alone take all of it,
        // no sweep is positive and the chart has no arcs.
        const double sweep = entry.value() / sum * (2 * std::numbers::pi - n * geometry.gap);
        if (!(sweep > 0)) continue;
        geometry.arcs.push_back({start, sweep, entry.color()});
        start += sweep + geometry.gap;
    }
    return geometry;
}

// Both lists start equal, so the chart shows its data whatever the progress is before the first
// setData. The copy relies on data_ being declared before oldData_.
DonutChart::DonutChart(std::vector<DonutChartData> data, QWidget* parent, FrameClock* clock)
    : QWidget(parent), data_(std::move(data)), oldData_(data_),
      progress_(new AnimationController(kStyle.duration, this, clock)) {
    connect(progress_, &AnimationController::valueChanged, this, qOverload<>(&QWidget::update));
}

void DonutChart::setData(std::vector<DonutChartData> data) {
    if (data == data_) return;
    oldData_ = std::move(data_);
    data_ = std::move(data);
    progress_->setValue(0.0);
    progress_->forward();
    update();
}

std::vector<DonutChartData> DonutChart::shownData() const {
    return interpolateDonut(oldData_, data_, progress_->value());
}

DonutGeometry DonutChart::geometryNow() const {
    return donutGeometry(QSizeF(size()), shownData(), TextScale::current());
}

void DonutChart::paintEvent(QPaintEvent*) {
    const DonutGeometry geometry = geometryNow();
    if (geometry.arcs.empty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const auto& arc : geometry.arcs) {
        QPainterPath path;
        // Qt measures angles counter-clockwise in degrees.
        const double startDegrees = -arc.start * 180 / std::numbers::pi;
        const double sweepDegrees = -arc.sweep * 180 / std::numbers::pi;
        // Without this move the path would begin at the origin and draw a line from there to the
        // ring.
        path.arcMoveTo(geometry.ring, startDegrees);
        path.arcTo(geometry.ring, startDegrees, sweepDegrees);
        painter.strokePath(path, QPen(arc.color, geometry.stroke, Qt::SolidLine, Qt::RoundCap));
    }
}

}  // namespace tessarin
