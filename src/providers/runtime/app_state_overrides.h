#pragma once

// The runtime holders seeded from the start-up record.

#include "models/view_state.h"
#include "providers/container/entries.h"

#include <vector>

namespace tessarin {

// One override per seeded holder, each giving its field of `state`, in the
// order start-up puts them first in the root container. `loading` seeds
// nothing.
[[nodiscard]] std::vector<Override> buildAppStateOverrides(const AppState& state);

}  // namespace tessarin
