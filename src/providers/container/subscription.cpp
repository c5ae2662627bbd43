/*
 * Ties a listener's registration to a movable handle that refers to its element weakly, so the
 * handle never keeps the element alive.
 */
#include "providers/container/subscription.h"

#include "providers/container/element.h"

#include <utility>

namespace tessarin {

Subscription::Subscription(std::weak_ptr<detail::ElementBase> element, detail::ListenerId id)
    : element_(std::move(element)), id_(id) {}

Subscription::~Subscription() {
    close();
}

// Zero means no listener, so the moved-from handle's destructor removes nothing.
Subscription::Subscription(Subscription&& other) noexcept
    : element_(std::move(other.element_)), id_(std::exchange(other.id_, 0)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        close();
        element_ = std::move(other.element_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void Subscription::close() {
    auto element = element_.lock();
    // Cleared before removeListener, so a nested close on this handle finds no element.
    element_.reset();
    if (element && id_ != 0) element->removeListener(id_);
    id_ = 0;
}

bool Subscription::isActive() const {
    auto element = element_.lock();
    return element && !element->isDisposed() && id_ != 0;
}

}  // namespace tessarin
