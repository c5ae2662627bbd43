#include "providers/database/scripts.h"

#include "database/scripts_dao.h"

#include <algorithm>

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
    QFuture<int> write = QtFuture::makeReadyFuture(0);
    if (std::erase_if(next, [id](const Script& s) { return s.id == id; }) == 0) return discardResult(write);
    writeOptimistic<int>(std::move(next), [id, &write] { return write = scriptsDao().remove(id); });
    return discardResult(write);
}

bool Scripts::isExits(const std::string& label) const {
    const auto current = list();
    return std::any_of(current.begin(), current.end(), [&](const Script& s) { return s.label == label; });
}

}  // namespace tessarin
