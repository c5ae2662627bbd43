#pragma once

// The inputs of one configuration generation for a profile id: the
// profile's facts and DNS settings watched, its override lists read once
// from the database when the value is built. Asynchronous: loading until
// the reads are in, then data, or the read's error.

#include "models/view_state.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <optional>

namespace tessarin {

class SetupStateHolder final : public Notifier<AsyncValue<SetupState>> {
public:
    AsyncValue<SetupState> build() override;
};

// Registered as setupStateProvider; readers await it (awaitData).
inline constexpr ProviderFamily<SetupStateHolder, std::optional<std::int64_t>> setupStateProvider{
    "setupStateProvider", Lifetime::autoDispose};

}  // namespace tessarin
