#pragma once

// The shell's state in the running application: the page label, the back
// block and back-or-exit are the run's state, so every writer of the label
// (a destination tap, the service controller, the profile actions) moves
// the same page and the highlight follows it; items and width stay here.

#include "pages/home_state_port.h"

#include <functional>

namespace tessarin {

class StateContainer;
class SystemAction;

class AppHomeState final : public LocalHomeState {
    Q_OBJECT
public:
    // `actions` gives none until the system actions exist.
    AppHomeState(StateContainer& container, std::function<SystemAction*()> actions);

    [[nodiscard]] PageLabel currentPageLabel() const override;
    void setCurrentPageLabel(PageLabel label) override;
    void backBlock() override;
    void unBackBlock() override;
    [[nodiscard]] bool isBackBlocked() const override;
    QFuture<void> handleBackOrExit() override;

private:
    StateContainer& container_;
    std::function<SystemAction*()> actions_;
};

}  // namespace tessarin
