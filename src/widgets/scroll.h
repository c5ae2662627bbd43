#pragma once

#include "common/animation_controller.h"
#include "widgets/theme.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;
class QScrollBar;

namespace tessarin {

struct ScrollBarStyle {
    int thickness = 6;
    double radius = 6;
};

struct ScrollBehaviorOptions {
    // Mouse drag-scrolling: off for lists with selectable text or drag re-ordering,
    // where a press-and-drag means something else.
    bool dragWithMouse = true;
    // The view draws its own bar.
    bool hideBar = false;
    // Thumb and track always shown (otherwise the thumb shows while hovered).
    bool thumbAlwaysVisible = false;
    bool trackAlwaysVisible = false;
    // No overscroll: a list standing past its end after its content shrank
    // stands at the end at once.
    bool clamping = true;
};

// How the application's lists scroll: dragged with any pointer, with a thin
// interactive bar on vertical lists and none on horizontal ones.
struct ScrollBehavior {
    static void apply(QAbstractScrollArea* area, Qt::Orientation orientation, const ScrollBehaviorOptions& options = {});
};

// Keeps a live list at its end while entries arrive, until the user scrolls.
class ScrollToEndBox final : public QObject {
    Q_OBJECT
public:
    ScrollToEndBox(QAbstractScrollArea* area, std::function<void()> onCancel, FrameClock* clock = nullptr);

    // The owner's new state: follow or not, and whether the entries differ
    // element by element from the previous ones.
    void update(bool follow, bool entriesChanged);
    [[nodiscard]] bool isScrolling() const { return run_->isAnimating(); }

private:
    void tryToEnd();
    void userScrolled();

    QPointer<QAbstractScrollArea> area_;
    std::function<void()> onCancel_;
    AnimationController* run_;
    bool follow_ = false;
    bool fastToEnd_ = false;
    bool moving_ = false;  // our own scrolling, not the user's
    int from_ = 0;
};

}  // namespace tessarin
