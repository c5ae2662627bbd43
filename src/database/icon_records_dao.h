#pragma once

// The history of group icon addresses, newest first, kept to a row limit.

#include "database/database.h"
#include "database/table_ops.h"
#include "models/record.h"

#include <QFuture>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

struct IconRecord {
    std::string url;
    std::int64_t lastAccessed = 0;  // milliseconds since the epoch
    TESSARIN_RECORD(IconRecord, TS_F(url), TS_F(lastAccessed))
};

struct IconRecordsCompanion {
    std::optional<std::string> url;
    std::optional<std::int64_t> lastAccessed;
    std::optional<std::int64_t> rowid;  // never set
    TESSARIN_RECORD(IconRecordsCompanion, TS_F(url), TS_F(lastAccessed), TS_F(rowid))

    static IconRecordsCompanion insert(std::string url, std::int64_t lastAccessed) {
        return {std::move(url), lastAccessed, std::nullopt};
    }

    static constexpr const char* tableName = "icon_records";
    static constexpr const char* keyColumn = "url";
    static constexpr Table table = Table::iconRecords;
    std::vector<Column> columns() const;
};

class IconRecordsDao final {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds since the epoch

    IconRecordsDao(Database& db, int limit);

    // Addresses containing the text (SQLite LIKE: ASCII case-insensitive, and
    // "%" or "_" in the text act as wildcards), most recently used first.
    QFuture<std::vector<IconRecord>> query(std::string text);
    // Records the address as used now and trims the oldest beyond the limit,
    // in one transaction.
    QFuture<void> put(std::string url);
    // Records the address only when it is not recorded yet.
    QFuture<void> putIfAbsent(std::string url);

    int limit() const { return limit_; }
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    static void putOn(Connection& c, const std::string& url, std::int64_t now, int limit);

    Database& db_;
    int limit_;
    Clock clock_;
};

}  // namespace tessarin
