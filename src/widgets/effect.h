#pragma once

#include "common/animation_controller.h"
#include "widgets/theme.h"
#include "widgets/transform_host.h"

#include <QWidget>

namespace tessarin {

struct ExpandIconStyle {
    std::chrono::milliseconds duration = DurationTokens::expandIcon;
    int size = 24;
};

// The chevron of an expandable header: points down collapsed and turns half
// a turn to point up when expanded.
class CommonExpandIcon final : public QWidget {
    Q_OBJECT
public:
    explicit CommonExpandIcon(bool expanded, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    void setExpanded(bool expanded);
    [[nodiscard]] bool isExpanded() const { return expanded_; }
    // Turns of the chevron now (0 down, 0.5 up).
    [[nodiscard]] double turns() const;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr ExpandIconStyle kStyle{};
    bool expanded_;
    AnimationController* controller_;
};

struct ProxyDecoratorStyle {
    double lift = 0.02;  // the dragged copy grows by 2 %
};

// The dragged copy of a re-orderable list's row: scaled about its centre by
// 1 + 0.02 * ease-in-out(t) as the list's drag animation t rises, and marked
// with the ProxyDecoratorProvider scope. Takes ownership of the child.
TransformHost* commonProxyDecorator(QWidget* child, AnimationController* animation, QWidget* parent = nullptr);

}  // namespace tessarin
