#include "database/database.h"

#include "common/app_path.h"
#include "database/database_thread.h"
#include "database/icon_records_dao.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"

#include <QMetaObject>

#include <stdexcept>

namespace tessarin {

Database::Database(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

Database::~Database() {
    // Finishes the queued statements before the stores and this object go;
    // their futures finish here too. Watchers are no longer told.
    closing_ = true;
    thread_.reset();
    runSettled(false);
}

DatabaseThread& Database::thread() {
    if (!thread_) {
        if (path_.isEmpty()) path_ = appPath().databasePath();
        thread_ = std::make_unique<DatabaseThread>(path_);
    }
    return *thread_;
}

void Database::post(std::function<void(Connection*, std::exception_ptr)> job) {
    if (closing_) {
        // A statement started while closing (by a continuation the last
        // statements ran) fails instead of opening the file again.
        job(nullptr, std::make_exception_ptr(std::runtime_error("The database is closed")));
        return;
    }
    thread().post(std::move(job));
}

void Database::settle(TableSet told, std::function<void()> finish) {
    {
        std::lock_guard lock(settledMutex_);
        settled_.push_back(Settled{told, std::move(finish)});
    }
    QMetaObject::invokeMethod(this, [this] { runSettled(true); }, Qt::QueuedConnection);
}

void Database::runSettled(bool tellWatchers) {
    // One at a time, outside the lock: a continuation may start statements
    // or run the event loop, which comes back here.
    for (;;) {
        Settled next;
        {
            std::lock_guard lock(settledMutex_);
            if (settled_.empty()) return;
            next = std::move(settled_.front());
            settled_.pop_front();
        }
        // Told first, so a caller continuing the write finds its watchers
        // already told.
        if (tellWatchers && !next.told.empty()) emit tablesChanged(next.told);
        next.finish();
    }
}

QFuture<void> Database::close() {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (!thread_) {
        promise->finish();
        return future;
    }
    thread_->postClose([this, promise]() mutable { settle({}, [promise = std::move(promise)] { promise->finish(); }); });
    return future;
}

ProfilesDao& Database::profilesDao() {
    if (!profilesDao_) profilesDao_ = std::make_unique<ProfilesDao>(*this);
    return *profilesDao_;
}

ScriptsDao& Database::scriptsDao() {
    if (!scriptsDao_) scriptsDao_ = std::make_unique<ScriptsDao>(*this);
    return *scriptsDao_;
}

RulesDao& Database::rulesDao() {
    if (!rulesDao_) rulesDao_ = std::make_unique<RulesDao>(*this);
    return *rulesDao_;
}

ProxyGroupsDao& Database::proxyGroupsDao() {
    if (!proxyGroupsDao_) proxyGroupsDao_ = std::make_unique<ProxyGroupsDao>(*this);
    return *proxyGroupsDao_;
}

IconRecordsDao& Database::iconRecordsDao() {
    if (!iconRecordsDao_) iconRecordsDao_ = std::make_unique<IconRecordsDao>(*this, iconRecordLimit);
    return *iconRecordsDao_;
}

namespace {
std::unique_ptr<Database>& instance() {
    static std::unique_ptr<Database> db;
    return db;
}
}  // namespace

Database& database() {
    auto& db = instance();
    if (!db) db = std::make_unique<Database>();
    return *db;
}

void installDatabase(std::unique_ptr<Database> db) { instance() = std::move(db); }

}  // namespace tessarin
