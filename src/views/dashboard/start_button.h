#pragma once

// The dashboard's floating button: play while stopped, pause and the run
// time while started, "Suspended..." while suspended. A press shows at once
// and reaches the state layer 300 ms after the last press, so a quick
// double press cancels out.

#include "common/animation_controller.h"
#include "common/timing.h"

#include <QAbstractButton>

namespace tessarin {

class StateContainer;

class StartButton final : public QAbstractButton {
    Q_OBJECT
public:
    // `debouncer`: the process-wide one when null.
    StartButton(StateContainer& container, QWidget* parent = nullptr, FrameClock* clock = nullptr,
                Debouncer* debouncer = nullptr);
    ~StartButton() override;

    [[nodiscard]] bool isStart() const { return isStart_; }
    // The curved progress: 0 stopped, 1 started (overshooting on the way).
    [[nodiscard]] double progress() const;
    [[nodiscard]] QString label() const;
    // The width kept for the label at the present progress.
    [[nodiscard]] double labelWidth() const;
    void handleSwitchStart();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateController();

    StateContainer& container_;
    Debouncer& debouncer_;
    bool isStart_ = false;
    bool suspended_ = false;
    QString runTime_;
    AnimationController* controller_;
};

}  // namespace tessarin
