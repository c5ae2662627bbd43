#pragma once

#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace tessarin {

// How a hosted child is drawn. Translation is in units of the child's own
// size. Opacity is clamped to 0..1 when drawn; scale and turns are used as
// given, so back curves may overshoot.
struct ChildTransform {
    double opacity = 1.0;
    double scale = 1.0;
    double turns = 0.0;
    QPointF translation;

    [[nodiscard]] bool isIdentity() const {
        return opacity >= 1.0 && scale == 1.0 && turns == 0.0 && translation.isNull();
    }
    bool operator==(const ChildTransform&) const = default;
};

// Qt cannot scale, turn or fade a live child widget. The host shows the live
// child at rest and, while a transform applies, paints a snapshot of it
// taken when the motion began, with the transform about its centre.
class TransformHost final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the child.
    explicit TransformHost(QWidget* child, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* child() const { return child_; }
    void setChildTransform(const ChildTransform& transform);
    [[nodiscard]] const ChildTransform& childTransform() const { return transform_; }
    // True when the live child is shown.
    [[nodiscard]] bool isLive() const { return live_; }
    // Takes a new snapshot at the next frame of motion (the child changed).
    void refreshSnapshot() { snapshot_ = QPixmap(); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The child's size hint changed: so did the host's.
    bool event(QEvent* event) override;

private:
    void setLive(bool live);
    [[nodiscard]] QPixmap snapshot() const;

    QPointer<QWidget> child_;
    ChildTransform transform_;
    QPixmap snapshot_;
    bool live_ = true;
};

}  // namespace tessarin
