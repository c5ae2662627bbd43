#pragma once

// The application's settings in the key-value store: the settings document
// under "config", the stored data's schema version under "version", and the
// older layout's core settings under "clash_config" (read once, then removed).

#include "common/shared_preferences.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace tessarin {

class Preferences final : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;
    using StoreHandle = std::shared_ptr<SharedPreferences>;

    static constexpr std::int64_t currentVersion = 2;

    // Every operation waits for the store; a null handle means the store
    // could not be opened.
    explicit Preferences(QFuture<StoreHandle> store, QObject* parent = nullptr);

    QFuture<bool> isInit();
    // The object under "config"; absent when there is no store, no such key
    // or the text is not a JSON object. A damaged text is kept aside first.
    QFuture<std::optional<Json>> getConfigMap();
    // Writes the document's JSON text under "config"; false when there is no
    // store or the write failed.
    QFuture<bool> saveConfigJson(const Json& config);
    // The document through its record form (found by ADL where the record
    // type is declared).
    template <typename Document>
    QFuture<bool> saveConfig(const Document& config) {
        return saveConfigJson(toJson(config));
    }
    // 0 when there is no store or no version; a stored value that is not an
    // integer fails the future.
    QFuture<std::int64_t> getVersion();
    QFuture<void> setVersion();
    QFuture<std::optional<Json>> getClashConfigMap();
    QFuture<void> clearClashConfig();
    // Removes every key, those of other services included.
    QFuture<void> clearPreferences();

    // The key under which the last damaged "config" text was kept aside this
    // run, empty when none.
    QString damagedConfigKey() const { return damagedConfigKey_; }

    static constexpr const char* damagedConfigPrefix = "config.damaged-";

signals:
    // A damaged "config" text was kept aside under keptKey before the
    // defaults take its place; the user should be told.
    void configDamaged(const QString& keptKey);

private:
    void keepDamagedConfig(const StoreHandle& store, const Json& damaged);

    QFuture<StoreHandle> store_;
    QString damagedConfigKey_;
};

// The process-wide instance over sharedPreferences(), made on first use.
Preferences& preferences();
// Replaces the process-wide instance (start-up, tests); null drops it so the
// next use makes a fresh one.
void installPreferences(std::unique_ptr<Preferences> instance);

}  // namespace tessarin
