#pragma once

#include "common/animation_controller.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <string>
#include <vector>

namespace tessarin {

// One arc of a donut chart. Built from a value, it stores the value plus 1
// so that a value of 0 still gets a short arc.
class DonutChartData {
public:
    DonutChartData(double value, QColor color) : value_(value + 1), color_(color) {}
    // An entry that already holds a stored value (an interpolation between
    // two stored values), kept as it is.
    [[nodiscard]] static DonutChartData fromStored(double stored, QColor color) {
        DonutChartData data(0, color);
        data.value_ = stored;
        return data;
    }

    [[nodiscard]] double value() const { return value_; }
    [[nodiscard]] const QColor& color() const { return color_; }
    bool operator==(const DonutChartData&) const = default;
    [[nodiscard]] std::size_t hash() const;

private:
    double value_;
    QColor color_;
};

// "DonutChartData{_value: 11}"
std::string toString(const DonutChartData& data);

struct DonutChartStyle {
    double stroke = 10;        // scaled with the text scale (NumExt::ap)
    double gapFactor = 1.2;    // the gap is this many chord angles of one stroke
    std::chrono::milliseconds duration{300};
};

struct DonutArc {
    double start = 0;  // radians, clockwise from three o'clock
    double sweep = 0;  // radians, clockwise
    QColor color;
};

struct DonutGeometry {
    double stroke = 0;
    double gap = 0;
    QRectF ring;  // the square the centre line of the ring runs on
    std::vector<DonutArc> arcs;
};

// Each value's decimal logarithm interpolated from `from` to `to` at t.
// Lists of different length (or an empty target) give the target as it is.
[[nodiscard]] std::vector<DonutChartData> interpolateDonut(const std::vector<DonutChartData>& from,
                                                           const std::vector<DonutChartData>& to, double t);

// The arcs of a chart in a box. Nothing when there is nothing to show or
// the ring does not fit: its centre line must be wider than the stroke.
[[nodiscard]] DonutGeometry donutGeometry(const QSizeF& box, const std::vector<DonutChartData>& data,
                                          double textScale);

// A ring of coloured arcs, one per value, with equal gaps; a change of data
// moves the arcs to their new lengths over 300 ms. Paints into whatever box
// it is given.
class DonutChart final : public QWidget {
    Q_OBJECT
public:
    explicit DonutChart(std::vector<DonutChartData> data, QWidget* parent = nullptr, FrameClock* clock = nullptr);

    // Equal data changes nothing; new data animates from the previous data
    // (not from what is shown at that moment).
    void setData(std::vector<DonutChartData> data);
    [[nodiscard]] const std::vector<DonutChartData>& data() const { return data_; }
    // What is drawn now.
    [[nodiscard]] std::vector<DonutChartData> shownData() const;
    [[nodiscard]] DonutGeometry geometryNow() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr DonutChartStyle kStyle{};
    std::vector<DonutChartData> data_;
    std::vector<DonutChartData> oldData_;
    AnimationController* progress_;
};

}  // namespace tessarin
