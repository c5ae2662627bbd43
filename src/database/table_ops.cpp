/*
 * Builds the SQL for upserts, deletes and list filters, and runs the first two on a Connection.
 * Names go into the text while values travel as bound parameters, so equal column sets give equal
 * text and reuse one cached statement. The column readers at the end turn a NULL in a required
 * column into an error.
 */
#include "database/table_ops.h"

#include <nlohmann/json.hpp>

namespace tessarin {

std::string placeholders(std::size_t n) {
    std::string out;
    out.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) out += i ? ", ?" : "?";
    return out;
}

// For scripts with key id and columns id and label, names becomes "id", "label" and updates
// becomes "label" = excluded."label", where excluded is the row that could not be inserted. The
// key is left out of the update because it already matches.
std::string upsertSql(const char* table, const char* keyColumn, const std::vector<Column>& columns) {
    std::string names;
    std::string updates;
    for (const auto& col : columns) {
        if (!names.empty()) names += ", ";
        names += quoteIdentifier(col.name);
        if (std::string_view(col.name) == keyColumn) continue;
        if (!updates.empty()) updates += ", ";
        updates += quoteIdentifier(col.name) + " = excluded." + quoteIdentifier(col.name);
    }
    // A row that sets only its key still needs an update clause for RETURNING
    // to give the existing row's id.
    if (updates.empty()) updates = quoteIdentifier(keyColumn) + " = excluded." + quoteIdentifier(keyColumn);
    return "INSERT INTO " + quoteIdentifier(table) + " (" + names + ") VALUES (" + placeholders(columns.size()) +
           ") ON CONFLICT (" + quoteIdentifier(keyColumn) + ") DO UPDATE SET " + updates + " RETURNING rowid";
}

std::int64_t upsertColumns(Connection& c, const char* table, const char* keyColumn,
                           const std::vector<Column>& columns) {
    if (columns.empty()) throw DatabaseError(std::string("nothing to write into ") + table);
    Statement& st = c.prepare(upsertSql(table, keyColumn, columns));
    for (std::size_t i = 0; i < columns.size(); ++i) st.bind(static_cast<int>(i + 1), columns[i].value);
    std::int64_t rowId = 0;
    // The id comes from RETURNING because sqlite3_last_insert_rowid keeps its old value when the
    // conflict path updates. run() then steps to the end so that the statement completes.
    if (st.step()) rowId = st.int64(0);
    st.run();
    st.reset();
    return rowId;
}

int deleteWhere(Connection& c, const char* table, const Where& where) {
    c.execute("DELETE FROM " + quoteIdentifier(table) + " WHERE " + where.sql, where.values);
    // Counts only the rows the DELETE itself took, not those removed by cascades, and must be read
    // before another write.
    return c.changes();
}

namespace {
template <typename T>
Where makeIn(const std::string& column, const std::vector<T>& items, bool negate) {
    Where out;
    if (items.empty()) {
        out.sql = negate ? "1" : "0";
        return out;
    }
    // A list of 10000 items still gets one placeholder each; 10001 items switch to a single
    // parameter.
    if (items.size() > kMaxBoundListItems) {
        // SQLite caps the number of bound values (32766), so a long list
        // travels as one JSON array instead.
        nlohmann::json array = nlohmann::json::array();
        for (const auto& item : items) array.push_back(item);
        out.sql = column + (negate ? " NOT IN" : " IN") + " (SELECT value FROM json_each(?))";
        out.values.emplace_back(array.dump());
        return out;
    }
    out.sql = column + (negate ? " NOT IN (" : " IN (") + placeholders(items.size()) + ")";
    out.values.reserve(items.size());
    for (const auto& item : items) out.values.emplace_back(item);
    return out;
}
}  // namespace

std::int64_t requiredInt(const Statement& st, int i) {
    // SQLite reads a NULL as 0, so without this test it would pass for a real zero.
    if (st.isNull(i)) throw DatabaseError("column " + st.columnName(i) + " holds NULL");
    return st.int64(i);
}

std::string requiredText(const Statement& st, int i) {
    if (st.isNull(i)) throw DatabaseError("column " + st.columnName(i) + " holds NULL");
    return st.text(i);
}

bool boolColumn(const Statement& st, int i) { return requiredInt(st, i) != 0; }

std::optional<bool> optBoolColumn(const Statement& st, int i) {
    if (st.isNull(i)) return std::nullopt;
    return st.int64(i) != 0;
}

Where inList(const std::string& column, const std::vector<std::int64_t>& ids, bool negate) {
    return makeIn(column, ids, negate);
}

Where inTextList(const std::string& column, const std::vector<std::string>& keys, bool negate) {
    return makeIn(column, keys, negate);
}

}  // namespace tessarin
