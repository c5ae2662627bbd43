#pragma once

// The override scripts as state, and one script by id.

#include "models/app_records.h"
#include "providers/database/database_list.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

class Scripts final : public DatabaseList<Script> {
public:
    AsyncValue<std::vector<Script>> build() override;

    // Replaces the script with its id in place, or appends it. The caller
    // writes the script's file.
    void put(const Script& script);
    // Nothing happens when no script has the id. The future ends with the
    // database write, failed when it failed (the list is read back then).
    QFuture<void> del(std::int64_t id);
    [[nodiscard]] bool isExits(const std::string& label) const;
};

inline constexpr Provider<Scripts> scriptsProvider{"scriptsProvider", Lifetime::autoDispose};

// The script with the key's id once the list has loaded; absent for an
// absent key or an id no script has.
inline constexpr DerivedFamily<AsyncValue<std::optional<Script>>, std::optional<std::int64_t>> scriptProvider{
    "scriptProvider", Lifetime::autoDispose,
    [](Ref& ref, const std::optional<std::int64_t>& id) -> AsyncValue<std::optional<Script>> {
        using Value = AsyncValue<std::optional<Script>>;
        if (!id) return Value::data(std::nullopt);
        const auto scripts = ref.watch(scriptsProvider);
        if (scripts.hasError()) return Value::error(scripts.error(), scripts.trace());
        if (!scripts.hasData()) return Value::loading();
        return Value::data(ScriptsExt::get(*scripts.value(), id));
    }};

}  // namespace tessarin
