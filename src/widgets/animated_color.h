#pragma once

#include "widgets/theme.h"

#include <QColor>
#include <QObject>

#include <chrono>
#include <functional>

namespace tessarin {

class AnimationController;
class FrameClock;

// A colour that moves to its target on the frame clock (the 200 ms colour
// changes of surfaces, list items and marks). The target is a function of
// the theme and the owner's state: it is read again on every theme change
// and whenever the owner calls retarget(), so the colour follows the theme
// without the owner being rebuilt. The owner repaints on changed().
class AnimatedColor final : public QObject {
    Q_OBJECT
public:
    using Target = std::function<QColor()>;
    static constexpr std::chrono::milliseconds duration{200};

    AnimatedColor(Target target, QObject* owner, FrameClock* clock = nullptr);

    // The colour to paint now.
    [[nodiscard]] QColor value() const;
    [[nodiscard]] QColor target() const { return to_; }
    [[nodiscard]] bool isAnimating() const;
    // Reads the target again and moves there from the present colour
    // (at once when `animate` is false).
    void retarget(bool animate = true);

signals:
    void changed();

private:
    Target targetOf_;
    AnimationController* controller_;
    QColor from_, to_;
};

}  // namespace tessarin
