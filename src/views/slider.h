#pragma once

#include <QWidget>

namespace tessarin {

// The look of the Material 3 slider the settings use: a gapped track,
// a handle-shaped thumb that narrows while pressed or focused.
struct SliderStyle {
    static constexpr double trackHeight = 16;
    static constexpr double thumbWidth = 4;
    static constexpr double thumbPressedWidth = 2;
    static constexpr double thumbHeight = 44;
    // Space between the thumb and each part of the track.
    static constexpr double gap = 6;
    static constexpr double stopRadius = 2;
    static constexpr double innerRadius = 2;
    static constexpr double keyStep = 0.01;  // of the range, per arrow key
};

// A continuous slider over [minimum, maximum]. A drag or an arrow key
// reports each new value through valueChanged; setValue does not.
class CommonSlider final : public QWidget {
    Q_OBJECT
public:
    CommonSlider(double minimum, double maximum, double value, QWidget* parent = nullptr);

    [[nodiscard]] double value() const { return value_; }
    [[nodiscard]] double minimum() const { return min_; }
    [[nodiscard]] double maximum() const { return max_; }
    void setValue(double value);
    [[nodiscard]] bool isPressed() const { return pressed_; }
    // Where a value sits along the widget, and the value at a point.
    [[nodiscard]] double xOf(double value) const;
    [[nodiscard]] double valueAt(double x) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    void valueChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void userSet(double value);
    [[nodiscard]] double clamp(double value) const;

    double min_;
    double max_;
    double value_;
    bool pressed_ = false;
};

}  // namespace tessarin
