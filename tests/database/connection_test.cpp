/*
 * Exercises the SQLite layer: schema text, lazy opening, statement order, atomic batches,
 * cascades, watched queries, row helpers, rollback of optimistic state, and refusal of newer or
 * damaged files. Most tests hand a Database a lambda that takes a Connection, get a future back,
 * and settle it with await or failureOf before they assert. The fixture gives a test its own
 * temporary home and database, so no rows pass from one test to the next. Watch callbacks arrive
 * apart from the future of the write that caused them, so those tests wait on a condition while
 * the event loop runs. One test drives a Connection directly to reach nested transactions.
 */
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/sql.h"
#include "database/table_ops.h"

#include "database/db_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace tessarin {
namespace {

using test::await;
using test::failureOf;

// A row of sqlite_master. The defaulted comparison covers all four strings, so a change in
// quoting, spacing or column order within the SQL text counts as a difference.
struct MasterRow {
    std::string type, name, table, sql;
    bool operator==(const MasterRow&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages. The
// table name is left out of the printed text, so two rows that differ just there look alike.
void PrintTo(const MasterRow& r, std::ostream* os) { *os << r.type << " " << r.name << ": " << r.sql; }

// The read set is empty because this query is fetched once and not watched.
Query<std::vector<MasterRow>> masterQuery() {
    return {{}, [](Connection& c) {
                std::vector<MasterRow> rows;
                // SQLite creates its own indexes, named sqlite_autoindex_..., for the TEXT primary
                // keys of profile_rule_mapping and icon_records; the filter keeps them out of the
                // list. Ordering by rowid gives the rows in the order they were created.
                Statement& st = c.prepare(
                    "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
                while (st.step()) rows.push_back({st.text(0), st.text(1), st.text(2), st.text(3)});
                return rows;
            }};
}

// Reads one integer. No value from the connection becomes -1, which a COUNT cannot return, while a
// value of another type makes std::get throw and so fails the query. The reads argument matters to
// callers that watch the query; a single get can leave it empty.
Query<std::int64_t> scalarQuery(std::string sql, TableSet reads = {}) {
    // The text is captured by value because the lambda runs after this function has returned.
    return {reads, [sql](Connection& c) {
                auto v = c.scalar(sql);
                return v ? std::get<std::int64_t>(*v) : std::int64_t(-1);
            }};
}

// A minimal write record of the scripts table.
struct ScriptRow {
    std::int64_t id;
    static constexpr const char* tableName = "scripts";
    static constexpr const char* keyColumn = "id";
    static constexpr Table table = Table::scripts;
    // Label and time are constants because the test compares ids alone, but both columns are NOT
    // NULL without a default, so an insert has to supply them.
    std::vector<Column> columns() const {
        return {{"id", id}, {"label", std::string("s")}, {"last_update_time", std::int64_t(0)}};
    }
};

// Members are built in declaration order and destroyed in reverse. With home first, the path is
// there when db is made, and db is gone before home is torn down.
class DatabaseTest : public ::testing::Test {
protected:
    test::TempHome home;
    std::unique_ptr<Database> db = std::make_unique<Database>(home.file("database.sqlite"));

    // Waits for the write, so the row is stored when this returns and a failed insert, such as a
    // repeated id, throws into the test. It declares the scripts table, which is what the watch
    // tests rely on.
    void insertScript(std::int64_t id, const std::string& label) {
        await(db->write(Table::scripts, [=](Connection& c) {
            c.execute("INSERT INTO scripts (id, label, last_update_time) VALUES (?, ?, 0)", {id, label});
        }));
    }
    // A table name cannot be a bound value in SQLite, so it is joined into the text; callers pass
    // literals.
    std::int64_t count(const std::string& table) {
        return await(db->get(scalarQuery("SELECT COUNT(*) FROM " + table)));
    }
};

// SQLite keeps the text of a CREATE statement, so this pins the wording as well as the structure.
// Any edit to the schema code has to be matched here, including the order: six tables, then four
// indexes.
TEST_F(DatabaseTest, NewDatabaseHasTheExactSchemaAtVersionTwo) {
    const std::vector<MasterRow> expected = {
        {"table", "profiles", "profiles",
         "CREATE TABLE \"profiles\" (\"id\" INTEGER NOT NULL, \"label\" TEXT NOT NULL, \"current_group_name\" TEXT "
         "NULL, \"url\" TEXT NOT NULL, \"last_update_date\" INTEGER NULL, \"overwrite_type\" TEXT NOT NULL, "
         "\"script_id\" INTEGER NULL, \"auto_update_duration_millis\" INTEGER NOT NULL, \"subscription_info\" TEXT "
         "NULL, \"auto_update\" INTEGER NOT NULL CHECK (\"auto_update\" IN (0, 1)), \"selected_map\" TEXT NOT NULL, "
         "\"unfold_set\" TEXT NOT NULL, \"order\" INTEGER NULL, PRIMARY KEY (\"id\"))"},
        {"table", "scripts", "scripts",
         "CREATE TABLE \"scripts\" (\"id\" INTEGER NOT NULL, \"label\" TEXT NOT NULL, \"last_update_time\" INTEGER "
         "NOT NULL, PRIMARY KEY (\"id\"))"},
        {"table", "rules", "rules",
         "CREATE TABLE \"rules\" (\"id\" INTEGER NOT NULL, \"rule_action\" TEXT NOT NULL, \"content\" TEXT NULL, "
         "\"rule_target\" TEXT NULL, \"rule_provider\" TEXT NULL, \"sub_rule\" TEXT NULL, \"no_resolve\" INTEGER NOT "
         "NULL DEFAULT 0 CHECK (\"no_resolve\" IN (0, 1)), \"src\" INTEGER NOT NULL DEFAULT 0 CHECK (\"src\" IN (0, "
         "1)), PRIMARY KEY (\"id\"))"},
        {"table", "profile_rule_mapping", "profile_rule_mapping",
         "CREATE TABLE \"profile_rule_mapping\" (\"id\" TEXT NOT NULL, \"profile_id\" INTEGER NULL REFERENCES "
         "profiles (id) ON DELETE CASCADE, \"rule_id\" INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE, "
         "\"scene\" TEXT NULL, \"order\" TEXT NULL, PRIMARY KEY (\"id\"))"},
        {"table", "proxy_groups", "proxy_groups",
         "CREATE TABLE \"proxy_groups\" (\"id\" INTEGER NOT NULL, \"profile_id\" INTEGER NULL REFERENCES profiles "
         "(id) ON DELETE CASCADE, \"name\" TEXT NOT NULL, \"type\" TEXT NOT NULL, \"proxies\" TEXT NULL, \"use\" "
         "TEXT NULL, \"url\" TEXT NULL, \"interval\" INTEGER NULL, \"timeout\" INTEGER NULL, \"max_failed_times\" "
         "INTEGER NULL, \"lazy\" INTEGER NULL CHECK (\"lazy\" IN (0, 1)), \"disable_u_d_p\" INTEGER NULL CHECK "
         "(\"disable_u_d_p\" IN (0, 1)), \"filter\" TEXT NULL, \"exclude_filter\" TEXT NULL, \"exclude_type\" TEXT "
         "NULL, \"expected_status\" TEXT NULL, \"include_all\" INTEGER NULL CHECK (\"include_all\" IN (0, 1)), "
         "\"include_all_proxies\" INTEGER NULL CHECK (\"include_all_proxies\" IN (0, 1)), "
         "\"include_all_providers\" INTEGER NULL CHECK (\"include_all_providers\" IN (0, 1)), \"hidden\" INTEGER "
         "NULL CHECK (\"hidden\" IN (0, 1)), \"icon\" TEXT NULL, \"order\" TEXT NULL, PRIMARY KEY (\"id\"))"},
        {"table", "icon_records", "icon_records",
         "CREATE TABLE \"icon_records\" (\"url\" TEXT NOT NULL, \"last_accessed\" INTEGER NOT NULL, PRIMARY KEY "
         "(\"url\"))"},
        {"index", "idx_rule_target", "rules", "CREATE INDEX idx_rule_target ON rules (rule_target)"},
        {"index", "idx_profile_scene_order", "profile_rule_mapping",
         "CREATE INDEX idx_profile_scene_order ON profile_rule_mapping (profile_id, scene, \"order\")"},
        {"index", "idx_profile_name_order", "proxy_groups",
         "CREATE INDEX idx_profile_name_order ON proxy_groups (profile_id, name, \"order\")"},
        {"index", "last_accessed_url", "icon_records",
         "CREATE INDEX last_accessed_url ON icon_records (last_accessed, url)"},
    };
    EXPECT_EQ(await(db->get(masterQuery())), expected);
    EXPECT_EQ(await(db->get(scalarQuery("PRAGMA user_version"))), 2);
    // SQLite keeps this setting per connection and has it off by default. Unless opening switches
    // it on, the REFERENCES and ON DELETE CASCADE clauses above have no effect.
    EXPECT_EQ(await(db->get(scalarQuery("PRAGMA foreign_keys"))), 1);
}

TEST_F(DatabaseTest, OpensLazilyAtTheFirstStatementUsingTheHomeByDefault) {
    Database lazy;  // no path: the home's "database.sqlite"
    const QString file = home.appPath().databasePath();
    // Constructing a Database touches no file; the query on the next line is what creates it.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(await(lazy.get(scalarQuery("PRAGMA user_version"))), 2);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(lazy.path(), file);
#ifndef Q_OS_WIN
    // Masks out the four group and other bits and expects none of them set. Mode 0600 passes,
    // while 0644 fails on the two read bits. Windows is excluded because its access rules do not
    // map to these bits.
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                          QFileDevice::WriteOther),
              QFileDevice::Permissions());
#endif
}

TEST_F(DatabaseTest, ReopeningKeepsDataAndDoesNotRecreate) {
    insertScript(1, "a");
    // Closing ends the connection but not the Database object, so the same object has to be able
    // to open the file a second time.
    await(db->close());
    EXPECT_EQ(count("scripts"), 1);  // the next statement opens again
    // The old object has to go first. Assignment alone would build the new Database while the old
    // one still existed on the same file.
    db.reset();
    db = std::make_unique<Database>(home.file("database.sqlite"));
    EXPECT_EQ(count("scripts"), 1);
}

TEST_F(DatabaseTest, OpeningFailuresFailTheStatementAndLeaveTheFileAlone) {
    // SQLite can create a missing file but not a missing folder. The constructor does not fail
    // here; the error arrives through the future of the first statement.
    Database unreachable(home.file("missing-folder/database.sqlite"));
    EXPECT_NE(failureOf(unreachable.get(scalarQuery("SELECT 1"))).find("cannot open"), std::string::npos);

    // A newer schema is refused untouched; later statements keep failing clearly.
    const QString newer = home.file("newer.sqlite");
    {
        // Opens normally at version 2, then raises the number to 3, one above what the code knows.
        // The inner scope destroys this object before the second one opens the file.
        Database first(newer);
        await(first.write({}, [](Connection& c) { c.setUserVersion(3); }));
    }
    Database second(newer);
    EXPECT_NE(failureOf(second.get(scalarQuery("SELECT 1"))).find("newer"), std::string::npos);
    // The check runs again at the next statement and still refuses.
    EXPECT_NE(failureOf(second.get(scalarQuery("SELECT 1"))).find("version 3"), std::string::npos);
}

// Write i returns the row count right after its own insert, so it has to see exactly i + 1 rows.
// If write 3 overtook write 2, it would count 3 rows instead of 4.
TEST_F(DatabaseTest, StatementsRunInTheOrderIssued) {
    std::vector<QFuture<std::int64_t>> futures;
    for (int i = 0; i < 50; ++i) {
        // The futures are collected without waiting, so many writes can be pending at once;
        // awaiting inside the loop would force the order and prove nothing.
        futures.push_back(db->write(Table::scripts, [i](Connection& c) {
            c.execute("INSERT INTO scripts (id, label, last_update_time) VALUES (?, 'x', 0)", {std::int64_t(i)});
            return std::get<std::int64_t>(*c.scalar("SELECT COUNT(*) FROM scripts"));
        }));
    }
    for (int i = 0; i < 50; ++i) EXPECT_EQ(await(futures[static_cast<std::size_t>(i)]), i + 1);
}

// The third statement breaks a constraint after the first two have succeeded, so the batch has to
// undo work already done, both a changed row and a new one.
TEST_F(DatabaseTest, AFailedBatchLeavesNothingHalfWritten) {
    insertScript(1, "kept");
    Batch batch;
    batch.execute(Table::scripts, "UPDATE scripts SET label = 'changed' WHERE id = 1");
    batch.execute(Table::scripts, "INSERT INTO scripts (id, label, last_update_time) VALUES (2, 'new', 0)");
    batch.execute(Table::scripts, "INSERT INTO scripts (id, last_update_time) VALUES (3, 0)");  // label required
    // SQLite names the broken constraint in its message, which shows that the batch failed for the
    // intended reason and not, say, through a syntax error.
    EXPECT_NE(failureOf(db->runBatch(std::move(batch))).find("NOT NULL"), std::string::npos);
    EXPECT_EQ(count("scripts"), 1);
    // The count above proves that row 2 was undone; this proves that the update of row 1 was
    // undone too.
    EXPECT_EQ(await(db->get(scalarQuery("SELECT COUNT(*) FROM scripts WHERE label = 'kept'"))), 1);
    // The connection is usable again afterwards.
    insertScript(2, "after");
    EXPECT_EQ(count("scripts"), 2);
}

TEST_F(DatabaseTest, ForeignKeysCascadeFromProfilesAndRules) {
    // Parents go in before children because these foreign keys are checked at each statement, not
    // at the commit.
    await(db->write({}, [](Connection& c) {
        c.execute("INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, auto_update, "
                  "selected_map, unfold_set) VALUES (1, 'p', '', 'standard', 0, 1, '{}', '[]')");
        c.execute("INSERT INTO rules (id, rule_action) VALUES (10, 'DOMAIN'), (11, 'DOMAIN')");
        // The two links test different parents. '11' has no profile, so just the deletion of rule
        // 11 can remove it, while '1_10_added' hangs on both profile 1 and rule 10.
        c.execute("INSERT INTO profile_rule_mapping (id, profile_id, rule_id, scene) VALUES ('1_10_added', 1, 10, "
                  "'added'), ('11', NULL, 11, NULL)");
        c.execute("INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (5, 1, 'g', 'select')");
    }));
    await(db->write(Table::rules, [](Connection& c) { c.execute("DELETE FROM rules WHERE id = 11"); }));
    EXPECT_EQ(count("profile_rule_mapping"), 1);
    await(db->write(Table::profiles, [](Connection& c) { c.execute("DELETE FROM profiles WHERE id = 1"); }));
    EXPECT_EQ(count("profile_rule_mapping"), 0);
    EXPECT_EQ(count("proxy_groups"), 0);
    // Rule 10 stays although its link is gone, since a cascade runs from parent to child and not
    // back.
    EXPECT_EQ(count("rules"), 1);
}

TEST_F(DatabaseTest, WatchedQueriesFollowWritesToTheTablesTheyRead) {
    QObject context;
    std::vector<std::int64_t> seen;
    // The lambda holds seen by reference and adds one entry for each delivery, so the vector
    // records how often the query was delivered as well as its results.
    Watch watch = db->watch<std::int64_t>(scalarQuery("SELECT COUNT(*) FROM scripts", Table::scripts), &context,
                                          [&](const std::int64_t& n) { seen.push_back(n); });
    // The first value comes without any write. ASSERT is needed because back() on an empty vector
    // is undefined.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen.back(), 0);

    insertScript(1, "a");
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen.back(), 1);

