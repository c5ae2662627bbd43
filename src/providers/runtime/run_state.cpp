/*
 * Edits a copy of the traffic list and publishes it through setState, not in place.
 */
#include "providers/runtime/run_state.h"

namespace tessarin {

void Traffics::addTraffic(const Traffic& traffic) {
    auto next = state().copyWith();
    next.add(traffic);
    setState(std::move(next));
}

void Traffics::clear() {
    auto next = state().copyWith();
    next.clear();
    setState(std::move(next));
}

}  // namespace tessarin
