#pragma once

#include "common/animation_controller.h"
#include "widgets/star_path.h"

#include <QWidget>

#include <optional>

namespace tessarin {

struct CircleLoadingStyle {
    int unboundedSize = 32;
    std::chrono::milliseconds turn{3000};
    std::chrono::milliseconds morph{1000};
    double fewestPoints = 3.0;
    double mostPoints = 9.0;
    double pointRounding = 0.5;
    double valleyRounding = 0.1;
    double squash = 0.5;
    double innerRadiusRatio = 0.8;
};

// A busy indicator: a star turning once every 3 s while its points swell
// from 3 to 9 and back every 2 s, filled in the primary colour.
class CommonCircleLoading final : public QWidget {
    Q_OBJECT
public:
    explicit CommonCircleLoading(QWidget* parent = nullptr, FrameClock* clock = nullptr);

    // The side of the square: the smaller bounded side of the space
    // offered, the unbounded size when neither side is bounded.
    [[nodiscard]] static double resolveDimension(std::optional<double> maxWidth, std::optional<double> maxHeight);
    [[nodiscard]] double points() const;
    [[nodiscard]] double turns() const { return rotate_->value(); }
    // The star as drawn now, in widget coordinates.
    [[nodiscard]] QPainterPath starPath() const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr CircleLoadingStyle kStyle{};
    AnimationController* rotate_;
    AnimationController* morph_;
};

}  // namespace tessarin
