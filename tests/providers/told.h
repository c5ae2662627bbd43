#pragma once

#include "providers/container/state_container.h"
#include "providers/container/subscription.h"

namespace tessarin::test {

// Counts what a listener of an entry is told, for the life of the test.
class Told {
public:
    template <typename E>
    Told(StateContainer& container, const E& entry)
        : subscription_(container.listen(entry, [this](const auto&, const auto&) { ++count; })) {}
    int count = 0;

private:
    Subscription subscription_;
};

}  // namespace tessarin::test
