#pragma once

// Keyed holders: busy flags per area, update flags per profile or provider,
// search texts per list, and the selections views keep under their own keys.

#include "common/scheduler.h"
#include "enum/enums.h"
#include "providers/container/state_container.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace tessarin {

// A busy flag that stays on for at least a second after start(), so a short
// operation does not make its indicator flicker. Timers run on the services'
// scheduler.
class Loading final : public AutoDisposeNotifierMixin<bool> {
public:
    static constexpr std::int64_t kMinimumOnMs = 1000;

    bool build() override { return false; }
    void start();
    // Off at once when no start is known or a second has passed; otherwise
    // off when the second is over, unless another start came in between.
    void stop();

private:
    Scheduler& scheduler();

    Scheduler* scheduler_ = nullptr;
    std::optional<std::int64_t> startMs_;
    // Which start a stop timer belongs to: two starts may share a millisecond.
    std::uint64_t startNumber_ = 0;
    std::optional<Scheduler::TimerId> pendingStop_;
};

// Keyed by "profile_<id>" or "provider_<name>".
class IsUpdating final : public AutoDisposeNotifierMixin<bool> {
public:
    bool build() override { return false; }
};

// The search text of a list; registered as queryProvider.
class QueryText final : public AutoDisposeNotifierMixin<std::string> {
public:
    std::string build() override { return {}; }
};

// The values selected in a view, keyed by the view's own identifier; one
// family per value type.
template <typename V>
class Items final : public AutoDisposeNotifierMixin<std::set<V>> {
public:
    std::set<V> build() override { return {}; }
};

// The one entry a view has selected, keyed by the view's own identifier; one
// family per value type, compared by the value's own equality.
template <typename V>
class Item final : public AutoDisposeNotifierMixin<std::optional<V>> {
public:
    std::optional<V> build() override { return std::nullopt; }
};

inline constexpr ProviderFamily<Loading, LoadingTag> loadingProvider{"loadingProvider", Lifetime::keepAlive};
inline constexpr ProviderFamily<IsUpdating, std::string> isUpdatingProvider{"isUpdatingProvider",
                                                                            Lifetime::autoDispose};
inline constexpr ProviderFamily<QueryText, QueryTag> queryProvider{"queryProvider", Lifetime::autoDispose};
// A key belongs to one view and so to one value type; using one key with
// two types is refused by the container.
template <typename V>
inline constexpr ProviderFamily<Items<V>, std::string> itemsProvider{"itemsProvider", Lifetime::autoDispose};
template <typename V>
inline constexpr ProviderFamily<Item<V>, std::string> itemProvider{"itemProvider", Lifetime::autoDispose};

}  // namespace tessarin
