#pragma once

#include "common/animation_controller.h"
#include "common/curves.h"
#include "widgets/theme.h"
#include "widgets/transform_host.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace tessarin {

enum class SwitchTransition { fade, fadeScale, fadeRotationScale, fadeThrough };

struct SwitcherStyle {
    std::chrono::milliseconds duration = DurationTokens::switcher;
    Curve inCurve;
    Curve outCurve;

    static constexpr SwitcherStyle of(SwitchTransition transition) {
        switch (transition) {
        case SwitchTransition::fade: return {DurationTokens::switcher, Curves::easeOut, Curves::easeIn};
        case SwitchTransition::fadeScale: return {DurationTokens::switcher, Curves::easeInBack, Curves::easeOutBack};
        case SwitchTransition::fadeRotationScale:
            return {DurationTokens::switcher, Curves::easeOutBack, Curves::easeInBack};
        case SwitchTransition::fadeThrough: return {DurationTokens::switcher, Curves::linear, Curves::linear};
        }
        return {};
    }
};

// The transform of a child at transition value v (the curve already applied;
// for fade-through the raw progress), entering or leaving.
[[nodiscard]] ChildTransform switchTransform(SwitchTransition transition, double v, bool leaving);

// Replaces its child with an animation whenever a child with another key
// arrives; an equal key updates in place. Leaving children fade out under
// the current one, in the order they started leaving.
class AnimatedSwitcher : public QWidget {
    Q_OBJECT
public:
    AnimatedSwitcher(SwitchTransition transition, Qt::Alignment alignment, QWidget* parent = nullptr,
                     FrameClock* clock = nullptr);

    // Takes ownership. A child with the current key replaces the current
    // one at once (and the old widget is deleted when it differs).
    void setChild(QWidget* child, const QString& key);
    [[nodiscard]] QWidget* currentChild() const;
    [[nodiscard]] QString currentKey() const;

    struct Shown {
        QString key;
        bool leaving;
        double progress;
        ChildTransform transform;
    };
    // Bottom to top.
    [[nodiscard]] std::vector<Shown> shown() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A child whose size hint changed is placed again.
    bool event(QEvent* event) override;

private:
    struct Entry {
        QString key;
        TransformHost* host;
        AnimationController* progress;
        bool leaving;
    };
    void apply(Entry& entry);
    void place(Entry& entry);
    void removeFinished();

    SwitchTransition transition_;
    SwitcherStyle style_;
    Qt::Alignment alignment_;
    FrameClock* clock_;
    std::vector<Entry> entries_;  // bottom to top
};

class FadeBox final : public AnimatedSwitcher {
public:
    explicit FadeBox(QWidget* parent = nullptr, FrameClock* clock = nullptr)
        : AnimatedSwitcher(SwitchTransition::fade, Qt::AlignCenter, parent, clock) {}
};

class FadeScaleBox final : public AnimatedSwitcher {
public:
    explicit FadeScaleBox(Qt::Alignment alignment = Qt::AlignCenter, QWidget* parent = nullptr,
                          FrameClock* clock = nullptr)
        : AnimatedSwitcher(SwitchTransition::fadeScale, alignment, parent, clock) {}
};

class FadeRotationScaleBox final : public AnimatedSwitcher {
public:
    explicit FadeRotationScaleBox(Qt::Alignment alignment = Qt::AlignCenter, QWidget* parent = nullptr,
                                  FrameClock* clock = nullptr)
        : AnimatedSwitcher(SwitchTransition::fadeRotationScale, alignment, parent, clock) {}
};

class FadeThroughBox final : public AnimatedSwitcher {
public:
    explicit FadeThroughBox(Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, QWidget* parent = nullptr,
                            FrameClock* clock = nullptr)
        : AnimatedSwitcher(SwitchTransition::fadeThrough, alignment, parent, clock) {}
};

// Animates only the first appearance of its child: 300 ms along ease-in-out,
// opacity reaching 1 at 30 % of the progress, scale 0.7 to 1 decelerating.
class FadeScaleEnterBox final : public QWidget {
    Q_OBJECT
public:
    explicit FadeScaleEnterBox(QWidget* child, QWidget* parent = nullptr, FrameClock* clock = nullptr);
    [[nodiscard]] static ChildTransform enterTransform(double progress);
    [[nodiscard]] const TransformHost* host() const { return host_; }
    [[nodiscard]] QSize sizeHint() const override { return host_->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { host_->setGeometry(rect()); }

private:
    TransformHost* host_;
    AnimationController* run_;
};

}  // namespace tessarin
