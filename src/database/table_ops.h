#pragma once

// Operations every table offers, driven by its write record ("companion").
// A companion declares its table and key and lists the columns it sets:
//
//   static constexpr const char* tableName = "scripts";
//   static constexpr const char* keyColumn = "id";
//   static constexpr Table table = Table::scripts;
//   std::vector<Column> columns() const;   // only the present ones
//
// A column that is not present is neither inserted nor updated.

#include "database/database.h"
#include "database/sql.h"
#include "enum/enum_support.h"

#include <QFuture>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessarin {

struct Column {
    // Built straight from the alternative: moving a whole variant here trips a
    // false maybe-uninitialized warning in GCC 12.
    template <typename V>
    Column(const char* n, V&& v) : name(n), value(std::forward<V>(v)) {}
    const char* name;
    SqlValue value;
};

// A row filter: SQL after WHERE with its bound values.
struct Where {
    std::string sql;
    std::vector<SqlValue> values;
};

// Column values in their SQL form.
inline std::nullptr_t sqlValue(std::nullptr_t) { return nullptr; }
inline std::int64_t sqlValue(std::int64_t v) { return v; }
inline std::int64_t sqlValue(int v) { return v; }
inline std::int64_t sqlValue(bool v) { return v ? 1 : 0; }
inline const std::string& sqlValue(const std::string& v) { return v; }
inline std::string sqlValue(const char* v) { return v; }
template <DeclaredEnum E>
std::string sqlValue(E value) {
    return std::string(enumName(value));
}
template <typename T>
SqlValue sqlValue(const std::optional<T>& v) {
    if (v) return SqlValue(sqlValue(*v));
    return SqlValue(nullptr);
}

// Appends a present companion column: absent -> nothing, present -> its value.
template <typename T>
void addColumn(std::vector<Column>& out, const char* name, const std::optional<T>& value) {
    if (value) out.emplace_back(name, sqlValue(*value));
}

// "?, ?, ?" for n values, and the values of a list bound one per element.
std::string placeholders(std::size_t n);

// "INSERT INTO t (cols) VALUES (...) ON CONFLICT (key) DO UPDATE SET ... RETURNING rowid".
std::string upsertSql(const char* table, const char* keyColumn, const std::vector<Column>& columns);

// Inserts the row, or updates the row with the same key from every column the
// companion sets; returns the row's own row id (never a stale one).
std::int64_t upsertColumns(Connection& c, const char* table, const char* keyColumn,
                           const std::vector<Column>& columns);

template <typename C>
std::int64_t upsertRow(Connection& c, const C& row) {
    return upsertColumns(c, C::tableName, C::keyColumn, row.columns());
}

// Deletes the rows the filter selects; returns how many went.
int deleteWhere(Connection& c, const char* table, const Where& where);

// Table operation put: one row, in its own transaction.
template <typename C>
QFuture<std::int64_t> putRow(Database& db, C row) {
    return db.write(C::table, [row = std::move(row)](Connection& c) { return upsertRow(c, row); });
}

// Table operation setAll: adds to the batch an upsert of every row and a
// delete of the rows the filter selects, the delete first when preDelete.
template <typename C>
void setAllRows(Batch& batch, std::vector<C> rows, Where where, bool preDelete = false) {
    auto remove = [where = std::move(where)](Connection& c) { deleteWhere(c, C::tableName, where); };
    if (preDelete) batch.add(C::table, remove);
    batch.add(C::table, [rows = std::move(rows)](Connection& c) {
        for (const auto& row : rows) upsertRow(c, row);
    });
    if (!preDelete) batch.add(C::table, remove);
}

// Table operation remove.
template <typename C>
QFuture<int> removeRows(Database& db, Where where) {
    return db.write(C::table, [where = std::move(where)](Connection& c) { return deleteWhere(c, C::tableName, where); });
}

// Table operation count: the number of rows, read once or watched.
template <typename C>
Query<std::optional<std::int64_t>> countRows() {
    return {C::table, [](Connection& c) -> std::optional<std::int64_t> {
                auto v = c.scalar(std::string("SELECT COUNT(*) FROM ") + quoteIdentifier(C::tableName));
                if (!v || !std::holds_alternative<std::int64_t>(*v)) return std::nullopt;
                return std::get<std::int64_t>(*v);
            }};
}

// "col IN (?, ?, ...)" with one value per item; "0" (false) for an empty list
// ("1" when negated). Lists longer than kMaxBoundListItems bind one JSON array.
inline constexpr std::size_t kMaxBoundListItems = 10000;
Where inList(const std::string& column, const std::vector<std::int64_t>& ids, bool negate = false);
Where inTextList(const std::string& column, const std::vector<std::string>& keys, bool negate = false);

// Enumerations are stored by value name; an unknown name fails the read.
template <DeclaredEnum E>
E enumColumn(const Statement& st, int i) {
    const std::string name = st.text(i);
    if (auto value = tryEnumFromName<E>(name)) return *value;
    throw DatabaseError("\"" + name + "\" is not a value of " + std::string(enumTypeName(E{})) + " (column " +
                        st.columnName(i) + ")");
}

// A NOT NULL column that holds NULL fails the read.
std::int64_t requiredInt(const Statement& st, int i);
std::string requiredText(const Statement& st, int i);
bool boolColumn(const Statement& st, int i);
std::optional<bool> optBoolColumn(const Statement& st, int i);

}  // namespace tessarin
