#pragma once

#include "common/animation_controller.h"
#include "common/curves.h"
#include "common/scheduler.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessarin {

struct TabBarStyle {
    double minHeight = 28;
    double labelPadding = 20;           // 10 on each side
    double separatorWidth = 1;
    double thumbWidening = 1;           // beyond its segment on the left and right
    double thumbRadius = 8;
    double clipRadius = 9;
    double thumbOutlineGrowth = 0.5;
    int thumbOutlineAlpha = 0x0A;
    double pressedScale = 0.95;
    double pressedLabelOpacity = 0.2;
    std::chrono::milliseconds labelFade{470};
    std::chrono::milliseconds labelWeightChange{200};
    double labelSize = 13;
    int labelWeight = 500;
    int highlightedLabelWeight = 600;
    double tooFarSquared = 2500;        // 50 units outside the control
    std::chrono::milliseconds holdToDrag{500};
};

// A value that moves to each new target from where it is, over a duration
// along a curve, or along the shared spring.
class Tween final {
public:
    Tween(double value, std::chrono::milliseconds duration, Curve curve, QObject* owner, FrameClock* clock);
    [[nodiscard]] double value() const;
    [[nodiscard]] double target() const { return to_; }
    void animateTo(double target);
    void springTo(double target);
    [[nodiscard]] AnimationController* controller() const { return controller_; }

private:
    double from_, to_;
    Curve curve_;
    AnimationController* controller_;
};

// Segment width for n segments in the width bounds, from the widest label.
[[nodiscard]] double tabSegmentWidth(double minWidth, double maxWidth, int count, double widestLabel);

// The sliding segmented control: equal segments with one rounded thumb under
// the selected value. It owns no value: choices are reported through
// onChanged and the thumb settles when the owner sets the new value.
class CommonTabBar final : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString value;
        QString label;
    };

    CommonTabBar(std::vector<Segment> segments, std::optional<QString> value, QColor thumbColor,
                 QWidget* parent = nullptr, FrameClock* clock = nullptr, Scheduler* scheduler = nullptr);
    ~CommonTabBar() override;

    void setOnChanged(std::function<void(const QString&)> onChanged) { onChanged_ = std::move(onChanged); }
    // The owner's rebuild with its current value.
    void setValue(std::optional<QString> value);
    void setThumbColor(const QColor& color);
    // Colours read at every paint, so a palette that follows the brightness
    // needs no rebuild; an unset one keeps the thumb colour given and the
    // palette's text colour. `selectedLabel` inks the highlighted segment.
    struct Colors {
        std::function<QColor()> thumb;
        std::function<QColor()> label;
        std::function<QColor()> selectedLabel;
    };
    void setColors(Colors colors);
    [[nodiscard]] const std::optional<QString>& value() const { return value_; }

    // State, for the owner's tests and accessibility.
    [[nodiscard]] const std::optional<QString>& highlighted() const { return highlighted_; }
    [[nodiscard]] const std::optional<QString>& pressed() const { return pressed_; }
    [[nodiscard]] bool isThumbDragging() const { return startedOnSelected_ == true; }
    [[nodiscard]] double thumbScale() const { return thumbScale_.value(); }
    [[nodiscard]] double labelOpacity(const QString& value) const;
    [[nodiscard]] int labelWeight(const QString& value) const;
    [[nodiscard]] double segmentWidth() const;
    [[nodiscard]] int segmentCount() const { return static_cast<int>(segments_.size()); }
    [[nodiscard]] QString segmentValue(int index) const { return segments_.at(index).value; }
    [[nodiscard]] QString segmentLabel(int index) const { return segments_.at(index).label; }
    // The segment's rectangle, by value.
    [[nodiscard]] QRectF segmentRect(const QString& value) const;
    // The thumb as drawn now (scaled), or none; advances the move the way a paint does.
    [[nodiscard]] std::optional<QRectF> thumbRectNow();
    // Reports the segment's value, as a screen reader's press does.
    void activateSegment(int index);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct SegmentState;
    enum class Gesture { none, undecided, dragging };

    // Gestures.
    void pointerDown(QPointF position);
    void pointerMove(QPointF position);
    void pointerUp(QPointF position);
    void pointerCancel();
    void acceptDrag();
    void onDragDown(QPointF position);
    void onDragUpdate(QPointF position);
    void onDragEnd();
    void onDragCancel();
    void onTapUp(QPointF position);
    void moveHighlight(const QString& value);
    void setPressed(std::optional<QString> value);
    void playThumbScale(bool shrink);
    void report(const QString& value);

    // Layout and painting.
    [[nodiscard]] double widestLabel() const;
    [[nodiscard]] int childIndexOf(int segmentIndex) const;  // after right-to-left reversal
    [[nodiscard]] QRectF childSegmentRect(int childIndex) const;
    [[nodiscard]] std::optional<int> highlightedChildIndex() const;
    [[nodiscard]] QString segmentForX(double x) const;
    [[nodiscard]] bool draggedTooFar(QPointF position) const;
    [[nodiscard]] int indexOf(const QString& value) const;
    void updateSegments();

    static constexpr TabBarStyle kStyle{};
    Colors colors_;
    std::vector<Segment> segments_;
    std::optional<QString> value_;
    QColor thumbColor_;
    std::function<void(const QString&)> onChanged_;
    FrameClock* clock_;
    Scheduler* scheduler_;

    std::optional<QString> highlighted_;
    std::optional<QString> pressed_;
    std::optional<bool> startedOnSelected_;
    AnimationController* thumbController_;
    Tween thumbScale_;
    struct RectTween {
        QRectF from, to;
        double base = 0;  // controller value that maps to the start
    };
    std::optional<RectTween> thumbTween_;
    std::optional<QRectF> currentThumbRect_;
    std::vector<std::unique_ptr<SegmentState>> segmentStates_;
    double widestLabel_ = 0;

    Gesture gesture_ = Gesture::none;
    std::optional<int> touchId_;  // the one touch point followed
    QPointF downPosition_;
    Scheduler::TimerId holdTimer_ = 0;
};

}  // namespace tessarin
