#pragma once

#include "common/animation_controller.h"
#include "widgets/item_list_layout.h"

#include <QLayout>
#include <QList>
#include <QWidget>

namespace tessarin {

// A fixed horizontal gap between top-bar actions.
class ActionGap final : public QWidget {
    Q_OBJECT
public:
    explicit ActionGap(int width, QWidget* parent = nullptr);
};

// The spacing rule of a row of top-bar actions: a 4-wide gap between
// neighbours and an 8-wide gap after the last (alone for an empty row).
[[nodiscard]] QList<QWidget*> genActions(const QList<QWidget*>& actions);

// An indeterminate linear progress line: two bars sweeping across the track
// in the primary colour, on the frame clock.
class IndeterminateProgressLine final : public QWidget {
    Q_OBJECT
public:
    explicit IndeterminateProgressLine(QWidget* parent = nullptr, FrameClock* clock = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    // The sweep's phase, 0..1.
    [[nodiscard]] double phase() const { return sweep_->value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AnimationController* sweep_;
};

// Lays its items out left to right and wraps them onto new lines; each
// line leans to the layout's horizontal alignment (left by default).
class WrapLayout final : public ItemListLayout {
public:
    WrapLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);

    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    int hSpacing_;
    int vSpacing_;
};

}  // namespace tessarin
