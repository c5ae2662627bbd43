/*
 * Callers put entries on a queue under the mutex, and one worker takes them off and runs them with
 * the lock released, so a job may itself post more work. Only the worker uses the connection,
 * which therefore has no lock of its own. A close request travels through the same queue, so jobs
 * posted before it still run on the old connection. A failure to open is passed to the job instead
 * of ending the worker, and the next job tries again.
 */
#include "database/database_thread.h"

#include "database/schema.h"
#include "database/sql.h"

#include <QFile>

namespace tessarin {

DatabaseThread::DatabaseThread(QString path) : path_(std::move(path)) {
    // Started in the body, when the mutex, queue and flags that loop() uses are already
    // constructed.
    thread_ = std::thread([this] { loop(); });
}

DatabaseThread::~DatabaseThread() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex: otherwise the worker could test the flag, miss the notify and sleep
        // on while join() waits.
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void DatabaseThread::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Entry{std::move(job), {}, false});
    }
    wake_.notify_one();
}

void DatabaseThread::postClose(std::function<void()> done) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Entry{{}, std::move(done), true});
    }
    wake_.notify_one();
}

Connection* DatabaseThread::ensureOpen() {
    if (connection_) return connection_.get();
    // The file holds the user's subscriptions: owner-only, created so before
    // SQLite ever opens it (its journal files take the same mode).
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(path_);
    if (!file.exists()) {
        // NewOnly makes the open fail rather than truncate a file that appeared after the check.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly)) file.close();
    } else if (file.permissions() & ~(ownerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) {
        file.setPermissions(ownerOnly);
    }
    try {
        auto connection = std::make_unique<Connection>(path_.toStdString());
        // The connection is kept only after this succeeds, so a failure here leaves the next job
        // to start afresh.
        prepareSchema(*connection);
        connection_ = std::move(connection);
    } catch (const DatabaseError& e) {
        // The file stays as it is; the message names it and says what the
        // user can do, since this stops the start.
        const std::string what = e.what();
        const bool damaged = what.find("file is not a database") != std::string::npos ||
                             what.find("malformed") != std::string::npos;
        if (!damaged) throw;
        throw DatabaseError("the database file \"" + path_.toStdString() + "\" is damaged (" + what +
                            ") and was left as it is. To start again with empty profiles, quit, move that file "
                            "elsewhere (keep it if you want to try to recover it), then start Tessarin again; it "
                            "makes a new one.");
    }
    return connection_.get();
}

void DatabaseThread::loop() {
    for (;;) {
        Entry entry;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // The queue is tested rather than the flag, so entries still waiting at shutdown run
            // first.
            if (queue_.empty()) break;  // stopping with nothing left to do
            entry = std::move(queue_.front());
            queue_.pop_front();
        }
        if (entry.closes) {
            connection_.reset();
            if (entry.closed) entry.closed();
            continue;
        }
        Connection* connection = nullptr;
        std::exception_ptr openError;
        try {
            connection = ensureOpen();
        } catch (...) {
            openError = std::current_exception();
        }
        entry.job(connection, openError);
    }
    connection_.reset();
}

}  // namespace tessarin
