#pragma once

#include "common/animation_controller.h"
#include "widgets/theme.h"
#include "widgets/transform_host.h"

#include <QWidget>

#include <functional>

namespace tessarin {

enum class ExternalDismissibleEffect { normal, resize };

struct DismissibleStyle {
    std::chrono::milliseconds duration = DurationTokens::dismiss;
    // normal: slide out over the whole run, collapse over 0.3..1.
    double normalCollapseBegin = 0.3;
    // resize: fade over 0..0.6, collapse over 0.2..1.
    double resizeFadeEnd = 0.6;
    double resizeCollapseBegin = 0.2;
};

// A list row that plays its removal when its owner sets `dismiss`, then
// reports the end through `onDismiss`.
//
// Owners commit the deletion itself when they set `dismiss`, not in
// `onDismiss`: the row may be rebuilt or destroyed during the 400 ms (a list
// refresh), and then `onDismiss` never runs. `onDismiss` only reports that
// the animation ended on a row that still exists; it never runs after the
// row is gone, and it may delete the row.
class ExternalDismissible final : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the child. The effect is fixed here.
    ExternalDismissible(QWidget* child, ExternalDismissibleEffect effect, QWidget* parent = nullptr,
                        FrameClock* clock = nullptr);

    void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }
    // Becoming true starts the removal once; becoming false does nothing.
    void setDismiss(bool dismiss);
    [[nodiscard]] bool isDismissing() const { return dismissing_; }
    [[nodiscard]] double progress() const { return controller_->value(); }
    // Share of the child's height still shown.
    [[nodiscard]] double heightFactor() const;
    [[nodiscard]] const TransformHost* host() const { return host_; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void applyFrame();
    void finished();

    static constexpr DismissibleStyle kStyle{};
    ExternalDismissibleEffect effect_;
    TransformHost* host_;
    AnimationController* controller_;
    std::function<void()> onDismiss_;
    bool dismiss_ = false;
    bool dismissing_ = false;
};

}  // namespace tessarin
