/*
 * Applies proxy settings through a ProxySettingsStore and can put the previous ones back, using a
 * JSON record that holds, per key, the value found before and the value set. A start reads the
 * current values, writes the record and then the settings; a stop reads the record, restores the
 * keys that still hold what was set and then deletes the record. Both run on a one-thread pool
 * under a mutex, so they do not overlap. Because the record is a file, a stop in a later run can
 * undo a start from an earlier one.
 */
#include "platform/system_proxy.h"

#include "common/print.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <map>

namespace tessarin {

namespace {

struct RecordEntry {
    QString key;
    ProxySettingsStore::Value earlier;
    QString ours;
};

struct Record {
    QString desktop;
    std::vector<RecordEntry> entries;
};

// An unset value becomes JSON null, which readRecord tells apart from an empty string.
QJsonValue toJson(const ProxySettingsStore::Value& value) { return value ? QJsonValue(*value) : QJsonValue(); }

// A file that cannot be opened, as when nothing was set, gives none silently; one that is not a
// JSON object is logged and then treated the same.
std::optional<Record> readRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject()) {
        CommonPrint::log("system proxy record unreadable, ignored: " + path.toStdString(), LogLevel::warning);
        return std::nullopt;
    }
    Record record;
    record.desktop = doc.object().value(QStringLiteral("desktop")).toString();
    for (const QJsonValue& item : doc.object().value(QStringLiteral("keys")).toArray()) {
        const QJsonObject entry = item.toObject();
        const QJsonValue earlier = entry.value(QStringLiteral("earlier"));
        record.entries.push_back({entry.value(QStringLiteral("key")).toString(),
                                  earlier.isString() ? ProxySettingsStore::Value(earlier.toString())
                                                     : ProxySettingsStore::Value(),
                                  entry.value(QStringLiteral("ours")).toString()});
    }
    return record;
}

bool writeRecord(const QString& path, const Record& record) {
    QJsonArray keys;
    for (const auto& entry : record.entries) {
        keys.append(QJsonObject{{QStringLiteral("key"), entry.key},
                                {QStringLiteral("earlier"), toJson(entry.earlier)},
                                {QStringLiteral("ours"), entry.ours}});
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("desktop"), record.desktop}, {QStringLiteral("keys"), keys}})
            .toJson();
    // QSaveFile writes to a temporary file and replaces the old record on commit, so an
    // interrupted write leaves the earlier record whole. The permissions are narrowed before the
    // bytes go in.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) &&
           file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

SystemProxyPlatform::SystemProxyPlatform(std::unique_ptr<ProxySettingsStore> store, QString recordPath,
                                         std::shared_ptr<CommandRunner> runner)
    : runner_(std::move(runner)), store_(std::move(store)), recordPath_(std::move(recordPath)) {
    // One thread keeps starts and stops in the order they were called.
    pool_.setMaxThreadCount(1);
}

// Queued jobs use this object, so they must end before its members do; a stop requested just
// before still completes.
SystemProxyPlatform::~SystemProxyPlatform() { pool_.waitForDone(); }

QFuture<ProxyAnswer> SystemProxyPlatform::startProxy(int port, const QStringList& bypassDomain) {
    return QtConcurrent::run(&pool_, [this, port, bypassDomain] { return ProxyAnswer(startNow(port, bypassDomain)); });
}

QFuture<ProxyAnswer> SystemProxyPlatform::stopProxy() {
    return QtConcurrent::run(&pool_, [this] { return ProxyAnswer(stopNow()); });
}

