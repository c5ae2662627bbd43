/*
 * Holds the SQL text of every table and index and decides, from the version stored in the
 * database, whether to create, upgrade, accept or refuse it. prepareSchema is the entry point: it
 * runs createSchema for a new file and hands an older one to upgradeSchema. Both paths draw on the
 * list from schemaEntities, so a new and an upgraded database get their objects from the same
 * statements. The version number is written in the same transaction as the schema it describes.
 */
#include "database/schema.h"

#include "database/sql.h"

namespace tessarin {

// The list is built once, on first use, and the same reference is returned afterwards. Tables must
// stay ahead of the indexes, since CREATE INDEX fails when its table does not exist.
const std::vector<SchemaEntity>& schemaEntities() {
    // Each name must equal the object's name inside its statement, because the upgrade looks
    // entries up by it and searches sqlite_master for it. In profile_rule_mapping the key is TEXT,
    // so SQLite keeps a separate rowid there, which the rule lists use to break ties.
    static const std::vector<SchemaEntity> entities = {
        {"profiles",
         "CREATE TABLE IF NOT EXISTS \"profiles\" ("
         "\"id\" INTEGER NOT NULL, "
         "\"label\" TEXT NOT NULL, "
         "\"current_group_name\" TEXT NULL, "
         "\"url\" TEXT NOT NULL, "
         "\"last_update_date\" INTEGER NULL, "
         "\"overwrite_type\" TEXT NOT NULL, "
         "\"script_id\" INTEGER NULL, "
         "\"auto_update_duration_millis\" INTEGER NOT NULL, "
         "\"subscription_info\" TEXT NULL, "
         "\"auto_update\" INTEGER NOT NULL CHECK (\"auto_update\" IN (0, 1)), "
         "\"selected_map\" TEXT NOT NULL, "
         "\"unfold_set\" TEXT NOT NULL, "
         "\"order\" INTEGER NULL, "
         "PRIMARY KEY (\"id\"))"},
        {"scripts",
         "CREATE TABLE IF NOT EXISTS \"scripts\" ("
         "\"id\" INTEGER NOT NULL, "
         "\"label\" TEXT NOT NULL, "
         "\"last_update_time\" INTEGER NOT NULL, "
         "PRIMARY KEY (\"id\"))"},
        {"rules",
         "CREATE TABLE IF NOT EXISTS \"rules\" ("
         "\"id\" INTEGER NOT NULL, "
         "\"rule_action\" TEXT NOT NULL, "
         "\"content\" TEXT NULL, "
         "\"rule_target\" TEXT NULL, "
         "\"rule_provider\" TEXT NULL, "
         "\"sub_rule\" TEXT NULL, "
         "\"no_resolve\" INTEGER NOT NULL DEFAULT 0 CHECK (\"no_resolve\" IN (0, 1)), "
         "\"src\" INTEGER NOT NULL DEFAULT 0 CHECK (\"src\" IN (0, 1)), "
         "PRIMARY KEY (\"id\"))"},
        {"profile_rule_mapping",
         "CREATE TABLE IF NOT EXISTS \"profile_rule_mapping\" ("
         "\"id\" TEXT NOT NULL, "
         "\"profile_id\" INTEGER NULL REFERENCES profiles (id) ON DELETE CASCADE, "
         "\"rule_id\" INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE, "
         "\"scene\" TEXT NULL, "
         "\"order\" TEXT NULL, "
         "PRIMARY KEY (\"id\"))"},
        {"proxy_groups",
         "CREATE TABLE IF NOT EXISTS \"proxy_groups\" ("
         "\"id\" INTEGER NOT NULL, "
         "\"profile_id\" INTEGER NULL REFERENCES profiles (id) ON DELETE CASCADE, "
         "\"name\" TEXT NOT NULL, "
         "\"type\" TEXT NOT NULL, "
         "\"proxies\" TEXT NULL, "
         "\"use\" TEXT NULL, "
         "\"url\" TEXT NULL, "
         "\"interval\" INTEGER NULL, "
         "\"timeout\" INTEGER NULL, "
         "\"max_failed_times\" INTEGER NULL, "
         "\"lazy\" INTEGER NULL CHECK (\"lazy\" IN (0, 1)), "
         "\"disable_u_d_p\" INTEGER NULL CHECK (\"disable_u_d_p\" IN (0, 1)), "
         "\"filter\" TEXT NULL, "
         "\"exclude_filter\" TEXT NULL, "
         "\"exclude_type\" TEXT NULL, "
         "\"expected_status\" TEXT NULL, "
         "\"include_all\" INTEGER NULL CHECK (\"include_all\" IN (0, 1)), "
         "\"include_all_proxies\" INTEGER NULL CHECK (\"include_all_proxies\" IN (0, 1)), "
         "\"include_all_providers\" INTEGER NULL CHECK (\"include_all_providers\" IN (0, 1)), "
         "\"hidden\" INTEGER NULL CHECK (\"hidden\" IN (0, 1)), "
         "\"icon\" TEXT NULL, "
         "\"order\" TEXT NULL, "
         "PRIMARY KEY (\"id\"))"},
        {"icon_records",
         "CREATE TABLE IF NOT EXISTS \"icon_records\" ("
         "\"url\" TEXT NOT NULL, "
         "\"last_accessed\" INTEGER NOT NULL, "
         "PRIMARY KEY (\"url\"))"},
        {"idx_rule_target", "CREATE INDEX idx_rule_target ON rules (rule_target)"},
        {"idx_profile_scene_order",
         "CREATE INDEX idx_profile_scene_order ON profile_rule_mapping (profile_id, scene, \"order\")"},
        {"idx_profile_name_order", "CREATE INDEX idx_profile_name_order ON proxy_groups (profile_id, name, \"order\")"},
        {"last_accessed_url", "CREATE INDEX last_accessed_url ON icon_records (last_accessed, url)"},
    };
    return entities;
}

// Opens no transaction and stores no version; both are left to the caller. The index statements
// lack IF NOT EXISTS, so running this on a database that already has the indexes throws.
void createSchema(Connection& connection) {
    for (const auto& entity : schemaEntities()) connection.execute(entity.createSql);
}

void prepareSchema(Connection& connection) {
    const int stored = connection.userVersion();
    if (stored == kSchemaVersion) return;
    // Checked before anything is written, so a database from a newer application keeps its
    // contents.
    if (stored > kSchemaVersion) {
        throw DatabaseError("the database has schema version " + std::to_string(stored) +
                            ", newer than this application's " + std::to_string(kSchemaVersion) +
                            "; it was left untouched");
    }
    // SQLite reports user_version 0 for a file in which it was never set, which is how a new
    // database is recognised.
    if (stored == 0) {
        connection.transaction([&] {
            createSchema(connection);
            // user_version is part of the transaction, so a failed creation leaves it at 0 and the
            // next start tries again.
            connection.setUserVersion(kSchemaVersion);
        });
    } else {
        upgradeSchema(connection, stored);  // its own transaction, which stores the version
    }
    // The result is dropped on purpose: changes noted while the schema was being built are cleared
    // here and not left for a later caller.
    connection.takeChangedTables();
}

}  // namespace tessarin
