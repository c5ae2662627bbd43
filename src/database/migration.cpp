/*
 * Converts settings stored by an older version and hands the result to the caller's onMigrate,
 * whose Config becomes the answer. For version 0, oldToNow runs on a pool thread: it renames keys,
 * replaces text ids with numbers, splits scripts, rules and profiles into lists and writes their
 * files under the new ids. Later versions below the current one get only the theme step. The new
 * version number is stored last, so a step that fails before then leaves the old number in place.
 */
#include "database/migration.h"

#include "common/app_path.h"
#include "common/async_flow.h"
#include "common/file_ops.h"
#include "common/preferences.h"
#include "common/print.h"
#include "common/snowflake.h"
#include "models/app_records.h"
#include "models/profile.h"
#include "models/profile_config.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tessarin {
namespace {

// Null counts as missing and a non-object has no keys, so callers need not check the kind of map
// first.
bool isPresent(const Json& map, const char* key) {
    return map.is_object() && map.contains(key) && !map[key].is_null();
}

// A text value of an old entry: absent when missing or null; any other kind
// fails the whole migration.
std::optional<std::string> optText(const Json& entry, const char* key, const char* what) {
    if (!entry.is_object()) throw MigrationError(std::string("an old ") + what + " entry is not an object");
    if (!isPresent(entry, key)) return std::nullopt;
    const Json& v = entry[key];
    if (!v.is_string()) throw MigrationError(std::string("the \"") + key + "\" of an old " + what + " is not a text");
    return v.get<std::string>();
}

std::string requiredText(const Json& entry, const char* key, const char* what) {
    auto v = optText(entry, key, what);
    if (!v) throw MigrationError(std::string("an old ") + what + " has no \"" + key + "\"");
    return *v;
}

const Json& listAt(const Json& map, const char* key) {
    // Static because a reference is returned: a missing list must still refer to something that
    // outlives the call. In the other case the result points into map and lasts only as long as
    // that value stays in place.
    static const Json empty = Json::array();
    if (!isPresent(map, key)) return empty;
    if (!map[key].is_array()) throw MigrationError(std::string("the old \"") + key + "\" is not a list");
    return map[key];
}

// Sets target[key] to value, or removes it when the value is absent. The
// value is copied first: it may live in target, whose storage the insertion moves.
void setOrErase(Json& target, const char* key, const Json* value) {
    if (value && !value->is_null()) {
        Json copy = *value;
        target[key] = std::move(copy);
    } else {
        target.erase(key);
    }
}

const Json* find(const Json& map, const char* key) { return isPresent(map, key) ? &map[key] : nullptr; }

// Old ids end up in file names; only plain ones are used there.
bool isPlainId(const std::string& id) {
    // Dots and slashes do not match, so an id like "../a" is refused as a file name.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(QString::fromStdString(id)).hasMatch();
}

// Gives each old text id one new number. Scripts, rules and profiles share one instance, so the
// same text gives the same number wherever it occurs. map() creates an entry when needed; find()
// only looks, so a reference to something that was not converted stays unresolved.
class IdMap {
public:
    std::int64_t map(const std::string& old) {
        auto [it, added] = ids_.try_emplace(old, 0);
        // A new id is drawn only for text not seen before; a repeat returns the number already
        // stored.
        if (added) it->second = snowflake().id();
        return it->second;
    }
    std::optional<std::int64_t> find(const std::string& old) const {
        auto it = ids_.find(old);
        if (it == ids_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, std::int64_t> ids_;
};

ProfileRuleLink makeLink(std::optional<std::int64_t> profileId, std::int64_t ruleId, std::optional<RuleScene> scene) {
    ProfileRuleLink link;
    link.profileId = profileId;
    link.ruleId = ruleId;
    link.scene = scene;
    return link;
}

// Copies values from the old key names to the new ones, leaving the old keys in the map. When an
// old key is missing, setOrErase removes the new one. The order matters for access control:
// isAccessControl goes into accessControl.enable, that object goes into vpnProps.accessControl,
// and the next block copies it to vpnProps.accessControlProps. With isAccessControl true,
// accessControlProps.enable therefore ends up true.
void convertSettingsKeys(Json& m) {
    if (isPresent(m, "accessControl") && m["accessControl"].is_object()) {
        setOrErase(m["accessControl"], "enable", find(m, "isAccessControl"));
        if (isPresent(m, "vpnProps") && m["vpnProps"].is_object()) m["vpnProps"]["accessControl"] = m["accessControl"];
    }
    if (isPresent(m, "vpnProps") && m["vpnProps"].is_object()) {
        Json& vpn = m["vpnProps"];
        const Json* access = find(vpn, "accessControl");
        const Json copy = access ? *access : Json();
        setOrErase(vpn, "accessControlProps", access ? &copy : nullptr);
    }
    setOrErase(m, "davProps", find(m, "dav"));
    // A missing or malformed appSetting starts as an empty object, so appSettingProps is written
    // in either case.
    Json appSetting = isPresent(m, "appSetting") && m["appSetting"].is_object() ? m["appSetting"] : Json::object();
    const Json* recovery = find(appSetting, "recoveryStrategy");
    const Json recoveryCopy = recovery ? *recovery : Json();
    setOrErase(appSetting, "restoreStrategy", recovery ? &recoveryCopy : nullptr);
    m["appSettingProps"] = std::move(appSetting);
    setOrErase(m, "proxiesStyleProps", find(m, "proxiesStyle"));
}

}  // namespace

Migration::Migration(Preferences* preferences, QString homeDir, QObject* parent)
    : QObject(parent), preferences_(preferences), homeDir_(std::move(homeDir)) {}

// A null pointer given to the constructor means the process-wide store, looked up afresh at each
// call.
Preferences& Migration::store() const { return preferences_ ? *preferences_ : preferences(); }

QString Migration::home() const { return homeDir_.isEmpty() ? appPath().homeDirPath() : homeDir_; }

void Migration::migrateThemeModeToSystem(std::optional<Json>& configMap) {
    if (!configMap || !configMap->is_object()) return;
    Json& m = *configMap;
    if (!m.contains("themeProps") || m["themeProps"].is_null()) {
        m["themeProps"] = Json{{"themeMode", "system"}};
        return;
    }
    Json& theme = m["themeProps"];
    if (!theme.is_object()) return;
    // Missing, null and "light" become "system"; a value such as "dark" stays as it is.
    if (!theme.contains("themeMode") || theme["themeMode"].is_null() || theme["themeMode"] == "light") {
        theme["themeMode"] = "system";
    }
}

// Takes the map by value because its entries are rewritten in place. Scripts and global rules are
// converted before the profiles, since profiles refer to them by old id and those references
// resolve only through ids already in the map.
MigrationData Migration::oldToNow(Json m, const QString& oldHome, const QString& newHome) {
    if (!m.is_object()) throw MigrationError("the old settings are not a JSON object");
    IdMap ids;
    MigrationData data;
    convertSettingsKeys(m);

    // Scripts: their code moves into files named by the new ids.
    const Json* scripts = &listAt(m, "scripts");
    // The list inside scriptProps is used only when the top-level one is missing or empty.
    if (scripts->empty() && isPresent(m, "scriptProps") && m["scriptProps"].is_object()) {
        scripts = &listAt(m["scriptProps"], "scripts");
    }
    for (const Json& entry : *scripts) {
        const auto oldId = optText(entry, "id", "script");
        const auto content = optText(entry, "content", "script");
        const auto label = optText(entry, "label", "script");
        // An incomplete script is skipped before it gets a new id, so a profile that names it
        // loses its scriptId below.
        if (!oldId || !content || !label) continue;
        Script script;
        script.id = ids.map(*oldId);
        script.label = *label;
        script.lastUpdateTime = DateTime::now();
        files::write(QDir(newHome).filePath(QStringLiteral("scripts/%1.js").arg(script.id)),
                     QByteArray::fromStdString(*content));
        data.scripts.push_back(std::move(script));
    }

    // Global rules, each with a link of no profile.
    std::vector<ProfileRuleLink> globalLinks;
    // A modifiable stand-by list for a missing key: the loops change entries in place, while
    // listAt gives read-only access.
    Json none = Json::array();
    (void)listAt(m, "rules");  // a "rules" that is not a list fails here
    (void)listAt(m, "profiles");
    for (Json& entry : isPresent(m, "rules") ? m["rules"] : none) {
        // Unlike a script, a rule without an id fails the migration, whereas a missing value is
        // parsed as empty text.
        const std::int64_t id = ids.map(requiredText(entry, "id", "rule"));
        entry["id"] = id;
        data.rules.push_back(Rule::parse(optText(entry, "value", "rule").value_or(""), id));
        globalLinks.push_back(makeLink(std::nullopt, id, std::nullopt));
    }

    std::vector<Rule> addedRules;
    std::vector<ProfileRuleLink> profileLinks;
    for (Json& entry : isPresent(m, "profiles") ? m["profiles"] : none) {
        const auto oldId = optText(entry, "id", "profile");
        // A profile without an id is left out of the result, and its file is not copied.
        if (!oldId) continue;
        const std::int64_t profileId = ids.map(*oldId);
        entry["id"] = profileId;
        if (isPresent(entry, "overwrite") && entry["overwrite"].is_object()) {
            const Json overwrite = entry["overwrite"];  // a copy: entry changes below
            std::vector<ProfileRuleLink> disabled;
            if (isPresent(overwrite, "standardOverwrite") && overwrite["standardOverwrite"].is_object()) {
                const Json& standard = overwrite["standardOverwrite"];
                for (const Json& added : listAt(standard, "addedRules")) {
                    const std::int64_t ruleId = ids.map(requiredText(added, "id", "rule"));
                    addedRules.push_back(Rule::parse(optText(added, "value", "rule").value_or(""), ruleId));
                    profileLinks.push_back(makeLink(profileId, ruleId, RuleScene::added));
                }
                for (const Json& old : listAt(standard, "disabledRuleIds")) {
                    if (!old.is_string()) continue;
                    // Looked up, not created: an id that matches no converted entry gives no link.
                    // The profile's own added rules were mapped just above, so they can be found
                    // here as well as the global ones.
                    if (auto ruleId = ids.find(old.get<std::string>())) {
                        disabled.push_back(makeLink(profileId, *ruleId, RuleScene::disabled));
                    }
                }
            }
            profileLinks.insert(profileLinks.end(), disabled.begin(), disabled.end());
            if (isPresent(overwrite, "scriptOverwrite") && overwrite["scriptOverwrite"].is_object()) {
                const auto oldScript = optText(overwrite["scriptOverwrite"], "scriptId", "script override");
                const auto scriptId = oldScript ? ids.find(*oldScript) : std::nullopt;
                // The old text id is replaced by the number or removed, so it does not stay behind
                // when the script was not converted.
                if (scriptId) entry["scriptId"] = *scriptId;
                else entry.erase("scriptId");
            }
            setOrErase(entry, "overwriteType", find(overwrite, "type"));
        }
        // The profile's file follows it to its new id; the old one stays.
        const QString source = QDir(oldHome).filePath(QStringLiteral("profiles/%1.yaml").arg(QString::fromStdString(*oldId)));
        // Only the file copy is skipped for such an id; the profile itself is still converted.
        if (!isPlainId(*oldId)) {
            CommonPrint::log("migration: the profile file of an old id that is not a plain name was not copied",
                             LogLevel::warning);
        } else if (QFileInfo::exists(source)) {
            files::copy(source, QDir(newHome).filePath(QStringLiteral("profiles/%1.yaml").arg(profileId)));
        }
        try {
            // Decoded last, once the id, scriptId and overwriteType in the entry have their new
            // values.
            data.profiles.push_back(tessarin::fromJson<Profile>(entry));
        } catch (const std::exception& e) {
            throw MigrationError(std::string("an old profile cannot be read: ") + e.what());
        }
    }

    if (isPresent(m, "currentProfileId")) {
        const Json& current = m["currentProfileId"];
        // A value that is not text is compared by its JSON form, so the number 17 matches the old
        // id "17". If nothing matches, the key is removed.
        const std::string old = current.is_string() ? current.get<std::string>() : current.dump();
        if (auto id = ids.find(old)) m["currentProfileId"] = *id;
        else m.erase("currentProfileId");
    } else {
        m.erase("currentProfileId");
    }
    // Their entries are converted above; left in the map they would not
    // decode as the document's own lists.
    m.erase("scripts");
    m.erase("rules");

    // Rules added by profiles follow the global ones, and the links below keep the same order.
    data.rules.insert(data.rules.end(), addedRules.begin(), addedRules.end());
    data.links = std::move(globalLinks);
    data.links.insert(data.links.end(), profileLinks.begin(), profileLinks.end());
    data.configMap = std::move(m);
    return data;
}

QFuture<MigrationData> Migration::oldToNowTask(Json configMap, QString homeDir) {
    return QtConcurrent::run([configMap = std::move(configMap), homeDir = std::move(homeDir)]() {
        // Old and new home are the same folder here, so the copies land beside the originals under
        // their new names.
        return oldToNow(configMap, homeDir, homeDir);
    });
}

QFuture<Config> Migration::migrationIfNeeded(std::optional<Json> configMap, OnMigrate onMigrate) {
    return asFuture(migrate(std::move(configMap), std::move(onMigrate)));
}

QCoro::Task<Config> Migration::migrate(std::optional<Json> configMap, OnMigrate onMigrate) {
    // The process-wide store may be replaced while a step runs: the flow
    // works for both objects.
    const QPointer<Preferences> prefs(&store());
    const LifetimeGuard alive([self = QPointer<Migration>(this), prefs] { return self && prefs; });
    // Read before the first wait, so the whole run uses one folder.
    const QString homeDir = home();

    std::int64_t oldVersion = co_await alive(prefs->getVersion());
    if (oldVersion == Preferences::currentVersion) {
        if (!configMap) co_return Config{};
        try {
            Config config = Config::fromJson(*configMap);
            co_return config;
        } catch (const std::exception&) {
            // A version-0 map stored under version 2 by an older release.
            if (!isPresent(*configMap, "proxiesStyle")) throw MigrationError(damagedMessage);
            // Sends the map through the full conversion below, and the theme step too, as if
            // version 0 had been stored.
            oldVersion = 0;
        }
    }

    bool hadClashConfig = false;
    MigrationData data;
    if (oldVersion == 0 && configMap) {
        std::optional<Json> clash = co_await alive(prefs->getClashConfigMap());
        Json map = *configMap;
        if (clash) {
            // The separately stored core settings join the map before conversion, replacing a
            // patchClashConfig already in it.
            map["patchClashConfig"] = std::move(*clash);
            hadClashConfig = true;
        }
        data = co_await alive(oldToNowTask(std::move(map), homeDir));
    } else {
        // Without a map there is nothing to convert, yet onMigrate still runs, with an empty
        // configMap.
        data.configMap = configMap;
    }
    if (oldVersion < Preferences::currentVersion) migrateThemeModeToSystem(data.configMap);
    Config config = co_await alive(onMigrate(std::move(data)));
    // The older core settings go only once the converted ones are stored.
    if (hadClashConfig) co_await alive(prefs->clearClashConfig());
    // Reached only after onMigrate has succeeded; storing the number sooner would make the next
    // start skip a conversion that had failed.
    co_await alive(prefs->setVersion());
    co_return config;
}

Migration& migration() {
    // Created at first use and never deleted, so no destructor runs for it while other statics are
    // torn down at exit.
    static Migration* instance = new Migration();
    return *instance;
}

}  // namespace tessarin
