#pragma once

// The application database: one SQLite connection on its own thread, fed by
// an ordered queue. Every call returns a QFuture; continue it on the UI loop
// with .then(context, ...). Writes run in a transaction and then tell the
// watchers of every table they changed.
//
// The futures finish on the thread that owns the Database (through its event
// loop), never on the database thread: Qt 6.4 can run a continuation twice,
// the second time on a moved-from promise, when .then() attaches on one
// thread while another thread is finishing the future. So call and continue
// from the owner thread, and wait by running its loop, not by blocking it.

#include "database/schema.h"
#include "database/sql.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessarin {

class DatabaseThread;
struct Profile;
struct Script;
struct Rule;
struct ProfileRuleLink;
struct ProxyGroup;
class ProfilesDao;
class ScriptsDao;
class RulesDao;
class ProxyGroupsDao;
class IconRecordsDao;

// A read that can be run once or watched: the tables it reads and the code
// that runs it on the database thread.
template <typename T>
struct Query {
    TableSet reads;
    std::function<T(Connection&)> run;
};

// Several write steps that run in order in one transaction: all or nothing.
class Batch final {
public:
    using Step = std::function<void(Connection&)>;

    void add(TableSet writes, Step step) {
        writes_ |= writes;
        steps_.push_back(std::move(step));
    }
    void execute(TableSet writes, std::string sql, std::vector<SqlValue> values = {}) {
        add(writes, [sql = std::move(sql), values = std::move(values)](Connection& c) { c.execute(sql, values); });
    }
    bool empty() const { return steps_.empty(); }
    TableSet writes() const { return writes_; }
    void run(Connection& c) const {
        for (const auto& step : steps_) step(c);
    }

private:
    std::vector<Step> steps_;
    TableSet writes_;
};

namespace detail {
class WatcherBase : public QObject {
public:
    using QObject::QObject;
    bool cancelled = false;
};
}  // namespace detail

// The subscription of a watched query. It ends when the handle is cancelled
// or destroyed, or when the context object given to watch() is destroyed.
class [[nodiscard]] Watch final {
public:
    Watch() = default;
    explicit Watch(detail::WatcherBase* watcher) : watcher_(watcher) {}
    ~Watch() { cancel(); }
    Watch(Watch&& o) noexcept : watcher_(std::exchange(o.watcher_, nullptr)) {}
    Watch& operator=(Watch&& o) noexcept {
        if (this != &o) {
            cancel();
            watcher_ = std::exchange(o.watcher_, nullptr);
        }
        return *this;
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void cancel() {
        if (watcher_) {
            watcher_->cancelled = true;
            watcher_->deleteLater();
        }
        watcher_ = nullptr;
    }
    bool isActive() const { return watcher_ && !watcher_->cancelled; }

private:
    QPointer<detail::WatcherBase> watcher_;
};

class Database final : public QObject {
    Q_OBJECT

public:
    static constexpr int schemaVersion = kSchemaVersion;
    static constexpr int iconRecordLimit = 1000;

    // An empty path means appPath().databasePath(), asked at the first statement.
    explicit Database(QString path = {}, QObject* parent = nullptr);
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs a query once.
    template <typename T>
    QFuture<T> get(Query<T> query) {
        return submit<T>(false, {}, false, std::move(query.run));
    }

    // Runs body(Connection&) in one transaction and tells the watchers of the
    // declared tables and of every table whose rows changed (cascades included).
    template <typename F, typename R = std::invoke_result_t<F, Connection&>>
    QFuture<R> write(TableSet tables, F body) {
        return submit<R>(true, tables, false, std::move(body));
    }

    // A write that tells no watcher (a raw statement whose follow-up write does).
    template <typename F, typename R = std::invoke_result_t<F, Connection&>>
    QFuture<R> writeSilently(F body) {
        return submit<R>(true, {}, true, std::move(body));
    }

    QFuture<void> runBatch(Batch batch) {
        const TableSet tables = batch.writes();
        return write(tables, [batch = std::move(batch)](Connection& c) { batch.run(c); });
    }

    // Runs the query now and again after every write to a table it reads;
    // results arrive on context's thread, in order. While one run is in
    // flight further changes coalesce into one more run.
    template <typename T>
    Watch watch(Query<T> query, QObject* context, std::function<void(const T&)> onData,
                std::function<void(std::exception_ptr)> onError = {});

    // Closes the connection after the queued statements; the next statement
    // opens it again.
    QFuture<void> close();

    QString path() const { return path_; }

    // True while the destructor finishes the last statements; new ones fail.
    bool isClosing() const { return closing_; }

    // Whole-database writes, each one batch (database_writes.cpp).
    // Stores migrated data: the profiles upserted, and the scripts, rules,
    // links and proxy groups made equal to the given lists. Nothing is
    // written when the first four lists are all empty.
    QFuture<void> restore(std::vector<Profile> profiles, std::vector<Script> scripts, std::vector<Rule> rules,
                          std::vector<ProfileRuleLink> links, std::vector<ProxyGroup> proxyGroups);
    // Replaces the profile's proxy groups and custom rules.
    QFuture<void> setProfileCustomData(std::int64_t profileId, std::vector<ProxyGroup> proxyGroups,
                                       std::vector<Rule> rules);

    ProfilesDao& profilesDao();
    ScriptsDao& scriptsDao();
    RulesDao& rulesDao();
    ProxyGroupsDao& proxyGroupsDao();
    IconRecordsDao& iconRecordsDao();

signals:
    // On the thread that owns this object, after a write committed.
    void tablesChanged(tessarin::TableSet tables);

private:
    DatabaseThread& thread();

