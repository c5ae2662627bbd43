#pragma once

// The migration of older stored data at start-up. Stored data carries a
// schema version in the settings store; version 0 kept everything (settings,
// profiles, scripts with their code, rules, overrides) in one settings map,
// which is converted on a worker into records, files and an id map. Version 2
// is stored only after the caller has stored what the conversion produced.

#include "models/config.h"
#include "models/view_state.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <qcoro6/qcoro/qcorofwd.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tessarin {

class Preferences;

class MigrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Migration final : public QObject {
    Q_OBJECT
public:
    // Stores what the migration produced and gives the settings document to use.
    using OnMigrate = std::function<QFuture<Config>(MigrationData)>;

    static constexpr const char* damagedMessage = "Local data is damaged. A reset is required to fix this issue.";

    // Without a settings store, the process-wide preferences(); without a
    // home, appPath()'s, each asked at the call.
    explicit Migration(Preferences* preferences = nullptr, QString homeDir = {}, QObject* parent = nullptr);

    // Decides by the stored version; see the .cpp. Runs on the UI loop.
    QFuture<Config> migrationIfNeeded(std::optional<Json> configMap, OnMigrate onMigrate);

    // The conversion of a version-0 map, on the thread pool with copied input.
    static QFuture<MigrationData> oldToNowTask(Json configMap, QString homeDir);
    // Its body: reads old profile files under oldHome, writes the new
    // profile and script files under newHome. Throws on any failure; files
    // already written stay.
    static MigrationData oldToNow(Json configMap, const QString& oldHome, const QString& newHome);

    // Older data defaulted to a light theme; it follows the system now.
    static void migrateThemeModeToSystem(std::optional<Json>& configMap);

private:
    QCoro::Task<Config> migrate(std::optional<Json> configMap, OnMigrate onMigrate);
    Preferences& store() const;
    QString home() const;

    Preferences* preferences_;
    QString homeDir_;
};

// The process-wide migration, made on first use.
Migration& migration();

}  // namespace tessarin