    // A write to another table, and a silent write, do not re-run it.
    await(db->write(Table::rules, [](Connection& c) { c.execute("INSERT INTO rules (id, rule_action) VALUES (1, 'DOMAIN')"); }));
    // Changing labels leaves the count at 1, so a re-run here would not give a new number, just a
    // repeated 1 in seen.
    await(db->writeSilently([](Connection& c) { c.execute("UPDATE scripts SET label = 'b'"); }));
    // A write that declares nothing but changes scripts rows is still seen.
    insertScript(2, "c");
    // Waiting for at least three lets an extra delivery end the wait, so the comparison below
    // fails with the full list. With a stray re-run that list could be 0, 1, 1, 2.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() >= 3; }));
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1, 2}));

    watch.cancel();
    insertScript(3, "d");
    // Statements run in the order issued, so this query finishes after the insert, and
    // processEvents then delivers what is already queued. That gives a callback that outlived the
    // cancel a chance to show up.
    await(db->get(scalarQuery("SELECT 1")));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 3u);
}

// The delete names the profiles table while the watch reads proxy_groups. Only the cascade links
// the two, so the change has to be noticed from the rows deleted and not from the declared table.
TEST_F(DatabaseTest, CascadedDeletesReachWatchersOfTheChildTable) {
    await(db->write({}, [](Connection& c) {
        c.execute("INSERT INTO profiles (id, label, url, overwrite_type, auto_update_duration_millis, auto_update, "
                  "selected_map, unfold_set) VALUES (1, 'p', '', 'standard', 0, 1, '{}', '[]')");
        c.execute("INSERT INTO proxy_groups (id, profile_id, name, type) VALUES (5, 1, 'g', 'select')");
    }));
    QObject context;
    std::vector<std::int64_t> seen;
    Watch watch = db->watch<std::int64_t>(scalarQuery("SELECT COUNT(*) FROM proxy_groups", Table::proxyGroups),
                                          &context, [&](const std::int64_t& n) { seen.push_back(n); });
    // The inserts above may still be announced after the first run, so the
    // watch can deliver its first value more than once.
    ASSERT_TRUE(test::waitUntil([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.back(), 1);
    await(db->write(Table::profiles, [](Connection& c) { c.execute("DELETE FROM profiles WHERE id = 1"); }));
    // Waits for the value and not for a number of deliveries, because the first value may have
    // come more than once.
    EXPECT_TRUE(test::waitUntil([&] { return seen.back() == 0; }));
}

TEST_F(DatabaseTest, AWatchEndsWithItsContextAndReportsErrors) {
    auto context = std::make_unique<QObject>();
    int calls = 0;
    std::string error;
    // Declares the scripts table although its SQL fails, so a later write to scripts would run it
    // again if the watch were still active.
    Query<std::int64_t> failing{Table::scripts, [](Connection& c) -> std::int64_t {
                                    c.execute("SELECT * FROM no_such_table");
                                    return 0;
                                }};
    Watch watch = db->watch<std::int64_t>(failing, context.get(), [&](const std::int64_t&) { ++calls; },
                                          [&](std::exception_ptr e) {
                                              // An exception_ptr cannot be inspected directly;
                                              // rethrowing it is the way to reach the message.
                                              try {
                                                  std::rethrow_exception(e);
                                              } catch (const std::exception& ex) {
                                                  error = ex.what();
                                              }
                                          });
    ASSERT_TRUE(test::waitUntil([&] { return !error.empty(); }));
    EXPECT_NE(error.find("no_such_table"), std::string::npos);
    EXPECT_EQ(calls, 0);
    // Destroying the context ends the watch although the Watch handle is still in scope.
    context.reset();
    EXPECT_FALSE(watch.isActive());
    // Emptied so that an error from a run after this point would be visible; the insert writes to
    // the table the query declares.
    error.clear();
    insertScript(1, "a");
    QCoreApplication::processEvents();
    EXPECT_TRUE(error.empty());
}

// Starts with ids 1 and 2, upserts 2 and 3 and deletes id >= 2. Deleting first removes the old 2,
// then adds 2 and 3, which leaves 1, 2, 3. Deleting last also removes the rows just written, which
// leaves 1.
TEST_F(DatabaseTest, SetAllDeletesBeforeOrAfterTheUpserts) {
    for (bool preDelete : {true, false}) {
        // Both rounds share one database, so without this the second insert of id 1 would break
        // the primary key.
        await(db->write(Table::scripts, [](Connection& c) { c.execute("DELETE FROM scripts"); }));
        insertScript(1, "old");
        insertScript(2, "old");
        Batch batch;
        setAllRows(batch, std::vector<ScriptRow>{{2}, {3}}, Where{"id >= 2", {}}, preDelete);
        await(db->runBatch(std::move(batch)));
        auto ids = await(db->get(Query<std::vector<std::int64_t>>{{}, [](Connection& c) {
            std::vector<std::int64_t> out;
            Statement& st = c.prepare("SELECT id FROM scripts ORDER BY id");
            while (st.step()) out.push_back(st.int64(0));
            return out;
        }}));
        if (preDelete) EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
        else EXPECT_EQ(ids, (std::vector<std::int64_t>{1}));
    }
}

// The upsert meets an existing row, so nothing is inserted and SQLite's last_insert_rowid stays at
// 99. Returning that number would be wrong; the caller needs 7.
TEST_F(DatabaseTest, UpsertReturnsTheRowsOwnIdAndKeepsAbsentColumns) {
    await(db->write({}, [](Connection& c) {
        c.execute("INSERT INTO rules (id, rule_action, content, rule_target) VALUES (7, 'DOMAIN', 'a.com', 'DIRECT')");
        c.execute("INSERT INTO rules (id, rule_action) VALUES (99, 'DOMAIN')");  // moves last_insert_rowid
    }));
    auto id = await(db->write(Table::rules, [](Connection& c) {
        return upsertColumns(c, "rules", "id",
                             {{"id", std::int64_t(7)}, {"rule_action", std::string("DOMAIN")},
                              {"content", std::string("b.com")}});
    }));
    EXPECT_EQ(id, 7);
    // Checks the new content and the untouched rule_target together. A REPLACE would delete the
    // old row first and leave rule_target NULL, so the count would be 0.
    EXPECT_EQ(await(db->get(scalarQuery("SELECT COUNT(*) FROM rules WHERE id = 7 AND content = 'b.com' AND "
                                        "rule_target = 'DIRECT'"))),
              1);
}

TEST_F(DatabaseTest, LongIdListsAreNotLimitedByBoundValues) {
    std::vector<std::int64_t> ids;
    // 40000 is above SQLite's default limit of 32766 bound values in a statement. Starting at 2^60
    // also makes the ids too large for a double to tell neighbours apart, so a conversion through
    // floating point would show.
    for (std::int64_t i = 0; i < 40000; ++i) ids.push_back(i + (std::int64_t(1) << 60));
    await(db->write(Table::rules, [ids](Connection& c) {
        for (auto id : ids) c.execute("INSERT INTO rules (id, rule_action) VALUES (?, 'DOMAIN')", {id});
        c.execute("INSERT INTO rules (id, rule_action) VALUES (5, 'DOMAIN')");
    }));
    auto removed = await(db->write(Table::rules, [ids](Connection& c) {
        // The last argument negates the list: rows whose id is not in it are deleted, here just id
        // 5. The call further down leaves it out and deletes the 40000 listed rows.
        return deleteWhere(c, "rules", inList("id", ids, true));
    }));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(count("rules"), 40000);
    EXPECT_EQ(await(db->write(Table::rules, [ids](Connection& c) { return deleteWhere(c, "rules", inList("id", ids)); })),
              40000);
}

TEST(WithRollbackTest, RestoresThePreviousValueAndFailsWithTheSameError) {
    test::TempHome home;
    Database db(home.file("database.sqlite"));
    QObject context;
    std::vector<int> state = {1, 2, 3};
    // Copied before the change below, because this is the value that a failed write has to bring
    // back.
    const auto previous = state;
    state.push_back(4);  // the optimistic change

    // A successful write passes its result through and does not call the setter, so state keeps
    // its four elements.
    auto ok = withRollback(&context, db.write(Table::scripts, [](Connection&) { return 5; }),
                           [&](const std::vector<int>& v) { state = v; }, previous);
    EXPECT_EQ(await(ok), 5);
    EXPECT_EQ(state.size(), 4u);

    auto failed = withRollback(
        &context, db.write(Table::scripts, [](Connection& c) { c.execute("INSERT INTO nowhere VALUES (1)"); }),
        [&](const std::vector<int>& v) { state = v; }, previous);
    EXPECT_NE(failureOf(failed).find("nowhere"), std::string::npos);
    // Compared as soon as the failed future has been seen, so the old value has to be back by the
    // time the error is reported.
    EXPECT_EQ(state, previous);
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST(ConnectionTransaction, AFailedCommitRollsBackBeforeTheErrorGoesOn) {
    QTemporaryDir dir;
    Connection c(dir.filePath(QStringLiteral("commit.db")).toStdString());
    c.executeScript(
        "PRAGMA foreign_keys = ON;"
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY "
        "DEFERRED);");
    // A deferred constraint is only checked at the commit, that is the
    // release of the outermost savepoint.
    EXPECT_THROW(c.transaction([&] {
        // Parent 99 does not exist, yet this insert succeeds; the violation stays pending until
        // the commit.
        c.execute("INSERT INTO child (id, parent) VALUES (1, 99)");
        // The inner transaction ends without an error, but its row still belongs to the outer one
        // and has to vanish with it.
        c.transaction([&] { c.execute("INSERT INTO parent (id) VALUES (5)"); });
    }),
                 DatabaseError);
    // SQLite keeps the transaction open when a deferred constraint stops the commit, so an
    // explicit rollback has to follow or later writes would join it.
    EXPECT_FALSE(c.inTransaction());
    EXPECT_EQ(std::get<std::int64_t>(*c.scalar("SELECT COUNT(*) FROM child")), 0);
    EXPECT_EQ(std::get<std::int64_t>(*c.scalar("SELECT COUNT(*) FROM parent")), 0);
    // The next write is its own transaction again, not part of a stale one.
    c.transaction([&] { c.execute("INSERT INTO parent (id) VALUES (7)"); });
    EXPECT_FALSE(c.inTransaction());
    // One row means that 7 was stored and 5 was not; a surviving 5 would give 2.
    EXPECT_EQ(std::get<std::int64_t>(*c.scalar("SELECT COUNT(*) FROM parent")), 1);
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

// A damaged file stops the start with a message that names it and says what
// to do, and the file is left exactly as it was.
TEST(DamagedDatabaseTest, TheFailureNamesTheFileAndWhatToDoAndKeepsIt) {
    test::TempHome home;
    const QString path = home.file("database.sqlite");
    // A SQLite file begins with a fixed 16-byte header text, which this does not match. The
    // content must not be empty, because SQLite takes an empty file for a new database.
    const QByteArray garbage = QByteArray("not SQLite at all, ") + QByteArray(8192, 'x');
    {
        // The scope closes the file, so the bytes are written out before the database opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    Database db(path);
    // The constructor does not look at the file; this query is the first statement and so the one
    // that fails.
    const std::string failure = test::failureOf(db.get(db.profilesDao().query()));
    EXPECT_NE(failure.find(path.toStdString()), std::string::npos) << failure;
    EXPECT_NE(failure.find("damaged"), std::string::npos) << failure;
    EXPECT_NE(failure.find("move that file elsewhere"), std::string::npos) << failure;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares every byte, so a header written over the old content or a freshly created database
    // would be noticed.
    EXPECT_EQ(file.readAll(), garbage);
}

}  // namespace
}  // namespace tessarin
