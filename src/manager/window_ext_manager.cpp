/*
 * Keeps a list of window listeners and calls one method on each when a named event comes in.
 */
#include "manager/window_ext_manager.h"

#include "common/print.h"

#include <algorithm>
#include <stdexcept>

namespace tessarin {

WindowExtManager& WindowExtManager::instance() {
    static WindowExtManager manager;
    return manager;
}

// The pointer is not owned, so a listener must be removed before it is destroyed; one added twice
// is called twice.
void WindowExtManager::addListener(WindowExtListener* listener) {
    listeners_.push_back(listener);
}

void WindowExtManager::removeListener(WindowExtListener* listener) {
    std::erase(listeners_, listener);
}

void WindowExtManager::setWindowCornerPreference(bool round) {
    round_ = round;
    CommonPrint::log(std::string("window corners: ") + (round ? "round" : "square"), LogLevel::debug);
}

void WindowExtManager::dispatch(const QString& method) {
    void (WindowExtListener::*call)() = nullptr;
    if (method == QLatin1String("taskbarCreated")) call = &WindowExtListener::onTaskbarCreated;
    if (method == QLatin1String("shouldTerminate")) call = &WindowExtListener::onShouldTerminate;
    if (!call) return;
    const auto snapshot = listeners_;
    for (auto* listener : snapshot) {
        // Compared before each call: if the first of three listeners removes itself, the second is
        // not called and this throws.
        if (listeners_ != snapshot) throw std::logic_error("window channel listeners changed during a call");
        (listener->*call)();
    }
}

}  // namespace tessarin
