// The upgrade of a version-1 database to the current schema. Everything runs
// in one transaction: a failure (such as a stored rule line that cannot be
// read) leaves the file exactly as it was, still at version 1.

#include "database/schema.h"

#include "database/rule_rows.h"
#include "database/rules_dao.h"
#include "database/sql.h"
#include "database/table_ops.h"
#include "models/profile_config.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace tessarin {
namespace {

const SchemaEntity& entity(const char* name) {
    for (const auto& e : schemaEntities()) {
        if (std::strcmp(e.name, name) == 0) return e;
    }
    throw DatabaseError(std::string("unknown schema entity ") + name);
}

bool exists(Connection& c, const char* name) {
    return c.scalar("SELECT 1 FROM sqlite_master WHERE name = ?", {std::string(name)}).has_value();
}

// Runs the entity's own statement when it is missing, so an upgraded file
// ends with the same text in its schema as a new one.
void createIfMissing(Connection& c, const char* name) {
    if (!exists(c, name)) c.execute(entity(name).createSql);
}

std::vector<std::string> columnNames(Connection& c, const char* table) {
    std::vector<std::string> names;
    Statement& st = c.prepare(std::string("PRAGMA table_info(") + table + ")");
    while (st.step()) names.push_back(st.text(1));
    st.reset();
    return names;
}

// Links are keyed by "<profile>_<rule>_<scene>". A stored link under another
// id would otherwise be written a second time under its key by the
// re-keying and show twice in its list; two rows of the same link become one.
void normalizeLinkIds(Connection& c) {
    struct Stale {
        std::string id;
        std::string key;
    };
    std::vector<Stale> stale;
    Statement& st = c.prepare("SELECT id, profile_id, rule_id, scene, \"order\" FROM profile_rule_mapping");
    while (st.step()) {
        const RawProfileRuleLink raw = RawProfileRuleLink::read(st);
        std::string key = raw.toLink().key();
        if (key != raw.id) stale.push_back({raw.id, std::move(key)});
    }
    st.reset();
    if (stale.empty()) return;
    // Move them out of the way first, so a stale id that equals another
    // link's key cannot be mistaken for that link.
    for (std::size_t i = 0; i < stale.size(); ++i) {
        c.execute("UPDATE profile_rule_mapping SET id = ? WHERE id = ?",
                  {"\x01upgrade-" + std::to_string(i), stale[i].id});
    }
    for (std::size_t i = 0; i < stale.size(); ++i) {
        const std::string parked = "\x01upgrade-" + std::to_string(i);
        if (c.scalar("SELECT 1 FROM profile_rule_mapping WHERE id = ?", {stale[i].key})) {
            c.execute("DELETE FROM profile_rule_mapping WHERE id = ?", {parked});
        } else {
            c.execute("UPDATE profile_rule_mapping SET id = ? WHERE id = ?", {stale[i].key, parked});
        }
    }
}

// Version 1 kept each rule as one line in "value"; version 2 keeps its parts
// in columns. The table is rebuilt with the current statement (not altered
// column by column) so that it is identical to a new database's.
void splitRuleLines(Connection& c) {
    const auto columns = columnNames(c, "rules");
    if (columns.empty()) {
        c.execute(entity("rules").createSql);
        return;
    }
    if (std::find(columns.begin(), columns.end(), "rule_action") != columns.end()) return;

    std::vector<Rule> rules;
    Statement& st = c.prepare("SELECT id, value FROM rules");
    while (st.step()) {
        const std::int64_t id = requiredInt(st, 0);
        const std::string line = st.optText(1).value_or(std::string());
        try {
            rules.push_back(Rule::parse(line, id));
        } catch (const std::exception& e) {
            st.reset();
            throw DatabaseError("cannot upgrade the database: the stored rule " + std::to_string(id) + " (\"" + line +
                                "\") is not a rule line: " + e.what());
        }
    }
    st.reset();

    c.execute("DROP TABLE rules");
    c.execute(entity("rules").createSql);
    for (const auto& rule : rules) upsertRow(c, toCompanion(rule));
    createIfMissing(c, "idx_rule_target");
}

void upgradeSteps(Connection& c) {
    // Tables a version-1 file lacks (and any other that is missing).
    for (const char* table : {"profiles", "scripts", "profile_rule_mapping", "proxy_groups", "icon_records"}) {
        createIfMissing(c, table);
    }
    // Fresh order keys on every link, keeping each list's order.
    normalizeLinkIds(c);
    RulesDao::resetOrders(c);
    splitRuleLines(c);
    // The indexes a new database has, so lookups are as fast after an upgrade.
    for (const char* index : {"idx_rule_target", "idx_profile_scene_order", "idx_profile_name_order",
                              "last_accessed_url"}) {
        createIfMissing(c, index);
    }
}

}  // namespace

void upgradeSchema(Connection& connection, int fromVersion) {
    if (fromVersion <= 0 || fromVersion >= kSchemaVersion) {
        throw DatabaseError("no upgrade from schema version " + std::to_string(fromVersion));
    }
    // Rebuilding the rules table drops it; with foreign keys on, that would
    // take every link along. SQLite ignores this pragma inside a transaction,
    // so it is switched before the transaction opens and back after it.
    connection.execute("PRAGMA foreign_keys = OFF");
    try {
        connection.transaction([&] {
            upgradeSteps(connection);
            connection.setUserVersion(kSchemaVersion);
        });
    } catch (...) {
        connection.execute("PRAGMA foreign_keys = ON");
        throw;
    }
    connection.execute("PRAGMA foreign_keys = ON");
}

}  // namespace tessarin
