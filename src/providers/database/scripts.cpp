/*
 * Holds the script list and changes it ahead of the database. put() and del() edit a copy and hand
 * it to writeOptimistic with the store call; del() also returns a future for the outcome.
 */
#include "providers/database/scripts.h"

#include "database/scripts_dao.h"


#include <algorithm>
#include <memory>

namespace tessarin {

namespace {
ScriptsDao& scriptsDao() {
    return database().scriptsDao();
}
}  // namespace

AsyncValue<std::vector<Script>> Scripts::build() {
    feed(scriptsDao().query());
    return {};
}

void Scripts::put(const Script& script) {
    auto next = list();
    auto same = std::find_if(next.begin(), next.end(), [&](const Script& s) { return s.id == script.id; });
    if (same != next.end()) *same = script;
    else next.push_back(script);
    writeOptimistic<std::int64_t>(std::move(next), [script] { return scriptsDao().put(script); });
}

QFuture<void> Scripts::del(std::int64_t id) {
    auto next = list();
    // An unknown id returns a finished future, and no write is started.
    if (std::erase_if(next, [id](const Script& s) { return s.id == id; }) == 0) return QtFuture::makeReadyFuture();
    return startTellingOutcome<int>([&](const auto& start) { writeOptimistic<int>(std::move(next), start); },
                                    [id] { return scriptsDao().remove(id); });
}

// Compares labels exactly, case included, and looks at every script, so a script being edited
// finds its own label.
bool Scripts::isExits(const std::string& label) const {
    const auto current = list();
    return std::any_of(current.begin(), current.end(), [&](const Script& s) { return s.label == label; });
}

}  // namespace tessarin
