/*
 * Passes the shell's reads and writes of the page label and the back block straight to the holders
 * in the container, and back-or-exit to the system action. Nothing is cached here, so a read gives
 * what the container holds at that moment.
 */
#include "app/app_home_state.h"

#include "models/accel_navigation.h"
#include "providers/actions/system_action.h"
#include "providers/container/state_container.h"
#include "providers/runtime/view_holders.h"

namespace tessarin {

AppHomeState::AppHomeState(StateContainer& container, std::function<SystemAction*()> actions)
    : LocalHomeState(AccelNavigation::getItems()), container_(container), actions_(std::move(actions)) {
    // The signal follows the container and not the setter below, so a label written elsewhere is
    // announced too.
    container_.listen(this, currentPageLabelProvider,
                      [this](const std::optional<PageLabel>&, PageLabel) { emit currentPageLabelChanged(); });
}

PageLabel AppHomeState::currentPageLabel() const { return container_.read(currentPageLabelProvider); }

void AppHomeState::setCurrentPageLabel(PageLabel label) { container_.holder(currentPageLabelProvider).setState(label); }

void AppHomeState::backBlock() { container_.holder(backBlockProvider).backBlock(); }

void AppHomeState::unBackBlock() { container_.holder(backBlockProvider).unBackBlock(); }

bool AppHomeState::isBackBlocked() const { return container_.read(backBlockProvider); }

QFuture<void> AppHomeState::handleBackOrExit() {
    // Looked up per call; without an action the finished future lets the caller go on.
    SystemAction* actions = actions_ ? actions_() : nullptr;
    return actions ? actions->handleBackOrExit() : QtFuture::makeReadyFuture();
}

}  // namespace tessarin
