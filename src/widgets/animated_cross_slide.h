#pragma once

#include "common/animation_controller.h"
#include "widgets/theme.h"
#include "widgets/transform_host.h"

#include <QWidget>

namespace tessarin {

enum class CrossSlideState { showFirst, showSecond };

struct CrossSlideStyle {
    std::chrono::milliseconds duration = DurationTokens::crossSlide;
};

// Slides between two children: the first leaves to the left while the
// second comes in from the right, and back. The child on top takes input;
// the one underneath is hidden at rest. The height follows the top child,
// linearly over the same time, anchored at the top.
class AnimatedCrossSlide final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of both children.
    AnimatedCrossSlide(QWidget* first, QWidget* second, CrossSlideState state, QWidget* parent = nullptr,
                       FrameClock* clock = nullptr);

    void setCrossSlideState(CrossSlideState state);
    [[nodiscard]] CrossSlideState crossSlideState() const { return state_; }
    [[nodiscard]] double t() const { return progress_->value(); }
    [[nodiscard]] bool firstOnTop() const;
    [[nodiscard]] const TransformHost* firstHost() const { return first_; }
    [[nodiscard]] const TransformHost* secondHost() const { return second_; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyFrame();
    [[nodiscard]] int childHeight(const TransformHost* host) const;

    static constexpr CrossSlideStyle kStyle{};
    CrossSlideState state_;
    TransformHost* first_;
    TransformHost* second_;
    AnimationController* progress_;
    AnimationController* sizeRun_;
    int fromHeight_ = 0;
};

}  // namespace tessarin
