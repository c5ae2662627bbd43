/*
 * Opens database files in older states and checks that they end up like a newly created one. A
 * version 1 file is built from a fixture through a plain Connection, then Database opens it and
 * upgrades it to version 2, splitting each rule line into columns and giving the links new keys.
 * The query helpers read schema, rules and links in a fixed order so that results can be compared
 * directly. Covered are a convertible file, one with an unreadable line that must stay as it was,
 * and one whose rules are already split.
 */
#include "database/database.h"
#include "database/rule_rows.h"
#include "database/rules_dao.h"
#include "database/sql.h"
#include "database/table_ops.h"

#include "database/db_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace tessarin {
namespace {

using test::await;
using test::failureOf;

using SchemaRow = std::tuple<std::string, std::string, std::string, std::string>;

// Sorting by type and name makes the result independent of creation order, which differs between
// an upgraded and a new file. The SQL text is compared too, so the upgrade has to create its
// tables with the same wording as a new database. SQLite's internal objects are filtered out.
Query<std::vector<SchemaRow>> schemaQuery() {
    return {{}, [](Connection& c) {
                std::vector<SchemaRow> rows;
                Statement& st = c.prepare(
                    "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                    "ORDER BY type, name");
                while (st.step()) rows.emplace_back(st.text(0), st.text(1), st.text(2), st.text(3));
                st.reset();
                return rows;
            }};
}

// The text is captured by value because the query runs after this function has returned. A missing
// result becomes -1, which no COUNT can give.
Query<std::int64_t> scalarOf(std::string sql) {
    return {{}, [sql](Connection& c) {
                auto v = c.scalar(sql);
                return v ? std::get<std::int64_t>(*v) : std::int64_t(-1);
            }};
}

// Sorted by id so that the tests can pair rows with their expected lines by index.
Query<std::vector<RawRule>> ruleRows() {
    return {Table::rules, [](Connection& c) {
                std::vector<RawRule> rows;
                Statement& st = c.prepare(
                    "SELECT id, rule_action, content, rule_target, rule_provider, sub_rule, no_resolve, src FROM rules "
                    "ORDER BY id");
                while (st.step()) rows.push_back(RawRule::read(st));
                st.reset();
                return rows;
            }};
}

Query<std::vector<RawProfileRuleLink>> linkRows() {
    return {Table::profileRuleLinks, [](Connection& c) {
                std::vector<RawProfileRuleLink> rows;
                Statement& st =
                    c.prepare("SELECT id, profile_id, rule_id, scene, \"order\" FROM profile_rule_mapping ORDER BY id");
                while (st.step()) rows.push_back(RawProfileRuleLink::read(st));
                st.reset();
                return rows;
            }};
}

std::vector<std::int64_t> upgradedIds(const std::vector<Rule>& rules) {
    std::vector<std::int64_t> ids;
    for (const auto& r : rules) ids.push_back(r.id);
    return ids;
}

// The file as version 1 left it, written straight through SQLite.
void writeVersionOneFile(const QString& path, const std::string& extraSql = {}) {
    // Going through Database here would start the upgrade. The connection is local, so it is gone
    // before a test opens the same file.
    Connection c(path.toStdString());
    c.executeScript(test::readFixture("migration/database_v1.sql").toStdString());
    if (!extraSql.empty()) c.executeScript(extraSql);
}

class SchemaUpgradeTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initialiser calls it.
    test::TempHome home;
    QString path = home.file("database.sqlite");
};

TEST_F(SchemaUpgradeTest, VersionOneFileEndsWithTheSchemaOfANewDatabaseAndItsRulesSplit) {
    writeVersionOneFile(path);
    Database db(path);
    Database fresh(home.file("fresh.sqlite"));

    EXPECT_EQ(await(db.get(schemaQuery())), await(fresh.get(schemaQuery())));
    EXPECT_EQ(await(db.get(scalarOf("PRAGMA user_version"))), 2);
    // SQLite keeps this setting per connection and not in the file. The cascade check at the end
    // of the test depends on it being on.
    EXPECT_EQ(await(db.get(scalarOf("PRAGMA foreign_keys"))), 1);
    EXPECT_EQ(await(db.get(scalarOf("SELECT COUNT(*) FROM proxy_groups"))), 0);
    EXPECT_EQ(await(db.get(scalarOf("SELECT COUNT(*) FROM icon_records"))), 0);

    // Every rule line became the columns its parse gives, under its own id.
    const std::vector<std::pair<std::int64_t, std::string>> lines = {
        {10, "DOMAIN-SUFFIX,google.com,Proxy"},
        {11, "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"},
        {12, "RULE-SET,ads,REJECT"},
        {13, "SRC-IP-CIDR,192.168.1.0/24,DIRECT,src"},
        {14, "AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT"},
    };
    const auto rows = await(db.get(ruleRows()));
    ASSERT_EQ(rows.size(), lines.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(lines[i].second);
        // The parser used elsewhere supplies the expected rule, and no order is passed because
        // that belongs to the link. The literal checks after the loop pin a few fields
        // independently of the parser.
        const Rule parsed = Rule::parse(lines[i].second, lines[i].first);
        EXPECT_EQ(rows[i].id, lines[i].first);
        EXPECT_EQ(rows[i].toRule(std::nullopt), parsed);
    }
    EXPECT_EQ(rows[1].ruleAction, RuleAction::IP_CIDR);
    EXPECT_TRUE(rows[1].noResolve);
    // For RULE-SET the middle part names the provider, so "ads" lands there and content stays
    // NULL.
    EXPECT_EQ(rows[2].ruleProvider, "ads");
    EXPECT_EQ(rows[2].content, std::nullopt);
    // Commas inside the parentheses do not split the line, so the whole condition stays one
    // content value.
    EXPECT_EQ(rows[4].content, "((DOMAIN,a.com),(NETWORK,UDP))");

    // Links: all under their keys, all with fresh keys; each list keeps its
    // order with the highest old key first.
    const auto links = await(db.get(linkRows()));
    std::vector<std::string> ids;
    for (const auto& l : links) {
        ids.push_back(l.id);
        EXPECT_EQ(l.id, l.toLink().key());
        EXPECT_TRUE(l.order.has_value()) << l.id;
    }
    // The ids are text and sort as text: "11" comes before "1_10_disabled" because the digit 1 is
    // lower than the underscore.
    EXPECT_EQ(ids, (std::vector<std::string>{"10", "11", "1_10_disabled", "1_12_added", "1_13_added", "1_14_added"}));
    EXPECT_EQ(upgradedIds(await(db.get(db.rulesDao().queryGlobalAddedRules()))), (std::vector<std::int64_t>{11, 10}));
    EXPECT_EQ(upgradedIds(await(db.get(db.rulesDao().queryProfileAddedRules(1)))), (std::vector<std::int64_t>{14, 13, 12}));
    EXPECT_EQ(upgradedIds(await(db.get(db.rulesDao().queryProfileDisabledRules(1)))), (std::vector<std::int64_t>{10}));

    // The other tables kept their rows, and the declared cascades still work.
    EXPECT_EQ(await(db.get(scalarOf("SELECT COUNT(*) FROM profiles"))), 1);
    EXPECT_EQ(await(db.get(scalarOf("SELECT COUNT(*) FROM scripts"))), 1);
    // Deleted with plain SQL so that the schema's cascade, and not the DAO, has to remove both
    // links of rule 10.
    await(db.write(Table::rules, [](Connection& c) { c.execute("DELETE FROM rules WHERE id = 10"); }));
    EXPECT_EQ(await(db.get(scalarOf("SELECT COUNT(*) FROM profile_rule_mapping WHERE rule_id = 10"))), 0);
}

TEST_F(SchemaUpgradeTest, AnUnreadableRuleLineRollsTheWholeUpgradeBack) {
    // A single word has no comma and so no target to split off. The script runs after the
    // fixture's five rules, making this the sixth.
    writeVersionOneFile(path, "INSERT INTO rules (id, value) VALUES (15, 'JUSTONEWORD');");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    {
        Database db(path);
        // The upgrade error surfaces through the first query, even though that query touches no
        // table. The scope closes the database before the file is read again.
        const std::string error = failureOf(db.get(scalarOf("SELECT 1")));
        EXPECT_NE(error.find("JUSTONEWORD"), std::string::npos) << error;
    }
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Not a byte changed past the header (whose change counter may move).
    EXPECT_EQ(original.readAll().mid(100), before.mid(100));
    original.close();

    {
        // The old file is still a working version-1 database.
        Connection c(path.toStdString());
        EXPECT_EQ(c.userVersion(), 1);
        EXPECT_EQ(std::get<std::int64_t>(*c.scalar("SELECT COUNT(*) FROM rules")), 6);
        EXPECT_EQ(std::get<std::string>(*c.scalar("SELECT \"order\" FROM profile_rule_mapping WHERE id = '11'")), "a2");
        EXPECT_FALSE(c.scalar("SELECT 1 FROM sqlite_master WHERE name = 'proxy_groups'"));
        // The update itself shows that the old value column is still there. The new text has a
        // target and can be parsed.
        c.execute("UPDATE rules SET value = 'MATCH,DIRECT' WHERE id = 15");
    }
    // Once the line is mended, the next opening upgrades it.
    Database db(path);
    EXPECT_EQ(await(db.get(scalarOf("PRAGMA user_version"))), 2);
    EXPECT_EQ(await(db.get(ruleRows())).size(), 6u);
}

TEST_F(SchemaUpgradeTest, RulesAlreadyInColumnsAreLeftAsTheyAre) {
    {
        // Builds a mixed state: a current file with split rules, minus one table and one index,
        // and marked as version 1. The upgrade must add what is missing without trying to split
        // the rules a second time.
        Database fresh(path);
        await(fresh.rulesDao().putGlobalRule(Rule::parse("DOMAIN,a.com,DIRECT", 7)));
        await(fresh.write({}, [](Connection& c) {
            c.execute("DROP TABLE proxy_groups");
            c.execute("DROP INDEX last_accessed_url");
            c.setUserVersion(1);
        }));
    }
    Database db(path);
    Database fresh(home.file("fresh.sqlite"));
    EXPECT_EQ(await(db.get(schemaQuery())), await(fresh.get(schemaQuery())));
    const auto rows = await(db.get(ruleRows()));
    ASSERT_EQ(rows.size(), 1u);
    // The rule must come through unchanged, and the check below shows that its link survived the
    // upgrade as well.
    EXPECT_EQ(rows[0].toRule(std::nullopt), Rule::parse("DOMAIN,a.com,DIRECT", 7));
    EXPECT_EQ(upgradedIds(await(db.get(db.rulesDao().queryGlobalAddedRules()))), (std::vector<std::int64_t>{7}));
}

}  // namespace
}  // namespace tessarin
