/*
 * Declares the two record forms of a script row and the DAO that uses them. RawScript is the read
 * side, with required fields; ScriptsCompanion is the write side, where an empty optional leaves
 * its column out of both insert and update. Queries are returned for the caller to run, while put
 * and remove go through the stored Database.
 */
#pragma once

// The override scripts (their text lives in files).

#include "database/converters.h"
#include "database/database.h"
#include "database/table_ops.h"
#include "models/app_records.h"

#include <QFuture>

#include <optional>
#include <vector>

namespace tessarin {

struct RawScript {
    std::int64_t id = 0;
    std::string label;
    // Filled from whole epoch seconds, so a fraction of a second is lost once a script is stored
    // and read back.
    DateTime lastUpdateTime;
    TESSARIN_RECORD(RawScript, TS_F(id), TS_F(label), TS_F(lastUpdateTime).codec<EpochMillisCodec>())

    static RawScript read(const Statement& st);
    [[nodiscard]] Script toScript() const;
};

struct ScriptsCompanion {
    std::optional<std::int64_t> id;
    std::optional<std::string> label;
    std::optional<std::int64_t> lastUpdateTime;  // epoch seconds
    TESSARIN_RECORD(ScriptsCompanion, TS_F(id), TS_F(label), TS_F(lastUpdateTime))

    static constexpr const char* tableName = "scripts";
    static constexpr const char* keyColumn = "id";
    static constexpr Table table = Table::scripts;
    std::vector<Column> columns() const;
};

[[nodiscard]] ScriptsCompanion toCompanion(const Script& script);

class ScriptsDao final {
public:
    explicit ScriptsDao(Database& db) : db_(db) {}

    [[nodiscard]] Query<std::vector<Script>> query() const;
    [[nodiscard]] Query<std::optional<Script>> get(std::int64_t id) const;
    // Upserts the scripts, then deletes every other script row.
    void setAllWithBatch(Batch& batch, std::vector<Script> scripts) const;

    QFuture<std::int64_t> put(const Script& script);
    QFuture<int> remove(std::int64_t id);

private:
    // Held by reference, so the Database must outlive this DAO.
    Database& db_;
};

}  // namespace tessarin
