/*
 * Reads and writes the scripts table, whose times are held as epoch seconds. A read steps a cached
 * statement and turns each row into a RawScript and then a Script; the lambdas capture no DAO
 * pointer, only the id where one is needed. A write goes the other way, from Script to
 * ScriptsCompanion and on to the generic upsert and delete helpers.
 */
#include "database/scripts_dao.h"

namespace tessarin {

// Columns are taken by position, so a SELECT that feeds this must list id, label and
// last_update_time in that order; a NULL in any of them throws.
RawScript RawScript::read(const Statement& st) {
    RawScript row;
    row.id = requiredInt(st, 0);
    row.label = requiredText(st, 1);
    row.lastUpdateTime = fromEpochSeconds(requiredInt(st, 2));
    return row;
}

Script RawScript::toScript() const {
    Script s;
    s.id = id;
    s.label = label;
    s.lastUpdateTime = lastUpdateTime;
    return s;
}

std::vector<Column> ScriptsCompanion::columns() const {
    std::vector<Column> out;
    addColumn(out, "id", id);
    addColumn(out, "label", label);
    addColumn(out, "last_update_time", lastUpdateTime);
    return out;
}

ScriptsCompanion toCompanion(const Script& script) {
    ScriptsCompanion c;
    c.id = script.id;
    c.label = script.label;
    c.lastUpdateTime = toEpochSeconds(script.lastUpdateTime);
    return c;
}

Query<std::vector<Script>> ScriptsDao::query() const {
    return {Table::scripts, [](Connection& c) {
                Statement& st = c.prepare("SELECT id, label, last_update_time FROM scripts");
                std::vector<Script> out;
                while (st.step()) out.push_back(RawScript::read(st).toScript());
                st.reset();
                return out;
            }};
}

Query<std::optional<Script>> ScriptsDao::get(std::int64_t id) const {
    return {Table::scripts, [id](Connection& c) {
                Statement& st = c.prepare("SELECT id, label, last_update_time FROM scripts WHERE id = ?");
                st.bind(1, id);
                std::optional<Script> out;
                if (st.step()) out = RawScript::read(st).toScript();
                st.reset();
                return out;
            }};
}

void ScriptsDao::setAllWithBatch(Batch& batch, std::vector<Script> scripts) const {
    std::vector<ScriptsCompanion> rows;
    std::vector<std::int64_t> ids;
    for (const auto& s : scripts) {
        rows.push_back(toCompanion(s));
        ids.push_back(s.id);
    }
    // The true negates the list: scripts 3 and 5 give "id NOT IN (?, ?)". An empty vector gives
    // the filter "1", which empties the table.
    setAllRows(batch, std::move(rows), inList("id", ids, true));
}

QFuture<std::int64_t> ScriptsDao::put(const Script& script) { return putRow(db_, toCompanion(script)); }

QFuture<int> ScriptsDao::remove(std::int64_t id) { return removeRows<ScriptsCompanion>(db_, Where{"id = ?", {id}}); }

}  // namespace tessarin
