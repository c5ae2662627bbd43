/*
 * Wraps SQLite so that a failed open, prepare, bind or step surfaces as a DatabaseError.
 * Connection owns the handle and a cache of statements keyed by SQL text; a run goes prepare,
 * bind, step until false, then reset. Row changes reach changed_ through the update hook during a
 * step and stay there until takeChangedTables collects them. Transactions are nested savepoints,
 * numbered by savepointDepth_.
 */
#include "database/sql.h"

#include <sqlite3.h>

namespace tessarin {

// These must match the table names in the schema, so a renamed table has to change here too. A
// name not listed gives the empty set, and the update hook then records nothing for it.
TableSet TableSet::fromSqlName(std::string_view name) {
    if (name == "profiles") return Table::profiles;
    if (name == "scripts") return Table::scripts;
    if (name == "rules") return Table::rules;
    if (name == "profile_rule_mapping") return Table::profileRuleLinks;
    if (name == "proxy_groups") return Table::proxyGroups;
    if (name == "icon_records") return Table::iconRecords;
    return {};
}

TableSet TableSet::withCascades() const {
    TableSet out = *this;
    // In bits, profiles (1) brings in profileRuleLinks (8) and proxyGroups (16), giving 25; rules
    // (4) becomes 12.
    if (contains(Table::profiles)) out |= TableSet{Table::profileRuleLinks, Table::proxyGroups};
    if (contains(Table::rules)) out |= Table::profileRuleLinks;
    return out;
}

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// --- Statement ---------------------------------------------------------------

void Statement::fail(int code) const {
    std::string message = sqlite3_errmsg(db_);
    if (message.empty()) message = sqlite3_errstr(code);
    const char* sql = sqlite3_sql(stmt_);
    throw DatabaseError(message + (sql ? std::string(" (in: ") + sql + ")" : std::string()));
}

Statement& Statement::bind(int index, const SqlValue& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
        rc = sqlite3_bind_null(stmt_, index);
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(stmt_, index, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        rc = sqlite3_bind_double(stmt_, index, *d);
    } else {
        const auto& s = std::get<std::string>(value);
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may die before
        // step(). The explicit length keeps embedded zero bytes.
        rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) fail(rc);
    return *this;
}

Statement& Statement::bindAll(const std::vector<SqlValue>& values) {
    int n = sqlite3_bind_parameter_count(stmt_);
    // SQLite treats an unbound parameter as NULL, so a short list would run and quietly match or
    // store the wrong thing; the count is checked first.
    if (n != static_cast<int>(values.size())) {
        throw DatabaseError("statement expects " + std::to_string(n) + " values, got " +
                            std::to_string(values.size()) + " (in: " + sqlite3_sql(stmt_) + ")");
    }
    for (int i = 0; i < n; ++i) bind(i + 1, values[static_cast<std::size_t>(i)]);
    return *this;
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // sqlite3_reset keeps the bindings, so they are cleared separately; otherwise an old value
    // could carry over into the next run.
    sqlite3_clear_bindings(stmt_);
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error code is on the statement; reset so the next use starts clean.
    std::string message = sqlite3_errmsg(db_);
    const char* sql = sqlite3_sql(stmt_);
    sqlite3_reset(stmt_);
    throw DatabaseError(message + (sql ? std::string(" (in: ") + sql + ")" : std::string()));
}

void Statement::run() {
    while (step()) {
    }
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
std::string Statement::columnName(int i) const { return sqlite3_column_name(stmt_, i); }
bool Statement::isNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
std::int64_t Statement::int64(int i) const { return sqlite3_column_int64(stmt_, i); }
double Statement::real(int i) const { return sqlite3_column_double(stmt_, i); }

std::string Statement::text(int i) const {
    // The text must be fetched before its length: the fetch may convert the value, and
    // sqlite3_column_bytes then gives the size of the converted form.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    if (!p) return {};
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::optional<std::int64_t> Statement::optInt64(int i) const {
    if (isNull(i)) return std::nullopt;
    return int64(i);
}

std::optional<std::string> Statement::optText(int i) const {
    // The NULL test comes before text(), since the reported column type is undefined once a
    // conversion has taken place.
    if (isNull(i)) return std::nullopt;
    return text(i);
}

SqlValue Statement::value(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return int64(i);
    case SQLITE_FLOAT: return real(i);
    default: return text(i);
    }
}

// --- Connection --------------------------------------------------------------

namespace {

void updateHook(void* self, int, const char*, const char* table, sqlite3_int64) {
    auto* changed = static_cast<TableSet*>(self);
    *changed |= TableSet::fromSqlName(table);
}

}  // namespace

Connection::Connection(const std::string& path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed.
        // The message is copied first because closing frees it.
        std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw DatabaseError("cannot open the database \"" + path + "\": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_update_hook(db_, &updateHook, &changed_);
    // Declared cascades must actually happen; SQLite has them off by default.
    execute("PRAGMA foreign_keys = ON");
}

Connection::~Connection() {
    cache_.clear();
    // Statement does not finalize its handle, so that happens here. Each pass asks for the first
    // remaining statement, as the one just finalized is gone from the list.
    for (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr); s; s = sqlite3_next_stmt(db_, nullptr)) {
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db_);
}

Statement& Connection::prepare(std::string_view sql) {
    std::string key(sql);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        // An earlier run may have stopped on an exception with a row still open, and SQLite
        // refuses to bind to a statement in that state.
        it->second->reset();
        return *it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is compiled; text with several goes through
    // executeScript.
    int rc = sqlite3_prepare_v3(db_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) {
        throw DatabaseError(std::string(sqlite3_errmsg(db_)) + " (in: " + key + ")");
    }
    if (!stmt) throw DatabaseError("empty statement: " + key);
    auto [pos, _] = cache_.emplace(std::move(key), std::make_unique<Statement>(db_, stmt));
    return *pos->second;
}

void Connection::execute(std::string_view sql, const std::vector<SqlValue>& values) {
    Statement& st = prepare(sql);
    st.bindAll(values);
    st.run();
    st.reset();
}

void Connection::executeScript(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(message + " (in: " + sql + ")");
    }
}

std::optional<SqlValue> Connection::scalar(std::string_view sql, const std::vector<SqlValue>& values) {
    Statement& st = prepare(sql);
    st.bindAll(values);
    std::optional<SqlValue> out;
    // No row leaves the optional empty, while a NULL in the first row gives an optional holding
    // nullptr. The value is copied out before reset ends the row.
    if (st.step()) out = st.value(0);
    st.reset();
    return out;
}

int Connection::changes() const { return sqlite3_changes(db_); }
std::int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int Connection::userVersion() {
    auto v = scalar("PRAGMA user_version");
    return v ? static_cast<int>(std::get<std::int64_t>(*v)) : 0;
}

void Connection::setUserVersion(int version) {
    // PRAGMA takes no bound values; the version is our own integer.
    executeScript("PRAGMA user_version = " + std::to_string(version));
}

bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Connection::transaction(const std::function<void()>& body) {
    // The outer call uses sp0 and a call nested in it sp1, so each level rolls back to its own
    // start. With no transaction open, SAVEPOINT starts one.
    const std::string name = "sp" + std::to_string(savepointDepth_);
    executeScript("SAVEPOINT " + name);
    ++savepointDepth_;
    try {
        body();
    } catch (...) {
        --savepointDepth_;
        // Undo and drop the savepoint; the original error is what the caller sees.
        char* ignored = nullptr;
        // ROLLBACK TO undoes the writes but leaves the savepoint on the stack, so RELEASE must
        // follow to remove it.
        sqlite3_exec(db_, ("ROLLBACK TO " + name + "; RELEASE " + name).c_str(), nullptr, nullptr, &ignored);
        sqlite3_free(ignored);
        throw;
    }
    --savepointDepth_;
    try {
        executeScript("RELEASE " + name);
    } catch (...) {
        // Releasing the outermost savepoint commits; when that fails (a
        // deferred constraint, a busy file) the transaction would stay open
        // and the next statement would join it. Undo it before the error goes on.
        if (savepointDepth_ == 0 && inTransaction()) {
            char* ignored = nullptr;
            sqlite3_exec(db_, ("ROLLBACK TO " + name + "; RELEASE " + name).c_str(), nullptr, nullptr, &ignored);
            sqlite3_free(ignored);
            if (inTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw;
    }
}

TableSet Connection::takeChangedTables() {
    // Writes that were later rolled back still count, since the hook fires as rows change and a
    // rollback does not take the bits away.
    TableSet out = changed_;
    changed_ = {};
    return out;
}

}  // namespace tessarin
