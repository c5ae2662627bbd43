#pragma once

// A thin layer over the SQLite C API: a connection, prepared statements with
// bound values only, and the set of tables a write touched. Everything here
// runs on the database thread (see database.h); nothing is thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tessarin {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's tables, as a bit set for change notifications.
enum class Table : unsigned {
    profiles = 1u << 0,
    scripts = 1u << 1,
    rules = 1u << 2,
    profileRuleLinks = 1u << 3,
    proxyGroups = 1u << 4,
    iconRecords = 1u << 5,
};

class TableSet {
public:
    constexpr TableSet() = default;
    constexpr TableSet(Table t) : bits_(static_cast<unsigned>(t)) {}  // NOLINT: implicit by design
    constexpr TableSet(std::initializer_list<Table> tables) {
        for (Table t : tables) bits_ |= static_cast<unsigned>(t);
    }
    static TableSet fromSqlName(std::string_view name);
    // With the tables whose rows the declared ON DELETE CASCADE references
    // can remove (SQLite's update hook does not see those deletes).
    TableSet withCascades() const;

    constexpr TableSet operator|(TableSet o) const { return fromBits(bits_ | o.bits_); }
    constexpr TableSet& operator|=(TableSet o) { bits_ |= o.bits_; return *this; }
    constexpr bool intersects(TableSet o) const { return (bits_ & o.bits_) != 0; }
    constexpr bool contains(Table t) const { return (bits_ & static_cast<unsigned>(t)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr unsigned bits() const { return bits_; }
    constexpr bool operator==(const TableSet&) const = default;

private:
    static constexpr TableSet fromBits(unsigned b) { TableSet s; s.bits_ = b; return s; }
    unsigned bits_ = 0;
};

// A value bound to a parameter or read from a column.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// One prepared statement. Values are bound by position (1-based) and read by
// column index; step() returns false once the rows are done.
class Statement final {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const SqlValue& value);
    Statement& bindAll(const std::vector<SqlValue>& values);
    // Clears bindings and rewinds, ready for the next run.
    void reset();

    [[nodiscard]] bool step();
    // Runs to completion, discarding rows.
    void run();

    int columnCount() const;
    std::string columnName(int i) const;
    bool isNull(int i) const;
    std::int64_t int64(int i) const;
    double real(int i) const;
    std::string text(int i) const;
    std::optional<std::int64_t> optInt64(int i) const;
    std::optional<std::string> optText(int i) const;
    SqlValue value(int i) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    [[noreturn]] void fail(int code) const;
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// One open SQLite connection with a statement cache.
class Connection final {
public:
    // Opens (and creates) the file; throws DatabaseError when it cannot.
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A cached statement for this SQL text, reset and with clear bindings.
    // Hold the reference only until the next prepare of the same text.
    Statement& prepare(std::string_view sql);
    // Runs a statement with the given values, discarding rows.
    void execute(std::string_view sql, const std::vector<SqlValue>& values = {});
    // Runs SQL text that may hold several statements; no values.
    void executeScript(const std::string& sql);
    // Runs the query and returns the first column of its first row, if any.
    std::optional<SqlValue> scalar(std::string_view sql, const std::vector<SqlValue>& values = {});

    int changes() const;
    std::int64_t lastInsertRowId() const;
    int userVersion();
    void setUserVersion(int version);

    // Runs body inside a transaction (a savepoint when one is already open);
    // an exception rolls back everything body wrote and is rethrown.
    void transaction(const std::function<void()>& body);
    bool inTransaction() const;

    // Tables whose rows changed since the last call (from SQLite's update
    // hook, which also sees cascaded deletes).
    TableSet takeChangedTables();

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
    TableSet changed_;
    int savepointDepth_ = 0;
};

// Quotes an identifier for SQL ("order" -> "\"order\"").
std::string quoteIdentifier(std::string_view name);

}  // namespace tessarin
