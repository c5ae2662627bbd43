#pragma once

// The schema of "database.sqlite", version 2: six tables and four indexes,
// created in this order. The version lives in SQLite's user_version.

#include <string>
#include <vector>

namespace tessarin {

class Connection;

inline constexpr int kSchemaVersion = 2;

struct SchemaEntity {
    const char* name;
    const char* createSql;
};

// Tables (as "CREATE TABLE IF NOT EXISTS") then indexes, in creation order.
const std::vector<SchemaEntity>& schemaEntities();

// Brings an opened connection to the current schema inside one transaction:
// creates a new database, upgrades an older one, refuses a newer one. On
// failure nothing changes and the stored version stays as it was.
void prepareSchema(Connection& connection);

// Creates every entity in order (a new database).
void createSchema(Connection& connection);

// Upgrades an older stored version (1) to the current one in one transaction
// of its own and stores the current version; on failure nothing changes.
void upgradeSchema(Connection& connection, int fromVersion);

}  // namespace tessarin
