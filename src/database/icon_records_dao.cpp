/*
 * Keeps one row per address with the time of its last use, and finds addresses by substring. Both
 * ways of recording end in putOn, which stores the row first and then trims, so the new row counts
 * towards the limit.
 */
#include "database/icon_records_dao.h"

#include <QDateTime>

namespace tessarin {

std::vector<Column> IconRecordsCompanion::columns() const {
    std::vector<Column> out;
    addColumn(out, "url", url);
    addColumn(out, "last_accessed", lastAccessed);
    addColumn(out, "rowid", rowid);
    return out;
}

IconRecordsDao::IconRecordsDao(Database& db, int limit)
    : db_(db), limit_(limit), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

QFuture<std::vector<IconRecord>> IconRecordsDao::query(std::string text) {
    return db_.get(Query<std::vector<IconRecord>>{Table::iconRecords, [text = std::move(text)](Connection& c) {
        Statement& st = c.prepare(
            "SELECT url, last_accessed FROM icon_records WHERE url LIKE '%' || ? || '%' ESCAPE '\\' "
            "ORDER BY last_accessed DESC");
        // The text is matched as it is: its own "%" and "_" are not wildcards.
        std::string escaped;
        escaped.reserve(text.size());
        for (const char ch : text) {
            // The backslash is escaped too, being the ESCAPE character itself: "a_5%" is bound as
            // "a\_5\%".
            if (ch == '%' || ch == '_' || ch == '\\') escaped += '\\';
            escaped += ch;
        }
        st.bind(1, escaped);
        std::vector<IconRecord> out;
        while (st.step()) out.push_back({requiredText(st, 0), requiredInt(st, 1)});
        st.reset();
        return out;
    }});
}

void IconRecordsDao::putOn(Connection& c, const std::string& url, std::int64_t now, int limit) {
    upsertRow(c, IconRecordsCompanion::insert(url, now));
    const auto count = std::get<std::int64_t>(*c.scalar("SELECT COUNT(*) FROM icon_records"));
    if (count > limit) {
        // With a limit of 100 and 103 rows, the three with the oldest times go.
        c.execute("DELETE FROM icon_records WHERE url IN (SELECT url FROM icon_records ORDER BY last_accessed ASC "
                  "LIMIT ?)",
                  {count - limit});
    }
}

QFuture<void> IconRecordsDao::put(std::string url) {
    // Read before the write is handed over, so the stamp is the time of the call even if the write
    // has to wait.
    const std::int64_t now = clock_();
    return db_.write(Table::iconRecords,
                     [url = std::move(url), now, limit = limit_](Connection& c) { putOn(c, url, now, limit); });
}

QFuture<void> IconRecordsDao::putIfAbsent(std::string url) {
    const std::int64_t now = clock_();
    // One transaction, so a concurrent put cannot slip between the look and the write.
    return db_.write(Table::iconRecords, [url = std::move(url), now, limit = limit_](Connection& c) {
        // A known address keeps its old time, and no trimming takes place.
        if (c.scalar("SELECT 1 FROM icon_records WHERE url = ?", {url})) return;
        putOn(c, url, now, limit);
    });
}

}  // namespace tessarin
