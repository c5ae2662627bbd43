#include "database/migration.h"

#include "common/file_ops.h"
#include "common/preferences.h"
#include "common/shared_preferences.h"
#include "database/database.h"
#include "database/profiles_dao.h"
#include "database/rules_dao.h"
#include "database/scripts_dao.h"
#include "models/app_records.h"
#include "models/profile.h"
#include "models/profile_config.h"

#include "database/db_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace tessarin {
namespace {

using test::await;
using test::failureOf;

class MigrationTest : public ::testing::Test {
protected:
    test::TempHome home;
    QString homeDir = home.appPath().homeDirPath();
    QString storePath = inHome("shared_preferences.json");
    std::unique_ptr<Preferences> prefs;

    QString inHome(const QString& name) const { return homeDir + "/" + name; }
    std::unique_ptr<Database> db = std::make_unique<Database>(home.file("database.sqlite"));
    int callbackRuns = 0;
    std::optional<MigrationData> received;

    void loadStore(const QString& fixture) {
        files::write(storePath, test::readFixture("migration/" + fixture));
        reopenStore();
    }
    void reopenStore() {
        prefs = std::make_unique<Preferences>(QtFuture::makeReadyFuture(SharedPreferences::load(storePath)));
    }
    std::optional<Json> configMap() { return await(prefs->getConfigMap()); }
    Json storeFile() {
        QFile f(storePath);
        if (!f.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(f.readAll().toStdString());
    }

    // What start-up hands over: decode the map, store rows and document together.
    Migration::OnMigrate startUpCallback() {
        return [this](MigrationData data) -> QFuture<Config> {
            ++callbackRuns;
            received = data;
            const Config config = Config::realFromJson(data.configMap);
            auto restored = db->restore(data.profiles, data.scripts, data.rules, data.links, data.proxyGroups);
            auto saved = prefs->saveConfig(config);
            return QtConcurrent::run([restored, saved, config]() mutable {
                restored.waitForFinished();  // rethrows a failed write
                if (!saved.result()) throw std::runtime_error("settings not saved");
                return config;
            });
        };
    }
    QFuture<Config> run(Migration::OnMigrate callback = {}) {
        Migration migration(prefs.get(), homeDir);
        auto future = migration.migrationIfNeeded(configMap(), callback ? callback : startUpCallback());
        EXPECT_TRUE(test::waitFor(future));
        return future;
    }
};

std::int64_t idOf(const std::vector<Profile>& profiles, const std::string& label) {
    for (const auto& p : profiles) {
        if (p.label == label) return p.id;
    }
    ADD_FAILURE() << "no profile " << label;
    return 0;
}

TEST_F(MigrationTest, VersionZeroStoreIsConvertedStoredAndMarkedCurrent) {
    loadStore("store_v0.json");
    files::write(inHome("profiles/p1.yaml"), "proxies: []\n");
    files::write(inHome("escape.yaml"), "not ours\n");  // what "../escape" would name

    const Config config = await(run());
    ASSERT_EQ(callbackRuns, 1);
    const MigrationData& data = *received;

    // Scripts: the entry without content gives neither record nor file.
    ASSERT_EQ(data.scripts.size(), 1u);
    const std::int64_t scriptId = data.scripts[0].id;
    EXPECT_EQ(data.scripts[0].label, "DNS fix");
    QFile scriptFile(home.appPath().getScriptPath(scriptId));
    ASSERT_TRUE(scriptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(scriptFile.readAll(), "const main = (config) => config;");

    // One id map: the rule "s1" shares the script's new id; both "r1" are one id.
    ASSERT_EQ(data.rules.size(), 5u);
    EXPECT_EQ(data.rules[0].id, data.rules[2].id);
    EXPECT_EQ(data.rules[1].id, scriptId);
    EXPECT_EQ(data.rules[3].content, "x.com");  // profile rules follow the global ones
    EXPECT_EQ(data.rules[4].ruleAction, RuleAction::MATCH);

    ASSERT_EQ(data.profiles.size(), 3u);  // the entry without an id is skipped
    const std::int64_t p1 = idOf(data.profiles, "Home"), p2 = idOf(data.profiles, "Work");
    const std::int64_t r1 = data.rules[0].id, a1 = data.rules[3].id, a2 = data.rules[4].id;
    // Global links, then per profile its added links and then its disabled
    // ones; "a2" belongs to a later profile, so p1's disabled entry for it is lost.
    const std::vector<ProfileRuleLink> links = {
        {std::nullopt, r1, std::nullopt, std::nullopt},  {std::nullopt, scriptId, std::nullopt, std::nullopt},
        {std::nullopt, r1, std::nullopt, std::nullopt},  {p1, a1, RuleScene::added, std::nullopt},
        {p1, r1, RuleScene::disabled, std::nullopt},     {p2, a2, RuleScene::added, std::nullopt},
    };
    EXPECT_EQ(data.links, links);
    EXPECT_TRUE(data.proxyGroups.empty());

    const Profile& home1 = data.profiles[0];
    EXPECT_EQ(home1.scriptId, scriptId);
    EXPECT_EQ(home1.overwriteType, OverwriteType::standard);
    EXPECT_EQ(home1.selectedMap.at("Proxy"), "HK");
    EXPECT_EQ(data.profiles[1].scriptId, std::nullopt);  // its script was never there
    EXPECT_EQ(data.profiles[1].overwriteType, OverwriteType::script);

    // Profile files: copied under the new id, the old one left; an old id
    // that is not a plain name is never used as a path.
    EXPECT_TRUE(QFile::exists(home.appPath().getProfilePath(p1)));
    EXPECT_TRUE(QFile::exists(inHome("profiles/p1.yaml")));
    EXPECT_FALSE(QFile::exists(home.appPath().getProfilePath(idOf(data.profiles, "Odd"))));

    // The document: keys renamed, old lists left out, current profile
    // mapped, theme following the system, the older core settings patched in.
    ASSERT_TRUE(data.configMap);
    EXPECT_FALSE(data.configMap->contains("scripts"));
    EXPECT_FALSE(data.configMap->contains("rules"));
    EXPECT_EQ((*data.configMap)["accessControl"]["enable"], true);
    EXPECT_EQ((*data.configMap)["appSettingProps"]["restoreStrategy"], "override");
    EXPECT_EQ(config.currentProfileId, p2);
    EXPECT_EQ(config.themeProps.themeMode, ThemeMode::system);
    EXPECT_EQ((*data.configMap)["patchClashConfig"]["mixed-port"], 7891);

    // Stored: rows in the database; the document, version 2 and no
    // "clash_config" in the settings store.
    EXPECT_EQ(await(db->get(db->profilesDao().query())).size(), 3u);
    const auto global = await(db->get(db->rulesDao().queryGlobalAddedRules()));
    ASSERT_EQ(global.size(), 2u);
    const auto stored = std::find_if(global.begin(), global.end(), [&](const Rule& r) { return r.id == r1; });
    ASSERT_NE(stored, global.end());
    EXPECT_EQ(stored->content, "b.com");  // the later entry wins
    EXPECT_EQ(await(db->get(db->rulesDao().queryProfileDisabledRules(p1))).size(), 1u);
    const Json file = storeFile();
    EXPECT_EQ(file["version"], 2);
    EXPECT_FALSE(file.contains("clash_config"));
    EXPECT_EQ(Config::fromJson(*configMap()), config);
}

TEST_F(MigrationTest, AFailureMidWayLosesNothingAndTheNextStartRepeatsIt) {
    struct Case {
        const char* name;
        bool badRuleLine;  // else the callback's store fails
    };
    for (const Case& c : {Case{"conversion", true}, Case{"callback", false}}) {
        SCOPED_TRACE(c.name);
        loadStore("store_v0.json");
        if (c.badRuleLine) {
            Json map = *configMap();
            map["rules"].push_back({{"id", "bad"}, {"value", "JUSTONEWORD"}});
            await(prefs->saveConfigJson(map));
        }
        const Json before = storeFile();
        callbackRuns = 0;
        auto failing = run(c.badRuleLine ? Migration::OnMigrate{} : [](MigrationData) -> QFuture<Config> {
            return QtConcurrent::run([]() -> Config { throw std::runtime_error("disk full"); });
        });
        EXPECT_NE(failureOf(failing), "");
        EXPECT_EQ(callbackRuns, 0);
        // Version, settings and the older core settings are as they were.
        EXPECT_EQ(storeFile(), before);
        EXPECT_EQ(await(db->get(db->profilesDao().query())).size(), 0u);

        if (!c.badRuleLine) {
            reopenStore();
            await(run());
            EXPECT_EQ(callbackRuns, 1);
            EXPECT_EQ(storeFile()["version"], 2);
            EXPECT_EQ((*configMap())["patchClashConfig"]["mixed-port"], 7891);
        }
    }
}

TEST_F(MigrationTest, VersionOneGetsTheThemeFixAndIsResaved) {
    loadStore("store_v1.json");
    const Config config = await(run());
    ASSERT_EQ(callbackRuns, 1);
    EXPECT_TRUE(received->profiles.empty() && received->rules.empty() && received->links.empty());
    EXPECT_EQ(config.themeProps.themeMode, ThemeMode::system);
    EXPECT_TRUE(config.overrideDns);
    EXPECT_EQ(storeFile()["version"], 2);

    const struct {
        std::optional<Json> map;
        std::optional<Json> theme;
    } cases[] = {
        {Json{{"themeProps", {{"themeMode", "light"}}}}, Json{{"themeMode", "system"}}},
        {Json{{"themeProps", {{"themeMode", "dark"}}}}, Json{{"themeMode", "dark"}}},
        {Json{{"themeProps", {{"primaryColor", 1}}}}, Json{{"primaryColor", 1}, {"themeMode", "system"}}},
        {Json::object(), Json{{"themeMode", "system"}}},
        {Json{{"themeProps", "odd"}}, Json("odd")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto map = c.map;
        Migration::migrateThemeModeToSystem(map);
        if (c.theme) EXPECT_EQ((*map)["themeProps"], *c.theme);
        else EXPECT_FALSE(map);
    }
}

TEST_F(MigrationTest, VersionTwoIsReadAsItIsOrRefusedWhenDamaged) {
    loadStore("store_v2.json");
    const Json before = storeFile();
    Config config = await(run());
    EXPECT_EQ(callbackRuns, 0);
    EXPECT_TRUE(config.overrideDns);
    EXPECT_EQ(config.themeProps.themeMode, ThemeMode::light);  // no theme fix at version 2
    EXPECT_EQ(storeFile(), before);  // nothing written, "clash_config" untouched

    // Without a document: the defaults, nothing written.
    Migration migration(prefs.get(), homeDir);
    auto defaults = migration.migrationIfNeeded(std::nullopt, startUpCallback());
    EXPECT_EQ(await(defaults), Config{});
    EXPECT_EQ(callbackRuns, 0);

    // A broken document is refused with the reset message...
    auto damaged = migration.migrationIfNeeded(Json{{"overrideDns", "yes"}}, startUpCallback());
    EXPECT_EQ(failureOf(damaged), Migration::damagedMessage);
    // ...unless it is version-0 data, which is converted after all.
    Json old = Json::parse(test::readFixture("migration/config_v0.json").toStdString());
    // (its old script entries alone keep it from decoding)
    auto converted = migration.migrationIfNeeded(old, startUpCallback());
    EXPECT_TRUE(test::waitFor(converted));
    EXPECT_EQ(failureOf(converted), "");
    EXPECT_EQ(callbackRuns, 1);
    EXPECT_EQ(received->profiles.size(), 3u);
    EXPECT_EQ((*received->configMap)["patchClashConfig"]["mixed-port"], 1);
    EXPECT_FALSE(storeFile().contains("clash_config"));
}

TEST_F(MigrationTest, OldSettingsKeysMoveToTheirNewNames) {
    const Json old = {{"isAccessControl", false},
                      {"accessControl", {{"mode", "acceptSelected"}}},
                      {"vpnProps", {{"enable", true}}},
                      {"dav", {{"uri", "https://dav.example"}}},
                      {"proxiesStyle", {{"cardType", "shrink"}}},
                      {"currentProfileId", "nowhere"}};
    const Json m = *Migration::oldToNow(old, homeDir, homeDir).configMap;
    EXPECT_EQ(m["accessControl"]["enable"], false);
    EXPECT_EQ(m["vpnProps"]["accessControl"], m["accessControl"]);
    EXPECT_EQ(m["vpnProps"]["accessControlProps"], m["accessControl"]);
    EXPECT_EQ(m["davProps"], old["dav"]);
    EXPECT_EQ(m["proxiesStyleProps"], old["proxiesStyle"]);
    EXPECT_EQ(m["appSettingProps"], Json::object());  // absent: an empty object
    EXPECT_FALSE(m.contains("currentProfileId"));     // names no migrated profile

    // Absent old keys give absent new ones.
    const Json bare = *Migration::oldToNow(Json::object(), homeDir, homeDir).configMap;
    EXPECT_FALSE(bare.contains("davProps") || bare.contains("proxiesStyleProps") || bare.contains("vpnProps"));

    // Ids of the wrong kind fail the whole conversion.
    const auto listOf = [](const char* key, Json entry) {
        Json m = Json::object();
        m[key] = Json::array({std::move(entry)});
        return m;
    };
    for (const Json& broken : {listOf("rules", Json{{"value", "MATCH,DIRECT"}}),
                               listOf("scripts", Json{{"id", 1}, {"label", "a"}, {"content", "b"}}),
                               listOf("profiles", Json{{"id", 7}})}) {
        EXPECT_THROW(Migration::oldToNow(broken, homeDir, homeDir), std::exception) << broken.dump();
    }
}

TEST_F(MigrationTest, AFreshInstallationStoresTheDefaultsAndVersionTwo) {
    files::write(storePath, "{}");
    reopenStore();
    const Config config = await(run());
    EXPECT_EQ(callbackRuns, 1);
    EXPECT_FALSE(received->configMap);
    EXPECT_EQ(config, Config{});
    EXPECT_EQ(storeFile()["version"], 2);
    EXPECT_TRUE(storeFile().contains("config"));
}

}  // namespace
}  // namespace tessarin
