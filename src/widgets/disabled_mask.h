#pragma once

#include <QGraphicsEffect>
#include <QImage>
#include <QWidget>

namespace tessarin {

// Every pixel turned grey with the brightness of its luminance plus 30
// (clamped), its alpha kept.
[[nodiscard]] QImage luminanceMask(const QImage& image);

// Draws its source through luminanceMask.
class LuminanceMaskEffect final : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter* painter) override;
};

// Greys its child while disabled. The child is the same widget either way,
// so it keeps its state; the mask does not block input (see ActivateBox).
class DisabledMask final : public QWidget {
    Q_OBJECT
public:
    DisabledMask(QWidget* child, bool disabled, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* child() const { return child_; }
    [[nodiscard]] bool isMaskOn() const { return disabled_; }
    void setDisabled(bool disabled);

private:
    QWidget* child_;
    bool disabled_ = false;
};

// Lets pointer input reach its child only while active; the child is laid
// out and painted the same either way.
class ActivateBox final : public QWidget {
    Q_OBJECT
public:
    ActivateBox(QWidget* child, bool active, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* child() const { return child_; }
    [[nodiscard]] bool isActive() const { return active_; }
    void setActive(bool active);

private:
    QWidget* child_;
    bool active_ = true;
};

}  // namespace tessarin