    // Called on the database thread when a statement is done: on this
    // object's thread, the watchers of `told` hear of it, then `finish`
    // completes the statement's future. Kept in one queue so both happen in
    // the order the statements ran.
    void settle(TableSet told, std::function<void()> finish);
    void runSettled(bool tellWatchers);

    template <typename R, typename F>
    QFuture<R> submit(bool isWrite, TableSet declared, bool silent, F body);
    void post(std::function<void(Connection*, std::exception_ptr)> job);

    struct Settled {
        TableSet told;
        std::function<void()> finish;
    };

    QString path_;
    bool closing_ = false;
    std::mutex settledMutex_;
    std::deque<Settled> settled_;
    std::unique_ptr<DatabaseThread> thread_;
    std::unique_ptr<ProfilesDao> profilesDao_;
    std::unique_ptr<ScriptsDao> scriptsDao_;
    std::unique_ptr<RulesDao> rulesDao_;
    std::unique_ptr<ProxyGroupsDao> proxyGroupsDao_;
    std::unique_ptr<IconRecordsDao> iconRecordsDao_;
};

// The process-wide database, made on first use unless one was installed.
Database& database();
void installDatabase(std::unique_ptr<Database> db);

// --- implementation ------------------------------------------------------------

template <typename R, typename F>
QFuture<R> Database::submit(bool isWrite, TableSet declared, bool silent, F body) {
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    post([this, promise, body = std::move(body), isWrite, declared, silent](Connection* c,
                                                                             std::exception_ptr openError) mutable {
        TableSet told;
        try {
            if (openError) std::rethrow_exception(openError);
            if constexpr (std::is_void_v<R>) {
                if (isWrite) c->transaction([&] { body(*c); });
                else body(*c);
            } else {
                std::optional<R> result;
                if (isWrite) c->transaction([&] { result.emplace(body(*c)); });
                else result.emplace(body(*c));
                promise->addResult(std::move(*result));
            }
            const TableSet changed = c->takeChangedTables();
            if (isWrite && !silent) told = (declared | changed).withCascades();
        } catch (...) {
            if (c) c->takeChangedTables();
            promise->setException(std::current_exception());
        }
        // The promise leaves this thread with the closure: it is finished,
        // and released, on the owner thread only.
        settle(told, [promise = std::move(promise)] { promise->finish(); });
    });
    return future;
}

namespace detail {

template <typename T>
class Watcher final : public WatcherBase {
public:
    Watcher(Database* db, Query<T> query, QObject* context, std::function<void(const T&)> onData,
            std::function<void(std::exception_ptr)> onError)
        : WatcherBase(context), db_(db), query_(std::move(query)), onData_(std::move(onData)),
          onError_(std::move(onError)) {
        connect(db, &Database::tablesChanged, this, [this](TableSet tables) {
            if (tables.intersects(query_.reads)) refresh();
        });
        refresh();
    }

private:
    void refresh() {
        if (cancelled || !db_ || db_->isClosing()) return;
        if (running_) {
            dirty_ = true;
            return;
        }
        running_ = true;
        // The continuation's context is the database, which outlives every
        // watcher; a watcher that went away meanwhile is simply skipped
        // (a destroyed context object must never be the continuation's), and
        // so is a result that the closing database hands over.
        QPointer<Watcher> self(this);
        db_->get(query_).then(db_.data(), [self](QFuture<T> done) {
            if (self && self->db_ && !self->db_->isClosing()) self->deliver(std::move(done));
        });
    }

    void deliver(QFuture<T> done) {
        {
            running_ = false;
            QPointer<Watcher> alive(this);
            if (!cancelled) {
                // Read in place, neither copied nor taken: takeResult() resets
                // the future's state, and the promise, released after this
                // runs, would then take itself for unfinished and run this
                // continuation a second time.
                const T* value = nullptr;
                std::exception_ptr error;
                try {
                    done.waitForFinished();  // rethrows the statement's error
                    if (done.resultCount() > 0) value = &*done.constBegin();
                    else throw std::runtime_error("The query gave no result");
                } catch (...) {
                    error = std::current_exception();
                }
                if (value) onData_(*value);
                else if (onError_) onError_(error);
            }
            if (alive && dirty_) {
                dirty_ = false;
                refresh();
            }
        }
    }

    QPointer<Database> db_;
    Query<T> query_;
    std::function<void(const T&)> onData_;
    std::function<void(std::exception_ptr)> onError_;
    bool running_ = false;
    bool dirty_ = false;
};

}  // namespace detail

template <typename T>
Watch Database::watch(Query<T> query, QObject* context, std::function<void(const T&)> onData,
                      std::function<void(std::exception_ptr)> onError) {
    return Watch(new detail::Watcher<T>(this, std::move(query), context, std::move(onData), std::move(onError)));
}

// Completes with the write; when the write fails, first calls rollback with
// the previous value (on context's thread) and then fails with the same error.
template <typename T, typename V, typename Rollback>
QFuture<T> withRollback(QObject* context, QFuture<T> write, Rollback rollback, V previous) {
    return write.then(context, [rollback = std::move(rollback), previous = std::move(previous)](QFuture<T> done) {
        try {
            if constexpr (std::is_void_v<T>) done.waitForFinished();
            else return done.result();
        } catch (...) {
            rollback(previous);
            throw;
        }
    });
}

}  // namespace tessarin
