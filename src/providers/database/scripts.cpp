#include "providers/database/scripts.h"

#include "database/scripts_dao.h"

#include <QPromise>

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
    if (std::erase_if(next, [id](const Script& s) { return s.id == id; }) == 0) return QtFuture::makeReadyFuture();
    // A future takes one continuation, which the holder's own follow-up
    // needs: the caller hears the outcome through a promise on the way.
    auto outcome = std::make_shared<QPromise<void>>();
    outcome->start();
    writeOptimistic<int>(std::move(next), [id, outcome] {
        return scriptsDao().remove(id).then([outcome](QFuture<int> done) {
            try {
                const int removed = done.result();
                outcome->finish();
                return removed;
            } catch (...) {
                outcome->setException(std::current_exception());
                outcome->finish();
                throw;
            }
        });
    });
    return outcome->future();
}

bool Scripts::isExits(const std::string& label) const {
    const auto current = list();
    return std::any_of(current.begin(), current.end(), [&](const Script& s) { return s.label == label; });
}

}  // namespace tessarin