bool SystemProxyPlatform::startNow(int port, const QStringList& bypassDomain) {
    std::lock_guard lock(mutex_);
    const auto values = store_->proxyValues(port, bypassDomain);

    // A record left by an earlier start (or a killed run) keeps its earlier
    // values for keys still holding what it set: those are the user's.
    std::map<QString, RecordEntry> previous;
    if (auto old = readRecord(recordPath_); old && old->desktop == store_->desktop()) {
        for (auto& entry : old->entries) previous.emplace(entry.key, entry);
    }

    Record record{store_->desktop(), {}};
    for (const auto& [key, ours] : values) {
        ProxySettingsStore::Value current;
        // A key that cannot be read could not be restored either, so the start gives up while
        // nothing has been changed.
        if (!store_->read(key, current)) {
            CommonPrint::log("system proxy: cannot read " + key.toStdString(), LogLevel::warning);
            return false;
        }
        const auto it = previous.find(key);
        // With 8080 set by the user, a start on 7890 records earlier 8080 and ours 7890. A second
        // start on 7891 reads 7890, sees that it is ours and keeps 8080 as the earlier value. Had
        // the user changed it to 9090 in between, 9090 would be recorded instead.
        const bool stillOurs = it != previous.end() && current == ProxySettingsStore::Value(it->second.ours);
        record.entries.push_back({key, stillOurs ? it->second.earlier : current, ours});
    }
    // Recorded before anything changes, so a kill at any point can be undone.
    if (!writeRecord(recordPath_, record)) {
        CommonPrint::log("system proxy: cannot write " + recordPath_.toStdString(), LogLevel::warning);
        return false;
    }
    bool ok = true;
    // write stands before ok, so one failed key does not keep the rest from being tried.
    for (const auto& [key, ours] : values) ok = store_->write(key, ours) && ok;
    store_->changed();
    return ok;
}

bool SystemProxyPlatform::stopNow() {
    std::lock_guard lock(mutex_);
    const auto record = readRecord(recordPath_);
    // Nothing of ours is set: a proxy the user set stays as it is.
    if (!record) return true;
    if (record->desktop != store_->desktop()) {
        CommonPrint::log("system proxy record of another desktop left alone: " + record->desktop.toStdString(),
                         LogLevel::warning);
        return true;
    }
    bool ok = true;
    // Switch first, so the proxy is off before its address is cleared.
    for (auto it = record->entries.rbegin(); it != record->entries.rend(); ++it) {
        ProxySettingsStore::Value current;
        if (!store_->read(it->key, current)) {
            // The stop now counts as failed, but the remaining keys are still restored.
            ok = false;
            continue;
        }
        if (current != ProxySettingsStore::Value(it->ours)) continue;  // changed since: the user's now
        // An empty earlier value makes write unset the key again.
        ok = store_->write(it->key, it->earlier) && ok;
    }
    store_->changed();
    // Kept on failure, so the next stop tries again.
    if (ok) QFile::remove(recordPath_);
    return ok;
}

std::unique_ptr<ProxyPlatform> makeDesktopProxyPlatform(const QString& currentDesktop, const QString& recordPath,
                                                        std::shared_ptr<CommandRunner> runner) {
    // Whole entries are compared, in upper case: ubuntu:GNOME becomes UBUNTU and GNOME, and the
    // second matches.
    const QStringList desktops = currentDesktop.toUpper().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto has = [&](const char* name) { return desktops.contains(QLatin1String(name)); };
    // The store gets only a reference to the runner; the shared pointer passed to the platform
    // keeps it alive.
    if (has("KDE")) return std::make_unique<SystemProxyPlatform>(std::make_unique<KdeProxySettings>(*runner), recordPath, runner);
    // These desktops read GNOME's proxy settings.
    if (has("GNOME") || has("UNITY") || has("CINNAMON") || has("BUDGIE") || has("PANTHEON") || has("X-CINNAMON")) {
        return std::make_unique<SystemProxyPlatform>(std::make_unique<GnomeProxySettings>(*runner), recordPath,
                                                     runner);
    }
    CommonPrint::log("system proxy: not supported on the desktop \"" + currentDesktop.toStdString() +
                         "\" (GNOME-like or KDE needed); the proxy stays unset",
                     LogLevel::warning);
    return nullptr;
}

}  // namespace tessarin
