#pragma once

#include "common/animation_controller.h"
#include "widgets/buttons.h"

#include <QAbstractButton>
#include <QObject>
#include <QRectF>

#include <chrono>
#include <optional>

class QPainter;

namespace tessarin {

// Sizes of the selection controls.
struct ToggleMetrics {
    // Switch: the track, the thumb off, on and pressed, the outline of the
    // track while off.
    static constexpr double trackWidth = 52;
    static constexpr double trackHeight = 32;
    static constexpr double thumbOff = 16;
    static constexpr double thumbOn = 24;
    static constexpr double thumbPressed = 28;
    static constexpr double trackOutline = 2;
    // Radio: the ring and its dot.
    static constexpr double radio = 20;
    static constexpr double radioDot = 10;
    static constexpr double radioRing = 2;
    // The round check box.
    static constexpr double checkBox = 18;
    static constexpr double checkBoxOutline = 2;
    // The circle of the state layer around a thumb, a ring or a box.
    static constexpr double stateLayer = 40;
    // The padded tap target and the widget around a switch.
    static constexpr int tapTarget = 48;
    static constexpr int switchWidth = 60;
    static constexpr std::chrono::milliseconds motion{200};
};

// The state a selection control is painted in: its value (animated) and how
// the pointer and focus meet it. Paint-only: rows, dialogs and tiles paint
// it wherever they like; `changed` asks them to repaint.
class ToggleView : public QObject {
    Q_OBJECT
public:
    explicit ToggleView(QObject* parent = nullptr, FrameClock* clock = nullptr);

    [[nodiscard]] bool isChecked() const { return checked_; }
    // The value from 0 (off) to 1 (on) as it is shown now.
    [[nodiscard]] double position() const { return animation_->value(); }
    void setChecked(bool checked, bool animate = true);
    [[nodiscard]] const Interaction& interaction() const { return interaction_; }
    void setInteraction(Interaction interaction);
    [[nodiscard]] bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // The natural size of the control itself (without its state layer).
    [[nodiscard]] virtual QSizeF size() const = 0;
    // Paints centred in `box`; the state layer may reach past the control.
    virtual void paint(QPainter& painter, const QRectF& box) const = 0;

signals:
    void changed();

protected:
    void paintStateLayer(QPainter& painter, QPointF centre, const QColor& content) const;

private:
    AnimationController* animation_;
    bool checked_ = false;
    bool enabled_ = true;
    Interaction interaction_;
};

struct SwitchAccent {
    QColor track;
    QColor thumb;
};

class SwitchView final : public ToggleView {
    Q_OBJECT
public:
    using ToggleView::ToggleView;
    [[nodiscard]] QSizeF size() const override { return {ToggleMetrics::trackWidth, ToggleMetrics::trackHeight}; }
    // 16 off, 24 on, 28 while pressed; in between while it moves.
    [[nodiscard]] double thumbDiameter() const;
    // The thumb's centre inside a track placed at `track`.
    [[nodiscard]] QPointF thumbCentre(const QRectF& track) const;
    void paint(QPainter& painter, const QRectF& box) const override;
    // The on track and the thumb on it in place of the primary role and
    // on-primary, for a feature with an accent of its own (an accent fixed
    // across themes needs a thumb fixed with it); none gives the roles back.
    void setAccent(std::optional<SwitchAccent> accent);

private:
    std::optional<SwitchAccent> accent_;
};

class RadioView final : public ToggleView {
    Q_OBJECT
public:
    using ToggleView::ToggleView;
    [[nodiscard]] QSizeF size() const override { return {ToggleMetrics::radio, ToggleMetrics::radio}; }
    void paint(QPainter& painter, const QRectF& box) const override;
};

// Round: a ring while off, a filled circle with a check mark while on.
class CheckBoxView final : public ToggleView {
    Q_OBJECT
public:
    using ToggleView::ToggleView;
    [[nodiscard]] QSizeF size() const override { return {ToggleMetrics::checkBox, ToggleMetrics::checkBox}; }
    void paint(QPainter& painter, const QRectF& box) const override;
};

// The widget that takes input for a view. A click does not change what it
// shows: it reports the value asked for, and the owner sets the new value
// (the row or dialog around it keeps the state).
class ToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    [[nodiscard]] ToggleView& view() const { return *view_; }
    [[nodiscard]] bool value() const { return view_->isChecked(); }
    void setValue(bool value, bool animate = true) { view_->setChecked(value, animate); }
    [[nodiscard]] QSize sizeHint() const override { return size_; }
    [[nodiscard]] QSize minimumSizeHint() const override { return size_; }
    // The area that takes taps (the control is painted centred in it).
    void setTapTargetSize(QSize size) {
        size_ = size;
        updateGeometry();
    }

signals:
    // The value the user asked for.
    void valueRequested(bool value);

protected:
    ToggleButton(ToggleView* view, QSize size, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The value a click asks for.
    [[nodiscard]] virtual bool requested() const { return !value(); }

private:
    void syncState();
    ToggleView* view_;
    QSize size_;
};

class CommonSwitch final : public ToggleButton {
    Q_OBJECT
public:
    explicit CommonSwitch(bool value = false, QWidget* parent = nullptr);
    [[nodiscard]] SwitchView& switchView() const { return static_cast<SwitchView&>(view()); }
};

// A radio reports true when pressed while off; pressed while on it reports
// false (a toggleable radio), which a group reads as "no value".
class CommonRadio final : public ToggleButton {
    Q_OBJECT
public:
    explicit CommonRadio(bool selected = false, QWidget* parent = nullptr);
};

// The round check box of selectable rows, with the padded tap target.
class CommonCheckBox final : public ToggleButton {
    Q_OBJECT
public:
    explicit CommonCheckBox(bool value = false, QWidget* parent = nullptr);
};

}  // namespace tessarin
