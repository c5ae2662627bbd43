#include "database/database.h"

#include "common/app_path.h"
#include "database/database_thread.h"
#include "database/icon_records_dao.h"
#include "database/profiles_dao.h"
#include "database/proxy_groups_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"

#include <QMetaObject>

namespace tessarin {

Database::Database(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

Database::~Database() {
    // Finishes the queued statements before the stores and this object go.
    thread_.reset();
}

DatabaseThread& Database::thread() {
    if (!thread_) {
        if (path_.isEmpty()) path_ = appPath().databasePath();
        thread_ = std::make_unique<DatabaseThread>(path_);
    }
    return *thread_;
}

void Database::post(std::function<void(Connection*, std::exception_ptr)> job) { thread().post(std::move(job)); }

void Database::publish(TableSet tables) {
    if (tables.empty()) return;
    // Posted before the write's future finishes, so a caller continuing on the
    // UI loop finds its watchers already told.
    QMetaObject::invokeMethod(this, [this, tables] { emit tablesChanged(tables); }, Qt::QueuedConnection);
}

QFuture<void> Database::close() {
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (!thread_) {
        promise->finish();
        return future;
    }
    thread_->postClose([promise] { promise->finish(); });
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
