#pragma once

// Work on the settings store and the application's files: the debounced
// save of the settings document, clearing all data and pruning orphaned
// profile, provider and script files.

#include "providers/container/state_container.h"

#include <QFuture>

#include <variant>

namespace tessarin {

class StoreAction final : public Notifier<std::monostate> {
public:
    std::monostate build() override { return {}; }

    // Saves the settings document 600 ms after the last call, as it is then.
    void savePreferencesDebounce();
    // Writes a save that is still pending now (the exit calls it, so the
    // last changes are not lost); nothing pending: nothing written.
    QFuture<void> flushPendingSave();

    // Clears the store and the stored login, closes and deletes the
    // database, has the core delete every entry of the profiles folder,
    // clears the store again and starts the exit. Every step is tried, a
    // failing one is logged, and the exit always follows.
    QFuture<void> handleClear();

    // Has the core delete the files no profile or script owns any more;
    // fails with the core's message when a deletion fails.
    QFuture<void> shakingStore();

private:
    QFuture<void> saveNow();
};

inline constexpr Provider<StoreAction> storeActionProvider{"storeActionProvider", Lifetime::keepAlive};

}  // namespace tessarin
